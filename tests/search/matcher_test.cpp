// The search algorithms and the page logic over the real distribution
// records held in memory (the screen tests run the same paths over the real
// table and full-text engines).
#include "search/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "memory_table.h"
#include "search/page.h"

namespace kx::searchtest {
namespace {

using search::MatchResult;
using search::OpeningResult;
using testkit::distribution_records;
using testkit::pad;

struct Fixture {
  MemoryTable table{distribution_records()};
  AllCandidates cands{static_cast<uint32_t>(distribution_records().size())};
  int esc_checks = 0;
  int esc_at = -1;  // the esc check that answers true (1-based), -1 never
  search::EscCheck esc = [this] { return ++esc_checks == esc_at; };

  OpeningResult open(int mode, std::string k1, std::string k2 = "", std::string k3 = "") {
    k1.resize(mode == 1 ? 9 : 6, ' ');
    k2.resize(9, ' ');
    k3.resize(9, ' ');
    return search::open_search(table, cands, mode, k1, k2, k3, esc);
  }
  std::string code() { return std::string(text::trim(table.code(), text::Side::Right)); }
};

// The first record, in record-number order, that an exhaustive reading of
// the rules accepts: key 1 in the line (letters folded), keys 2 and 3 in the
// upper-cased line or a later line of the same code in code order.
uint32_t oracle_first(const std::string& k1, const std::string& k2, const std::string& k3) {
  const auto& recs = distribution_records();
  // The lines of one code are neighbours in the files: look around rec.
  auto later_has = [&](uint32_t rec, const std::string& k) {
    if (k.empty()) return true;
    const std::string key = recs[rec - 1].code + recs[rec - 1].r_no;
    uint32_t lo = rec, hi = rec;
    while (lo > 1 && recs[lo - 2].code == recs[rec - 1].code) --lo;
    while (hi < recs.size() && recs[hi].code == recs[rec - 1].code) ++hi;
    for (uint32_t j = lo; j <= hi; ++j) {
      const auto& r = recs[j - 1];
      const std::string kj = r.code + r.r_no;
      if (kj < key || (kj == key && j < rec)) continue;
      if (search::upper(r.desc).find(k) != std::string::npos) return true;
    }
    return false;
  };
  for (uint32_t rec = 1; rec <= recs.size(); ++rec) {
    if (!folded_contains(recs[rec - 1].desc, k1)) continue;
    if (!later_has(rec, k2)) continue;
    if (!k2.empty() && !later_has(rec, k3)) continue;
    return rec;
  }
  return 0;
}

TEST(SearchOpening, EmptyKeyBrowsesFromTheFirstCodeInEitherMode) {
  for (int mode : {1, 2}) {
    Fixture f;
    OpeningResult r = f.open(mode, "", "FRACTURE", "FEMUR");
    EXPECT_EQ(r.mode, search::kCodeMode);
    EXPECT_FALSE(r.no_match);
    EXPECT_EQ(r.list_start, 1u);
    EXPECT_EQ(f.code(), "001.0");
    EXPECT_EQ(f.cands.sets, 0) << "an empty key never reaches the full-text index";
  }
}

TEST(SearchOpening, CodeSearchSoftSeeks) {
  struct Case {
    const char* key;
    const char* first;  // nullptr: no match
  } cases[] = {
      {"V91.99", "V91.99"},                    // the last code itself
      {"W", nullptr},                          // sorts after every code
      {"V92", nullptr},     {"80", "800.00"},  // a prefix: the first code that begins with it
      {"001.5", "001.9"},                      // between two codes: the next higher one
      {"E", "E000.0"},                         // E codes sort before V codes
      {"003.2", "003.20"},
  };
  for (const Case& c : cases) {
    Fixture f;
    OpeningResult r = f.open(2, c.key);
    if (c.first == nullptr) {
      EXPECT_TRUE(r.no_match) << c.key;
      EXPECT_EQ(r.list_start, 0u) << c.key;
      EXPECT_TRUE(f.table.eof()) << c.key;
    } else {
      EXPECT_FALSE(r.no_match) << c.key;
      EXPECT_EQ(f.code(), c.first) << c.key;
      EXPECT_EQ(f.table.r_no(), "1") << c.key;
      EXPECT_EQ(r.list_start, f.table.recno()) << c.key;
    }
  }
}

TEST(SearchOpening, DescriptionSearchAgreesWithAnExhaustiveReading) {
  struct Case {
    const char* k1;
    const char* k2;
    const char* k3;
  } cases[] = {
      {"CHOLERA", "", ""},
      {"CHOLERA", "", "ZZZ"},  // key 3 without key 2 is never looked at
      {"FRACTURE", "FEMUR", ""},
      {"FRACTURE", "FEMUR", "OPEN"},
      {"WELCHII", "", ""},             // matches only a second line
      {"WELCHII", "CLOSTRIDIUM", ""},  // key 2 only on the line before: fails
      {"GESTATION", "FETUSES", "MONOAMNIOTIC"},
      {"DIABETES", "KETOACIDOSIS", "UNCONTROLLED"},
      {"ZZZZ", "", ""},
      {"MENINGITIS", "SALMONELLA", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    OpeningResult r = f.open(1, c.k1, c.k2, c.k3);
    uint32_t want = oracle_first(c.k1, c.k2, c.k3);
    EXPECT_EQ(r.list_start, want) << c.k1 << "/" << c.k2 << "/" << c.k3;
    EXPECT_EQ(r.no_match, want == 0) << c.k1;
    EXPECT_EQ(r.mode, 1);
    if (want != 0)
      EXPECT_EQ(f.table.recno(), want) << c.k1;
    else
      EXPECT_TRUE(f.table.eof()) << c.k1;
  }
}

TEST(SearchOpening, KeysAreTrimmedInPlace) {
  Fixture f;
  std::string k1 = "CHOLERA  ", k2 = "TOR      ", k3 = "         ";
  int mode = 1;
  OpeningResult r = search::open_search(f.table, f.cands, mode, k1, k2, k3, f.esc);
  EXPECT_EQ(k1, "CHOLERA");
  EXPECT_EQ(k2, "TOR");
  EXPECT_EQ(k3, "");
  EXPECT_EQ(r.list_start, 2u);  // 001.1 "... el tor"; the key 2 scan reads the upper-cased line
}

TEST(SearchOpening, SecondLineMatchStartsThePageOnThatLine) {
  Fixture f;
  OpeningResult r = f.open(1, "WELCHII");
  ASSERT_NE(r.list_start, 0u);
  EXPECT_EQ(f.code(), "005.2");
  EXPECT_EQ(f.table.r_no(), "2");
  search::Page page = search::fill_page(f.table, true);
  ASSERT_EQ(page.rows.size(), 16u);
  EXPECT_EQ(page.rows[0].rec, r.list_start);
  EXPECT_EQ(text::trim(page.rows[0].desc, text::Side::Right), "welchii)");
  EXPECT_EQ(text::trim(page.rows[1].code, text::Side::Right), "005.3");
  search::Detail d = search::detail_of(f.table, r.list_start);
  ASSERT_EQ(d.lines.size(), 1u);  // the detail counts from the selected line
  EXPECT_EQ(text::trim(d.lines[0], text::Side::Right), "welchii)");
}

TEST(SearchEsc, PolledAtEveryCandidateAndEveryScannedLine) {
  // Key 2 that no line holds: every verified candidate is scanned to the
  // end of its code. Count the checks an unabandoned search makes.
  Fixture full;
  full.open(1, "GESTATION", "ZZZZ");
  const auto& recs = distribution_records();
  int scanned = 0;
  for (uint32_t rec = 1; rec <= recs.size(); ++rec) {
    if (!folded_contains(recs[rec - 1].desc, "GESTATION")) continue;
    for (uint32_t j = rec; j <= recs.size() && recs[j - 1].code == recs[rec - 1].code; ++j)
      ++scanned;
  }
  const int candidates = static_cast<int>(recs.size()) + 1;  // every record, then the 0
  EXPECT_EQ(full.esc_checks, candidates + scanned);

  // Esc at any of those checks abandons at once.
  for (int at : {1, 2, 5000, full.esc_checks - 1}) {
    Fixture f;
    f.esc_at = at;
    OpeningResult r = f.open(1, "GESTATION", "ZZZZ");
    EXPECT_TRUE(r.abandoned) << at;
    EXPECT_EQ(f.esc_checks, at);
  }
}

TEST(SearchKeys23, EachLineIsReadOnceWhateverPassesOverIt) {
  // Every record is a candidate; key 2 holds on many lines, key 3 on none:
  // the key 2 and key 3 scans of every candidate pass over the same lines.
  struct Case {
    const char* k1;
    const char* k2;
    const char* k3;
  } cases[] = {
      {"FRACTURE", "FEMUR", "KNUCKLE"},
      {"OF", "OF", "QQQQ"},
      {"FRACTURE", "QQQQ", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    OpeningResult r = f.open(1, c.k1, c.k2, c.k3);
    EXPECT_EQ(r.list_start, oracle_first(c.k1, c.k2, c.k3)) << c.k1 << "/" << c.k2 << "/" << c.k3;
    EXPECT_TRUE(r.no_match);
    const auto& reads = f.table.desc_reads;
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 1) << c.k1 << "/" << c.k2;
  }
}

// Every record a candidate, as AllCandidates, and an index that names the
// records that may hold a key: those whose line holds it, and every tenth
// record besides (as an index offers false hits); what the candidate loop
// learns is kept from one call to the next of an enumeration.
class NamingCandidates final : public search::Candidates {
 public:
  explicit NamingCandidates(uint32_t count) : count_(count) {}
  void set(const std::string&) override {
    next_ = 1;
    ++sets_;
  }
  uint32_t next() override { return next_ > count_ ? 0 : next_++; }
  bool verify(const std::string& text, const std::string& key1) override {
    return folded_contains(text, key1);
  }
  bool holders(const std::string& key, std::vector<uint32_t>& records) override {
    records.clear();
    const auto& recs = distribution_records();
    for (uint32_t rec = 1; rec <= count_; ++rec)
      if (rec % 10 == 0 || search::upper(recs[rec - 1].desc).find(key) != std::string::npos)
        records.push_back(rec);
    return true;
  }
  uint64_t enumeration() const override { return sets_; }

 private:
  uint32_t count_;
  uint32_t next_ = 1;
  uint64_t sets_ = 0;
};

// A code table that counts its steps through the code order.
class StepCounter final : public search::CodeTable {
 public:
  explicit StepCounter(search::CodeTable& t) : t_(t) {}
  void go_top() override { t_.go_top(); }
  void go_to(uint32_t rec) override { t_.go_to(rec); }
  void skip(int step) override {
    ++steps;
    t_.skip(step);
  }
  void go_past_end() override { t_.go_past_end(); }
  bool eof() override { return t_.eof(); }
  bool bof() override { return t_.bof(); }
  uint32_t recno() override { return t_.recno(); }
  void soft_seek(const std::string& key) override { t_.soft_seek(key); }
  std::string code() override { return t_.code(); }
  std::string r_no() override { return t_.r_no(); }
  std::string desc() override { return t_.desc(); }
  bool deleted() override { return t_.deleted(); }
  int steps = 0;

 private:
  search::CodeTable& t_;
};

TEST(SearchKeys23, TheCodesOfTheKeysHoldersSpareTheScansTheSameMatches) {
  struct Case {
    const char* k1;
    const char* k2;
    const char* k3;
  } cases[] = {
      {"FRACTURE", "FEMUR", ""},
      {"FRACTURE", "FEMUR", "OPEN"},
      {"FRACTURE", "FEMUR", "KNUCKLE"},
      {"OF", "OF", "QQQQ"},
  };
  const uint32_t n = static_cast<uint32_t>(distribution_records().size());
  for (const Case& c : cases) {
    // Every match of the enumeration, with N after the first, and the steps
    // the scans took through the code order.
    const auto run = [&](search::Candidates& cands, int& steps) {
      MemoryTable lines{distribution_records()};
      StepCounter table{lines};
      search::EscCheck esc = [] { return false; };
      std::string a = c.k1, b = c.k2, d = c.k3;
      a.resize(9, ' ');
      b.resize(9, ' ');
      d.resize(9, ' ');
      OpeningResult r = search::open_search(table, cands, 1, a, b, d, esc);
      std::vector<uint32_t> got;
      const search::SearchKeys keys{a, b, d};
      for (uint32_t rec = r.list_start; rec != 0;) {
        got.push_back(rec);
        if (search::next_match(table, cands, keys, esc, rec) != MatchResult::Accepted) break;
      }
      steps = table.steps;
      return got;
    };
    AllCandidates all(n);
    NamingCandidates naming(n);
    int walked = 0, spared = 0;
    const std::vector<uint32_t> want = run(all, walked);
    EXPECT_EQ(run(naming, spared), want) << c.k1 << "/" << c.k2 << "/" << c.k3;
    EXPECT_LT(spared, walked) << c.k1 << "/" << c.k2 << "/" << c.k3;
  }
}

TEST(SearchNext, ContinuesTheEnumerationThenRestarts) {
  Fixture f;
  OpeningResult r = f.open(1, "CHOLERA");
  std::vector<uint32_t> seen{r.list_start};
  search::SearchKeys keys{"CHOLERA", "", ""};
  uint32_t mrecno = 0;
  while (search::next_match(f.table, f.cands, keys, f.esc, mrecno) == MatchResult::Accepted)
    seen.push_back(mrecno);
  EXPECT_EQ(mrecno, 0u);
  EXPECT_TRUE(f.table.eof());
  std::vector<uint32_t> want;
  for (uint32_t rec = 1; rec <= distribution_records().size(); ++rec)
    if (folded_contains(distribution_records()[rec - 1].desc, "CHOLERA")) want.push_back(rec);
  EXPECT_EQ(seen, want);
  search::Page empty = search::fill_page(f.table, false);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_TRUE(empty.reached_end);
  EXPECT_EQ(empty.end_row(), 7);
}

TEST(SearchPage, FillSkipsContinuationLinesAndFindsTheNextPage) {
  Fixture f;
  f.table.go_top();
  search::Page p = search::fill_page(f.table, true);
  ASSERT_EQ(p.rows.size(), 16u);
  EXPECT_EQ(p.last_filled_row(), 22);
  EXPECT_FALSE(p.reached_end);
  for (const auto& row : p.rows) EXPECT_EQ(f.table.record(row.rec).r_no, "1");
  // 005.2 has two lines: the page after the first 16 codes starts on a first line.
  ASSERT_NE(p.next_page_rec, 0u);
  EXPECT_EQ(f.table.record(p.next_page_rec).r_no, "1");
  EXPECT_EQ(p.slots[15], p.rows[15].rec);
}

TEST(SearchPage, PageReachingTheEndAfterFiveCodes) {
  Fixture f;
  f.open(2, "V91.29");
  search::Page p = search::fill_page(f.table, true);
  ASSERT_EQ(p.rows.size(), 5u);
  EXPECT_EQ(text::trim(p.rows[4].code, text::Side::Right), "V91.99");
  EXPECT_TRUE(p.reached_end);
  EXPECT_EQ(p.next_page_rec, 0u);
  EXPECT_EQ(p.last_filled_row(), 11);
  EXPECT_EQ(p.end_row(), 12);
  EXPECT_EQ(p.slots[5], 0u);
}

TEST(SearchPage, PgUpGoesBackSixteenCodesOrToTheFirstRecord) {
  Fixture f;
  f.table.go_top();
  search::Page first = search::fill_page(f.table, true);
  f.table.go_to(first.next_page_rec);
  search::Page second = search::fill_page(f.table, true);
  search::back_one_page(f.table, second.slots[0]);
  EXPECT_EQ(f.table.recno(), first.slots[0]);
  search::Page again = search::fill_page(f.table, true);
  EXPECT_EQ(again.slots, first.slots);

  search::back_one_page(f.table, first.slots[0]);  // on the first page
  EXPECT_TRUE(f.table.bof());
  EXPECT_EQ(f.table.recno(), 1u);

  // From a page that starts on a continuation line: that code's first line
  // counts as the first of the sixteen.
  OpeningResult r = f.open(1, "WELCHII");
  search::back_one_page(f.table, r.list_start);
  search::Page back = search::fill_page(f.table, true);
  EXPECT_EQ(text::trim(back.rows[15].code, text::Side::Right), "005.2");
  EXPECT_EQ(back.rows[15].rec, r.list_start - 1);
}

TEST(SearchPage, DetailShowsAtMostFourLinesOfTheCode) {
  // Build a code of six lines to see the cut at four.
  std::vector<CodeRecord> recs;
  for (int i = 1; i <= 6; ++i)
    recs.push_back({"100.0 ", std::to_string(i), pad("line " + std::to_string(i), 67)});
  recs.push_back({"100.1 ", "1", pad("next", 67)});
  MemoryTable t(recs);
  search::Detail d = search::detail_of(t, 1);
  ASSERT_EQ(d.lines.size(), 4u);
  EXPECT_EQ(text::trim(d.lines[3], text::Side::Right), "line 4");
  d = search::detail_of(t, 5);
  ASSERT_EQ(d.lines.size(), 2u);  // lines 5 and 6; the next code is not shown
  d = search::detail_of(t, 7);
  EXPECT_EQ(d.lines.size(), 1u);  // the last record of the table
}

}  // namespace
}  // namespace kx::searchtest
