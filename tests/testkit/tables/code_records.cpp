/*
 * Turns the distribution files into fixed-width records for the tests. records_of splits one
 * file's bytes at CR LF and pads each row; a quoted row sets the current code, and the rows after
 * it become numbered continuations of that code. distribution_records runs it over the four files
 * and keeps the joined result for the life of the program.
 */
#include "testkit/tables/code_records.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kx::testkit {

std::string pad(const std::string& s, size_t width) {
  std::string out = s.substr(0, std::min(s.size(), width));
  out.resize(width, ' ');
  return out;
}

std::vector<CodeRecord> records_of(const std::string& bytes) {
  std::vector<CodeRecord> out;
  std::string code(6, ' ');
  int next = 2;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    std::string row = pad(bytes.substr(pos, end - pos), 67);
    pos = end + 2;
    size_t last = row.find_last_not_of(' ');
    // Position 0 as the last non-blank means a one-character row, skipped like a blank one.
    if (last == std::string::npos || last == 0) continue;
    if (row[0] == '"') {
      size_t q = row.find('"', 3);
      if (q == std::string::npos) q = 67;
      // For "001","TEXT" the closing quote is at q = 4, so the code is characters 1-3 and the text
      // starts at 7, past the quote, comma and quote.
      code = pad(row.substr(1, q - 1), 6);
      std::string desc = q + 3 < row.size() ? row.substr(q + 3) : "";
      size_t dq = desc.find('"');
      if (dq != std::string::npos) desc.resize(dq);
      out.push_back({code, "1", pad(desc, 67)});
      next = 2;
    } else {
      size_t dq = row.find('"');
      std::string text = dq != std::string::npos ? row.substr(0, dq) : row.substr(0, last + 1);
      // r_no is one character: the quoted row is 1, continuations run 2 to 9.
      if (next > 9) throw std::runtime_error("more than nine lines for " + code);
      out.push_back({code, std::string(1, static_cast<char>('0' + next)), pad(text, 67)});
      ++next;
    }
  }
  return out;
}

const std::vector<CodeRecord>& distribution_records() {
  static const std::vector<CodeRecord> all = [] {
    std::vector<CodeRecord> recs;
    for (const char* name : {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC"}) {
      std::ifstream in(std::string(KX_SHARED_DATA) + "/" + name, std::ios::binary);
      if (!in) throw std::runtime_error(std::string("cannot read distribution file ") + name);
      std::stringstream ss;
      ss << in.rdbuf();
      auto part = records_of(ss.str());
      recs.insert(recs.end(), part.begin(), part.end());
    }
    return recs;
  }();
  return all;
}

}  // namespace kx::testkit
