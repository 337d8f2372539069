#pragma once
// The practice table as other programs make and read it: python3-dbf
// creates CHGTABLE.DBF and reads it back, Perl's XBase::Index lists an .NTX
// in key order. Run as child processes (/usr/bin/python3, perl).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kx::searchtest {

bool have_python_dbf();
bool have_perl_xbase();

// Creates a dBASE III table with python3-dbf from a field list such as
// "CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(32); LUPDATE D", appending
// `rows` (values in field order; dates as YYYYMMDD, "" blank). Empty string
// on success, else the error output.
std::string python_make_table(const std::string& path, const std::string& fields,
                              const std::vector<std::vector<std::string>>& rows = {});

// Every record as python3-dbf reads it: field name -> value text (character
// fields with trailing blanks removed, dates YYYYMMDD or "", numbers as
// Python prints them), plus "_deleted" -> "1"/"0". Throws on a reader error.
std::vector<std::map<std::string, std::string>> python_read_table(const std::string& path);

// Key and record number of every entry in key order, as XBase::Index reads
// them. Throws on a reader error.
std::vector<std::pair<std::string, uint32_t>> perl_ntx_entries(const std::string& path);

}  // namespace kx::searchtest
