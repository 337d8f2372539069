#pragma once
// A station for the maintenance tests: a scripted console, the real file
// system (or a faulty decorator over it) and an App whose drives are
// temporary directories: A = source diskette, D = data drive (MMDDSK "D"),
// the working directory as the current directory.
#include <memory>
#include <string>
#include <vector>

#include "maintenance/asc_oracle.h"
#include "testkit/station.h"

namespace kx::testkit {

struct MaintStation : Station {
  MaintStation();

  std::string data_dir, drive_a, drive_b;

  std::string data(const std::string& name) const { return data_dir + "/" + name; }
  // Puts a file on the source diskette (drive A).
  void put_source(const std::string& name, const std::string& bytes) const;
  void copy_real_source(const std::string& name) const;

  // Keys: text typed as key codes, and single keys.
  void keys(const std::string& text) { console.push_text(text); }
  void key(int k) { console.push_key(k); }
};

// A table read with the test's own reader (no engine): header count,
// deleted flags and the CODE/R_NO/DESC values of every record.
struct DbfRow {
  bool deleted = false;
  std::string code, r_no, desc;
};
struct DbfImage {
  bool ok = false;
  std::string error;
  uint32_t count = 0;
  std::vector<DbfRow> rows;
};
DbfImage read_code_table(const std::string& path);

// Index order of an .NTX read by Perl's XBase::Index: (key, record number)
// pairs; ok false when the reader refused the file.
struct NtxEntry {
  std::string key;
  uint32_t recno = 0;
};
bool read_ntx_perl(const std::string& path, std::vector<NtxEntry>& out, std::string& error);

// Makes ICD9.DBF empty when it is missing and opens the code table as the
// UTILITIES menu holds it: OPEN_ICD9(true), both indexes open.
void open_code_table(MaintStation& st);

// "" when ICD9.NTX (read by XBase::Index) lists every record of ICD9.DBF
// once in CODE+R_NO order (equal keys by record number) and ICD9.IA equals,
// byte for byte, a signature file built afresh in the test over the DESC
// of every record; otherwise what differs.
std::string check_indexes(MaintStation& st);

// The rows of a code-table image as oracle records.
std::vector<ExpectedRecord> as_expected(const DbfImage& img);

}  // namespace kx::testkit
