// find and code against a model of the search over the real table, built
// here from the distribution files' records: key 1 as a phrase in one
// description line (letters folded), keys 2 and 3 as substrings of that
// line or a later line of the same code, each code once in record order;
// codes by prefix in code order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "cli/cli_fixture.h"
#include "platform/console/cp437.h"
#include "platform/core/text.h"
#include "testkit/tables/code_records.h"

namespace kx::clitest {
namespace {

using testkit::CodeRecord;
using testkit::distribution_records;

// Folds only a to z; accented code page 437 bytes stay as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string rtrim(const std::string& s) { return std::string(text::trim(s, text::Side::Right)); }

// code (trimmed) -> its description lines, trimmed, in record order.
const std::map<std::string, std::vector<std::string>>& lines_by_code() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const auto m = [] {
    std::map<std::string, std::vector<std::string>> out;
    for (const CodeRecord& r : distribution_records()) out[rtrim(r.code)].push_back(rtrim(r.desc));
    return out;
  }();
  return m;
}

// The line a command should print for one code: its description lines joined by single blanks, in
// UTF-8. The code must exist, since at() throws otherwise.
std::string line_of(const std::string& code) {
  std::string joined;
  for (const std::string& l : lines_by_code().at(code)) joined += (joined.empty() ? "" : " ") + l;
  return cp437_to_utf8(code) + "\t" + cp437_to_utf8(joined) + "\n";
}

// Walks the records in order and takes those whose own line holds key 1. Keys must come in upper
// case, because only the descriptions are folded, and an empty key 1 would match every record.
std::string model_find(const std::string& k1, const std::string& k2 = "",
                       const std::string& k3 = "") {
  const auto& recs = distribution_records();
  // Starts at record i itself and stops at the first record with another code, so an earlier line
  // of the same code does not count, and a code's records have to be adjacent.
  auto later_line_has = [&](size_t i, const std::string& key) {
    for (size_t j = i; j < recs.size() && recs[j].code == recs[i].code; ++j)
      if (upper(recs[j].desc).find(key) != std::string::npos) return true;
    return false;
  };
  std::set<std::string> seen;
  std::string out;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (upper(recs[i].desc).find(k1) == std::string::npos) continue;
    // Key 3 is tested only once key 2 is given: with SALMONELLA, an empty key 2 and XYZZY, the
    // condition is already false at !k2.empty() and the record is accepted.
    if (!k2.empty() && (!later_line_has(i, k2) || (!k3.empty() && !later_line_has(i, k3))))
      continue;
    const std::string code = rtrim(recs[i].code);
    // A code enters seen only when one of its lines is accepted, so a refused first line does not
    // shut out a later one; further accepted lines add nothing.
    if (seen.insert(code).second) out += line_of(code);
  }
  return out;
}

std::string model_code(const std::string& prefix) {
  std::string out;
  // The comparison takes at most prefix.size() characters of the code: 250 accepts 250.00, and a
  // code shorter than the prefix is unequal.
  for (const auto& [code, lines] : lines_by_code())  // std::map: code order
    if (code.compare(0, prefix.size(), prefix) == 0) out += line_of(code);
  return out;
}

class CliLookupTest : public ::testing::Test {
 protected:
  // One installation, made on first use, serves every test of this fixture, so the commands run
  // here must leave its table unchanged.
  static Install& install() {
    static Install inst;
    return inst;
  }
};

struct FindCase {
  const char* what;
  std::vector<std::string> args;        // as typed
  std::vector<std::string> model_keys;  // upper case, as the fields hold them
};

TEST_F(CliLookupTest, FindListsWhatTheSearchAcceptsOnceEachInWalkOrder) {
  const FindCase cases[] = {
      {"one word", {"FRACTURE"}, {"FRACTURE"}},
      {"lower case typed", {"fracture"}, {"FRACTURE"}},
      {"two keys", {"DIABETES", "COMA"}, {"DIABETES", "COMA"}},
      {"three keys", {"FRACTURE", "CLOSED", "HUMERUS"}, {"FRACTURE", "CLOSED", "HUMERUS"}},
      {"rare word", {"BOTULISM"}, {"BOTULISM"}},
      {"apostrophe", {"HODGKIN'S"}, {"HODGKIN'S"}},
      {"key 1 cut to its 9-character field", {"TUBERCULOSIS"}, {"TUBERCULO"}},
      {"key 3 without key 2 is not looked at", {"SALMONELLA", "", "XYZZY"}, {"SALMONELLA"}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> k = c.model_keys;
    // Pads missing keys with empty strings, which model_find treats as not given.
    k.resize(3);
    const std::string expected = model_find(k[0], k[1], k[2]);
    // Without this, an empty model and an empty output would agree and the case would pass having
    // compared nothing.
    ASSERT_FALSE(expected.empty());
    Outcome r = install().run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliLookupTest, FindWithNoMatchPrintsNothingAndExitsOne) {
  Outcome r = install().run({"find", "QWERTYZ"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  // FRACTURE alone has matches, so here it is key 2 that turns every record down.
  r = install().run({"find", "FRACTURE", "QWERTYZ"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(CliLookupTest, CodeListsEveryCodeWithThePrefixInCodeOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"250", "250"}, {"V91", "V91"}, {"E8", "E8"}, {"e8", "E8"}, {"003.2", "003.2"}};
  for (const auto& [typed, prefix] : cases) {
    SCOPED_TRACE(typed);
    const std::string expected = model_code(prefix);
    ASSERT_FALSE(expected.empty());
    Outcome r = install().run({"code", typed});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  // Code 250 has its 40 five-digit codes, the category itself not among them.
  const std::string codes_250 = model_code("250");
  EXPECT_EQ(std::count(codes_250.begin(), codes_250.end(), '\n'), 40);
}

TEST_F(CliLookupTest, CodeWithNoSuchPrefixExitsOne) {
  for (const char* typed : {"ZZZ", "0000", "999.9X"}) {
    SCOPED_TRACE(typed);
    Outcome r = install().run({"code", typed});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CliLookupTest, AccentedDescriptionsComeOutAsUtf8) {
  Outcome r = install().run({"code", "386.00"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "386.00\tM\xC3\xA9ni\xC3\xA8re's disease, unspecified\n");
}

}  // namespace
}  // namespace kx::clitest
