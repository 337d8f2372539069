// An index over the description lines of the real distribution files,
// checked against a brute-force scan computed here from the keying rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "testkit/temp_dir.h"

namespace kx::cfts::test {
namespace {

std::string rtrim(std::string s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// The DESC values of the code table, in load order: each line of the files
// becomes a 67-column row; a row of at most one character is skipped; a
// code line "CODE","text gives the text after the third character past the
// code's closing quote, cut at its first quote; any other row is a
// continuation, cut at its first quote.
std::vector<std::string> load_desc_lines() {
  std::vector<std::string> out;
  for (const char* name : {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC"}) {
    std::string bytes = testkit::read_file(std::string(KX_SHARED_DATA) + "/" + name);
    size_t start = 0;
    while (start < bytes.size()) {
      size_t nl = bytes.find('\n', start);
      std::string line =
          bytes.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      start = nl == std::string::npos ? bytes.size() : nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string row = line.substr(0, 67);
      row.resize(67, ' ');
      if (rtrim(row).size() <= 1) continue;
      std::string desc;
      if (row[0] == '"') {
        size_t q = row.find('"', 3);
        desc = q == std::string::npos ? std::string() : row.substr(std::min(q + 3, row.size()));
      } else {
        desc = row;
      }
      size_t quote = desc.find('"');
      if (quote != std::string::npos) desc.erase(quote);
      out.push_back(rtrim(desc));
    }
  }
  return out;
}

// Independent statement of the rules for ICD9.IA (16-byte entries, fold,
// seven-bit filter, no pair table).
unsigned char norm(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  c &= 0x7F;
  return (c < 0x20 || c == 0x7F) ? ' ' : c;
}

std::string normalised(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += static_cast<char>(norm(c));
  return out;
}

std::bitset<128> pair_bits(const std::string& text) {
  std::bitset<128> bits;
  std::string n = normalised(text);
  for (size_t i = 1; i < n.size(); ++i) {
    unsigned char p = static_cast<unsigned char>(n[i - 1]), c = static_cast<unsigned char>(n[i]);
    if (p == ' ' || c == ' ') continue;
    int h = (78 * c + p) % 127;
    bits.set(static_cast<size_t>(h == 0 ? 1 : h));
  }
  return bits;
}

class RealData : public CftsTest {
 protected:
  static void SetUpTestSuite() { lines_ = new std::vector<std::string>(load_desc_lines()); }
  static void TearDownTestSuite() {
    delete lines_;
    lines_ = nullptr;
  }
  static std::vector<std::string>* lines_;
};
std::vector<std::string>* RealData::lines_ = nullptr;

TEST_F(RealData, CandidatesAreExactlyThePairSupersetsAndVerifyKeepsTheContainingLines) {
  const std::vector<std::string>& lines = *lines_;
  ASSERT_EQ(lines.size(), 20804u);

  int h = engine.create(path("ICD9.IA"), 20, 1, true, 1);
  for (size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(engine.add(h, lines[i]), static_cast<int32_t>(i + 1));
  ASSERT_EQ(engine.close(h), 1);
  EXPECT_EQ(file_size(path("ICD9.IA")), 512u + 16u * lines.size());

  std::vector<std::bitset<128>> sigs;
  std::vector<std::string> folded;
  for (const auto& l : lines) {
    sigs.push_back(pair_bits(l));
    folded.push_back(normalised(l));
  }

  std::vector<std::string> queries = {"cholera",
                                      "FEVER",
                                      "fracture of femur",
                                      "diabetes",
                                      "M\x82ni\x8Are",
                                      "open wound",
                                      "a",
                                      "",
                                      "XYZZY",
                                      "tuberculosis, pulmonary",
                                      "neoplasm",
                                      "E8",
                                      "due to",
                                      "unspecified",
                                      "with",
                                      "ch ol",
                                      "heart failure"};
  std::mt19937 rng(1991);
  for (int k = 0; k < 25; ++k) {  // words and word pairs taken from the lines
    const std::string& l = lines[rng() % lines.size()];
    size_t a = rng() % std::max<size_t>(l.size(), 1);
    queries.push_back(l.substr(a, 3 + rng() % 12));
  }

  for (int mode : {1, 2}) {
    h = engine.open(path("ICD9.IA"), 20, mode);
    ASSERT_GE(h, 0);
    for (const std::string& q : queries) {
      std::bitset<128> qbits = pair_bits(q);
      std::vector<int32_t> want, want_verified;
      std::string nq = normalised(q);
      for (size_t i = 0; i < lines.size(); ++i) {
        if ((sigs[i] & qbits) == qbits)  // every pair of the query is in the entry
          want.push_back(static_cast<int32_t>(i + 1));
        if (!nq.empty() && folded[i].find(nq) != std::string::npos)
          want_verified.push_back(static_cast<int32_t>(i + 1));
      }
      std::vector<int32_t> got = search(h, q);
      ASSERT_EQ(got, want) << "query \"" << q << "\" mode " << mode;
      std::vector<int32_t> verified;
      for (int32_t r : got)
        if (engine.verify(h, lines[static_cast<size_t>(r - 1)], q, 4) == 1) verified.push_back(r);
      EXPECT_EQ(verified, want_verified) << "query \"" << q << "\"";
      if (q == "cholera" || q == "M\x82ni\x8Are") {
        EXPECT_FALSE(verified.empty());
      }
    }
    EXPECT_EQ(engine.close(h), 1);
  }
}

}  // namespace
}  // namespace kx::cfts::test
