#pragma once
// A station over a copy of the real code table: ICD9.DBF (every record the
// four distribution files define, in load order), ICD9.NTX and ICD9.IA,
// built once per test binary and copied into a fresh data directory for
// each test. The App runs on a scripted console in that directory, which is
// the current directory and drive C (MMDDSK "C"), with the switches start-up
// sets (deleted records hidden, confirm and escape on, F1 bound to HELP).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/station.h"

namespace kx::searchtest {

class Station : public testkit::Station {
 public:
  // with_table: copy the master code table in and open it (area 15 with
  // its code index, the full-text index under ICD_HNDL). Otherwise the
  // directory starts empty and nothing is open.
  explicit Station(bool with_table = true, const std::string& dir = "");
  ~Station();

  // Opens the code table in area 15 and its full-text index, as start-up
  // does (OPEN_ICD9).
  void open_code_table();
  // Opens CHGTABLE.DBF in area 9 with its two indexes, building missing ones
  // (OPEN_ALL), and selects area 15 again.
  void open_practice_table();

  const std::string& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;  // the working directory unless one was given
};

// The code-table record number of a code's first line.
uint32_t record_of(const std::string& code, const std::string& r_no = "1");

}  // namespace kx::searchtest
