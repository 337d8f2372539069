#pragma once
// The code-table records that the distribution files define, read here in
// the test from the file layout (quoted "CODE","text rows, continuation rows,
// 67-character rows, rows of at most one character skipped), so that the
// search and command-line tests have the real table without depending on
// the loader.
#include <cstdint>
#include <string>
#include <vector>

namespace kx::testkit {

struct CodeRecord {
  std::string code;  // 6, blank-padded
  std::string r_no;  // 1
  std::string desc;  // 67, blank-padded
};

// Records of the four distribution files in load order (record n is
// element n-1).
const std::vector<CodeRecord>& distribution_records();

// Records of one file's bytes.
std::vector<CodeRecord> records_of(const std::string& bytes);

std::string pad(const std::string& s, size_t width);

}  // namespace kx::testkit
