#pragma once
// The real code table as a load leaves it, for the suites that search it:
// ICD9.DBF holding every record the four distribution files define (in load
// order), its code index ICD9.NTX and its full-text index ICD9.IA. Built
// once per test program into a master directory and copied from there into
// each test's own directory.
#include <string>

namespace kx::testkit {

// The directory holding the master copy of the three files, built on first
// use (an exception when the engines refuse).
const std::string& code_table_master_dir();

// Copies the three master files into `dir`.
void copy_code_table(const std::string& dir);

}  // namespace kx::testkit
