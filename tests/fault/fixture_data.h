#pragma once
// The installation the fault tests start from: a small code table (codes out
// of code order, a code of two lines, two records marked deleted) with both
// its indexes, a practice table with both indexes (with or without table
// "99" and 401.9 in it), and a distribution file of a few dozen codes with
// the records its load must append.
#include <cstdint>
#include <string>
#include <vector>

#include "fault/fault_station.h"

namespace kx::faulttest {

std::string pad(std::string s, size_t n);

struct Line {
  std::string code, r_no, desc;
};

extern const std::vector<Line> kOldCodes;
extern const std::vector<bool> kOldDeleted;
inline constexpr uint32_t kTransferRecord = 4;     // 401.9
inline constexpr const char* kToday = "20261220";  // the scripted console's date
inline constexpr const char* kTitle = "ICD-9-CM DIAGNOSTIC CODES";

struct Distribution {
  std::string bytes;          // the .ASC file
  std::vector<Line> records;  // what its load appends, in order
};
const Distribution& distribution();

// A code-table record as stored (flag, CODE, R_NO, DESC).
std::string code_record(const Line& l, char flag = ' ');

// Directory holding the master data files (built once per test binary).
const std::string& master(bool with_99);

// The utilities' state: tables opened as at start-up, then the full-text
// index closed and the code table reopened exclusively.
void utilities_state(Station& st);

}  // namespace kx::faulttest
