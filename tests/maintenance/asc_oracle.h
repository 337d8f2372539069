#pragma once
// An independent reading of the distribution data for the maintenance tests:
// codes.tsv (one line per code, CODE TAB full description) and the expected
// rows of an .ASC file, written from the file layout without the loader's
// converter.
#include <map>
#include <string>
#include <vector>

namespace kx::testkit {

inline const char* kAscFiles[] = {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC"};

std::string shared_data_path(const std::string& name);

// codes.tsv as a map code -> full description.
const std::map<std::string, std::string>& tsv_descriptions();

// One expected record, fields at their stored widths (CODE 6, R_NO 1,
// DESC 67, blank-padded).
struct ExpectedRecord {
  std::string code, r_no, desc;
  bool operator==(const ExpectedRecord&) const = default;
};

// The records a well-formed file (CR LF lines, quoted layout) defines.
std::vector<ExpectedRecord> expected_records(const std::string& bytes);

// Checks a record list against codes.tsv: every code known, its lines
// numbered 1, 2, ... in order and joined with blanks equal to the full
// description. Returns "" or a description of the first difference.
std::string check_against_tsv(const std::vector<ExpectedRecord>& recs);

std::string pad(std::string s, size_t width);

}  // namespace kx::testkit
