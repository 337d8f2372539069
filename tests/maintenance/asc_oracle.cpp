/*
 * Derives from the raw bytes of an .ASC file the records its rows define, and checks any record
 * list against the full descriptions in codes.tsv. The two checks stay separate: expected_records
 * never looks at codes.tsv, and check_against_tsv never sees the file's bytes. What they share is
 * the rule that R_NO "1" starts a code and the records up to the next "1" continue it.
 */
#include "maintenance/asc_oracle.h"

#include <fstream>
#include <sstream>

#include "testkit/temp_dir.h"

namespace kx::testkit {

std::string shared_data_path(const std::string& name) {
  return std::string(KX_SHARED_DATA) + "/" + name;
}

// Also shortens: resize cuts a longer string, so the result is exactly width characters.
std::string pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

const std::map<std::string, std::string>& tsv_descriptions() {
  // Read on the first call and kept; later calls return the same map.
  static const std::map<std::string, std::string> map = [] {
    std::map<std::string, std::string> m;
    std::istringstream in(read_file(shared_data_path("codes.tsv")));
    std::string line;
    while (std::getline(in, line)) {
      size_t tab = line.find('\t');
      if (tab != std::string::npos) m[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return m;
  }();
  return map;
}

namespace {
std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

std::vector<ExpectedRecord> expected_records(const std::string& bytes) {
  // Lines are CR LF terminated; a row is the first 67 characters.
  std::vector<ExpectedRecord> out;
  // Kept across rows, because a continuation row carries no code of its own.
  std::string code;
  int line_no = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    std::string line = bytes.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? bytes.size() : end + 2;
    std::string row = line.substr(0, 67);
    // Drops blank rows and a lone end-of-file byte without touching line_no, so numbering runs on.
    if (trim_right(row).size() < 2) continue;
    if (row[0] == '"') {
      // "CODE","text[" : the code ends at the quote before ","
      size_t sep = row.find("\",\"", 3);
      // In "001.0","Chol the separator is found at 6: the code is the 5 characters from 1, the
      // text starts at 9.
      code = row.substr(1, sep - 1);
      std::string text = row.substr(sep + 3);
      text = text.substr(0, text.find('"'));
      line_no = 1;
      out.push_back({pad(code, 6), "1", pad(text, 67)});
    } else {
      ++line_no;
      std::string text = row.substr(0, row.find('"'));
      out.push_back(
          {pad(code, 6), std::string(1, static_cast<char>('0' + line_no)), pad(text, 67)});
    }
  }
  return out;
}

std::string check_against_tsv(const std::vector<ExpectedRecord>& recs) {
  const auto& tsv = tsv_descriptions();
  size_t i = 0;
  while (i < recs.size()) {
    const std::string code = trim_right(recs[i].code);
    if (recs[i].r_no != "1")
      return "record " + std::to_string(i + 1) + " of " + code + " is not a head line";
    std::string joined = trim_right(recs[i].desc);
    size_t j = i + 1;
    for (; j < recs.size() && recs[j].r_no != "1"; ++j) {
      if (recs[j].code != recs[i].code)
        return "continuation of " + code + " carries " + recs[j].code;
      // With the head at i = 0, the record at j = 1 must be numbered "2".
      if (recs[j].r_no != std::to_string(j - i + 1))
        return "line " + std::to_string(j - i + 1) + " of " + code + " numbered " + recs[j].r_no;
      joined += " " + trim_right(recs[j].desc);
    }
    auto it = tsv.find(code);
    if (it == tsv.end()) return "unknown code " + code;
    if (it->second != joined) return code + ": '" + joined + "' != '" + it->second + "'";
    i = j;
  }
  return "";
}

}  // namespace kx::testkit
