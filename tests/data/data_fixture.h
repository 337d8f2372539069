#pragma once
// One station for the data tests: a scripted console over a virtual clock,
// the real file system (through a fault decorator, disarmed unless a test
// arms it), and an App whose current directory and data drive (D, MMDDSK
// "D") are temporary directories. The public state the shell would create
// at start-up is set up (MSTATUS_S, SINGLEB, deleted records hidden,
// exclusive off).
#include <memory>
#include <string>
#include <vector>

#include "testkit/station.h"

namespace kx::testkit {

struct CodeRow {
  std::string code, r_no, desc;
  bool deleted = false;
};

struct DataStation : Station {
  // data_dir empty: a fresh one. Give another station's data_dir to share.
  explicit DataStation(const std::string& station = "ANNA", const std::string& shared_data_dir = "",
                       bool networked = false);

  std::string data_dir;

  std::string data(const std::string& name) const { return data_dir + "/" + name; }

  // ICD9.DBF (or another table of its layout) written with the engine in a
  // scratch work area, closed afterwards.
  void make_code_table(const std::string& path, const std::vector<CodeRow>& rows);
  // CHGTABLE.DBF with CHG_TABLE C2, CHG_CODE C8, CHG_DESC C40, LUPDATE D.
  void make_practice_table(const std::vector<std::vector<std::string>>& rows);
};

// Helper programs built next to the tests.
std::string data_tool(const std::string& name);

// The 255 bytes of stored key text at offset 22 of an .NTX, up to its NUL.
std::string stored_key(const std::string& ntx_path);

}  // namespace kx::testkit
