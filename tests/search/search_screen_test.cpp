// The search and browse screen over the real code table.
#include "search/search_screen.h"

#include <gtest/gtest.h>

#include "data/code_table.h"
#include "platform/console/keys.h"
#include "screen_probe.h"
#include "search/matcher.h"
#include "search_fixture.h"
#include "testkit/tables/code_records.h"

namespace kx::searchtest {
namespace {

using namespace kx::keys;
using testkit::distribution_records;

const std::string kNoMatch = "**** NO MATCH FOUND FOR SEARCH ARGUMENT! ****";
const std::string kEnd = "** END OF ICD-9 TABLE **";

class FirstRows;

class SearchScreenTest : public ::testing::Test {
 protected:
  Station st;
  int mode = 1;
  std::string k1, k2, k3;

  // Runs a description search for `key` with the keys typed (Esc appended)
  // and returns row 7 of each screen a key was read on.
  std::unique_ptr<FirstRows> description_search(const std::string& key, std::vector<int> keys);

  // Runs the screen with the keys typed (Esc appended) and returns the
  // snapshots; the keys the screen hands back stay in k1..k3.
  std::unique_ptr<Snapshots> run(int m, std::string key1, std::string key2, std::string key3,
                                 std::vector<int> keys) {
    mode = m;
    k1 = key1;
    k2 = key2;
    k3 = key3;
    k1.resize(m == 1 ? 9 : 6, ' ');
    k2.resize(9, ' ');
    k3.resize(9, ' ');
    keys.push_back(kEsc);
    type_keys(st.console, keys);
    auto shots = std::make_unique<Snapshots>(st.console);
    try {
      search::ICD91100(*st.app, mode, k1, k2, k3);
    } catch (const ProgramEnd& e) {
      ADD_FAILURE() << "the program ended: " << e.message << "\n" << st.console.dump();
    }
    EXPECT_EQ(st.console.pending_keys(), 0u) << "the screen left before reading every key";
    return shots;
  }
  const VideoState& screen() { return st.console.video(); }
};

std::string code_at(const VideoState& v, int row) { return trim(text_at(v, row, 4, 6)); }
std::string desc_at(const VideoState& v, int row) { return trim(text_at(v, row, 11, 67)); }
std::string rec_desc(uint32_t rec) { return trim(distribution_records()[rec - 1].desc); }
std::string rec_code(uint32_t rec) { return trim(distribution_records()[rec - 1].code); }

// Every code's first line in code order (the list rows of a page from the top).
const std::vector<uint32_t>& heads_in_order() {
  static const std::vector<uint32_t> heads = [] {
    const auto& recs = distribution_records();
    std::vector<uint32_t> order;
    for (uint32_t i = 1; i <= recs.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return recs[a - 1].code + recs[a - 1].r_no < recs[b - 1].code + recs[b - 1].r_no;
    });
    std::vector<uint32_t> out;
    for (uint32_t r : order)
      if (recs[r - 1].r_no == "1") out.push_back(r);
    return out;
  }();
  return heads;
}

// Checks that rows 7.. show the codes of heads_in_order() from index `from`.
void expect_page_from(const VideoState& v, size_t from, int rows = 16) {
  for (int i = 0; i < rows; ++i) {
    const uint32_t rec = heads_in_order()[from + static_cast<size_t>(i)];
    EXPECT_EQ(code_at(v, 7 + i), rec_code(rec)) << "row " << 7 + i;
    EXPECT_EQ(desc_at(v, 7 + i), rec_desc(rec)) << "row " << 7 + i;
  }
}

TEST_F(SearchScreenTest, LayoutOfADescriptionSearch) {
  testkit::write_file(st.file("ORSMVBLS.MEM"), std::string(1, '\x1A'));
  run(1, "CHOLERA", "", "", {});
  const VideoState& v = screen();
  EXPECT_EQ(row_trimmed(v, 0), "");
  EXPECT_EQ(v.at(1, 0).ch, 0xC9);
  EXPECT_EQ(v.at(1, 79).ch, 0xBB);
  EXPECT_EQ(v.at(6, 0).ch, 0xCC);
  EXPECT_EQ(v.at(6, 1).ch, 0xCD);
  EXPECT_EQ(v.at(6, 79).ch, 0xB9);
  EXPECT_EQ(text_at(v, 6, 13, 55), "< (T) = Transfer selected code to ORSAMI ICD-9 table. >");
  EXPECT_TRUE(attrs_are(v, 6, 0, 80, kAttrN));
  EXPECT_EQ(text_at(v, 24, 18, 44), "< pgup  \x1B\x18  \x19\x1A  pgdn  (N)=next  <ESC>=Exit >");
  EXPECT_EQ(v.at(24, 17).ch, 0xCD);
  EXPECT_EQ(v.at(24, 0).ch, 0xC8);
  // The detail area of the first match, 001.0, in COLOR_M1.
  EXPECT_EQ(text_at(v, 2, 4, 6), "001.0 ");
  EXPECT_EQ(trim(text_at(v, 2, 11, 67)), "Cholera due to vibrio cholerae");
  EXPECT_TRUE(attrs_are(v, 2, 1, 78, kAttrM1));
  EXPECT_TRUE(attrs_are(v, 5, 1, 78, kAttrM1));
  EXPECT_EQ(text_at(v, 3, 1, 78), std::string(78, ' '));
  // The list: marker in COLOR_S, rows as inactive fields.
  EXPECT_EQ(text_at(v, 7, 1, 3), ">>>");
  EXPECT_TRUE(attrs_are(v, 7, 1, 3, kAttrS));
  EXPECT_TRUE(attrs_are(v, 7, 4, 6, kAttrNUnsel));
  EXPECT_TRUE(attrs_are(v, 7, 11, 67, kAttrNUnsel));
  EXPECT_EQ(v.at(7, 10).attr, kAttrN);
  expect_page_from(v, 0);
  EXPECT_EQ(text_at(v, 23, 27, 24), std::string(24, ' '));
  EXPECT_TRUE(v.cursor_visible) << "the cursor is on again after Esc";
  EXPECT_EQ(k1, "CHOLERA") << "trimmed keys flow back";
}

TEST_F(SearchScreenTest, EmptyKeyOneBrowsesFromTheFirstCodeWithTheCodeLegend) {
  run(1, "", "FRACTURE", "FEMUR", {'N'});  // N does nothing in code mode
  const VideoState& v = screen();
  EXPECT_EQ(mode, 2) << "the mode is forced to code search";
  EXPECT_EQ(text_at(v, 24, 23, 34), "< pgup  \x1B\x18  \x19\x1A  pgdn  <ESC>=Exit >");
  EXPECT_EQ(v.at(24, 22).ch, 0xCD);
  EXPECT_EQ(text_at(v, 6, 13, 5), std::string(5, '\xCD')) << "no hint without ORSMVBLS.MEM";
  expect_page_from(v, 0);
  EXPECT_EQ(text_at(v, 2, 4, 6), "001.0 ");
}

TEST_F(SearchScreenTest, KeyThreeWithoutKeyTwoIsNotLookedAt) {
  run(1, "CHOLERA", "", "ZZZZ", {});
  EXPECT_EQ(code_at(screen(), 7), "001.0");
}

TEST_F(SearchScreenTest, CodeSearches) {
  struct Case {
    const char* key;
    size_t first_head;  // index into heads_in_order, or npos for no match
  };
  const auto index_of = [](const char* code) {
    const auto& h = heads_in_order();
    for (size_t i = 0; i < h.size(); ++i)
      if (rec_code(h[i]) == code) return i;
    return std::string::npos;
  };
  const Case cases[] = {
      {"W", std::string::npos},
      {"80", index_of("800.00")},
      {"001.5", index_of("001.9")},
      {"V91.9", index_of("V91.90")},
  };
  for (const Case& c : cases) {
    Station s;
    int m = 2;
    std::string a = c.key, b(9, ' '), d(9, ' ');
    a.resize(6, ' ');
    type_keys(s.console, {kEsc});
    search::ICD91100(*s.app, m, a, b, d);
    const VideoState& v = s.console.video();
    if (c.first_head == std::string::npos) {
      EXPECT_EQ(text_at(v, 2, 17, 45), kNoMatch) << c.key;
      EXPECT_TRUE(attrs_are(v, 2, 17, 45, kAttrE1)) << c.key;
      EXPECT_EQ(text_at(v, 7, 27, 24), kEnd) << c.key;
      EXPECT_TRUE(attrs_are(v, 7, 27, 24, kAttrS)) << c.key;
      EXPECT_EQ(text_at(v, 7, 1, 3), "   ") << c.key;
      for (int r = 8; r <= 23; ++r)
        EXPECT_EQ(text_at(v, r, 1, 78), std::string(78, ' ')) << c.key << r;
    } else {
      const uint32_t rec = heads_in_order()[c.first_head];
      EXPECT_EQ(code_at(v, 7), rec_code(rec)) << c.key;
      EXPECT_EQ(text_at(v, 2, 4, 6), distribution_records()[rec - 1].code) << c.key;
      EXPECT_EQ(text_at(v, 24, 23, 9), "< pgup  \x1B") << c.key;
    }
  }
}

TEST_F(SearchScreenTest, KeyTwoOnlyOnALineBeforeTheCandidateFails) {
  // "welchii" is on the second line of 005.2 only; "Clostridium" on its first.
  run(1, "WELCHII", "CLOSTRIDIUM", "", {});
  EXPECT_EQ(text_at(screen(), 2, 17, 45), kNoMatch);
  EXPECT_EQ(text_at(screen(), 7, 27, 24), kEnd);
}

TEST_F(SearchScreenTest, MatchOnASecondLineStartsTheListThere) {
  auto shots = run(1, "WELCHII", "", "", {kDown});
  const VideoState& v = shots->at(0);
  EXPECT_EQ(code_at(v, 7), "005.2");
  EXPECT_EQ(desc_at(v, 7), "welchii)");
  EXPECT_EQ(code_at(v, 8), "005.3");
  EXPECT_EQ(text_at(v, 2, 4, 6), "005.2 ");
  EXPECT_EQ(trim(text_at(v, 2, 11, 67)), "welchii)");
  EXPECT_EQ(trim(text_at(v, 3, 11, 67)), "") << "the detail counts from the selected line";
  // Down: 005.3 selected, the detail shows its line.
  EXPECT_EQ(text_at(screen(), 8, 1, 3), ">>>");
  EXPECT_EQ(text_at(screen(), 7, 1, 3), "   ");
  EXPECT_EQ(text_at(screen(), 2, 4, 6), "005.3 ");
}

TEST_F(SearchScreenTest, DetailShowsTheFollowingLinesOfTheCode) {
  run(2, "V91.99", "", "", {});
  const VideoState& v = screen();
  EXPECT_EQ(trim(text_at(v, 2, 11, 67)), "Other specified multiple gestation, unable to determine");
  EXPECT_EQ(trim(text_at(v, 3, 11, 67)), "number of placenta and number of amniotic sacs");
  EXPECT_EQ(text_at(v, 4, 11, 67), std::string(67, ' '));
}

TEST_F(SearchScreenTest, PageReachingTheEndAfterFiveCodes) {
  // Page 1: V91.29 .. V91.99 (5 codes). Then Down x4 to row 11, Down once
  // more: the table from its first code. PgDn from there: the second page.
  auto shots = run(2, "V91.29", "", "", {kDown, kDown, kDown, kDown, kDown, kPgUp, kPgDn});
  const VideoState& p = shots->at(0);
  const char* codes[] = {"V91.29", "V91.90", "V91.91", "V91.92", "V91.99"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(code_at(p, 7 + i), codes[i]);
  EXPECT_EQ(text_at(p, 12, 27, 24), kEnd);
  EXPECT_EQ(text_at(p, 12, 1, 26), std::string(26, ' '));
  for (int r = 13; r <= 23; ++r) EXPECT_EQ(text_at(p, r, 1, 78), std::string(78, ' ')) << r;
  EXPECT_EQ(text_at(shots->at(4), 11, 1, 3), ">>>");
  // Down on row 11: the first page of the table, row 7 selected.
  const VideoState& top = shots->at(5);
  expect_page_from(top, 0);
  EXPECT_EQ(text_at(top, 7, 1, 3), ">>>");
  EXPECT_EQ(text_at(top, 23, 27, 24), std::string(24, ' '));
  // PgUp on the first page rebuilds it from the first record.
  expect_page_from(shots->at(6), 0);
  EXPECT_EQ(text_at(shots->at(6), 7, 1, 3), ">>>");
  // PgDn: the next 16 codes.
  expect_page_from(screen(), 16);
}

TEST_F(SearchScreenTest, PgDnAtTheEndStartsAgainAtTheTop) {
  run(2, "V91.29", "", "", {kPgDn});
  expect_page_from(screen(), 0);
}

TEST_F(SearchScreenTest, UpOnRowSevenGoesOnePageBackWithRowSevenSelected) {
  auto shots = run(2, "", "", "", {kPgDn, kPgDn, kDown, kUp, kUp, kUp});
  expect_page_from(shots->at(2), 32);
  expect_page_from(shots->at(5), 16);  // Up on row 7 of the third page
  EXPECT_EQ(text_at(shots->at(5), 7, 1, 3), ">>>");
  EXPECT_EQ(text_at(shots->at(5), 22, 1, 3), "   ");
  expect_page_from(screen(), 0);
  EXPECT_EQ(text_at(screen(), 7, 1, 3), ">>>");
}

TEST_F(SearchScreenTest, NextMatchAndNAfterTheLastMatch) {
  // "WELCHII" has one matching line: N shows the empty end page without a
  // message, N again the first match.
  auto shots = run(1, "WELCHII", "", "", {'N', 'n'});
  const VideoState& after_last = shots->at(1);
  EXPECT_EQ(text_at(after_last, 7, 27, 24), kEnd);
  EXPECT_EQ(text_at(after_last, 7, 1, 26), std::string(26, ' '));
  for (int r = 2; r <= 5; ++r) EXPECT_EQ(text_at(after_last, r, 1, 78), std::string(78, ' ')) << r;
  EXPECT_TRUE(attrs_are(after_last, 2, 1, 78, kAttrM1));
  EXPECT_EQ(code_at(screen(), 7), "005.2");
  EXPECT_EQ(desc_at(screen(), 7), "welchii)");
}

TEST_F(SearchScreenTest, NextMatchFollowsTheEnumerationNotTheSelectedRow) {
  // Matches of "CHOLERA" in record order: 001.0, 001.1, 001.9, then the
  // later ones; moving down the list does not change what N finds.
  std::vector<uint32_t> matches;
  const auto& recs = distribution_records();
  for (uint32_t i = 1; i <= recs.size(); ++i)
    if (search::upper(recs[i - 1].desc).find("CHOLERA") != std::string::npos) matches.push_back(i);
  ASSERT_GE(matches.size(), 4u);
  auto shots = run(1, "CHOLERA", "", "", {kDown, kDown, kDown, 'N', 'N', 'N'});
  EXPECT_EQ(code_at(shots->at(4), 7), rec_code(matches[1]));
  EXPECT_EQ(code_at(shots->at(5), 7), rec_code(matches[2]));
  EXPECT_EQ(code_at(screen(), 7), rec_code(matches[3]));
}

// Every line whose upper-cased description holds `key`, in record order:
// the matches a plain scan of the table finds.
std::vector<uint32_t> plain_scan(const std::string& key) {
  std::vector<uint32_t> out;
  const auto& recs = distribution_records();
  for (uint32_t i = 1; i <= recs.size(); ++i)
    if (search::upper(recs[i - 1].desc).find(key) != std::string::npos) out.push_back(i);
  return out;
}

// Row 7 (code and description) of the screen on which each key was read,
// keyed by the number of keys consumed.
class FirstRows {
 public:
  explicit FirstRows(ScriptedConsole& c) : c_(c), total_(c.pending_keys()) {
    c_.set_read_hook([this](ScriptedConsole& con) {
      rows_[total_ - con.pending_keys()] = trim(text_at(con.video(), 7, 4, 74));
    });
  }
  ~FirstRows() { c_.set_read_hook({}); }
  const std::string& at(size_t consumed) { return rows_[consumed]; }

 private:
  ScriptedConsole& c_;
  size_t total_;
  std::map<size_t, std::string> rows_;
};

std::unique_ptr<FirstRows> SearchScreenTest::description_search(const std::string& key,
                                                                std::vector<int> keys) {
  k1 = key;
  k1.resize(9, ' ');
  k2 = k3 = std::string(9, ' ');
  mode = 1;
  keys.push_back(kEsc);
  type_keys(st.console, keys);
  auto rows = std::make_unique<FirstRows>(st.console);
  search::ICD91100(*st.app, mode, k1, k2, k3);
  return rows;
}

std::string row_of_record(uint32_t rec) {
  return trim(rec_code(rec) + std::string(7 - rec_code(rec).size(), ' ') + rec_desc(rec));
}

TEST_F(SearchScreenTest, NextMatchWalksEveryMatchOnceInRecordOrder) {
  // Matches whose page reaches the end of the table (the last codes) are
  // followed by the later matches; only after the last one does N show the
  // empty end page, and the N after it the first match again.
  for (const std::string key : {"DETERMINE", "UNABLE", "QUADRUPLE", "FETUSES", "OTHER"}) {
    const std::vector<uint32_t> matches = plain_scan(key);
    ASSERT_GE(matches.size(), 2u) << key;
    std::vector<int> keys(matches.size() + 1, 'N');
    const std::unique_ptr<FirstRows> rows = description_search(key, keys);
    size_t walked = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
      if (rows->at(i) != row_of_record(matches[i])) {
        ADD_FAILURE() << key << ": match " << i + 1 << " of " << matches.size() << " is "
                      << row_of_record(matches[i]) << ", N shows " << rows->at(i);
        break;
      }
      ++walked;
    }
    EXPECT_EQ(walked, matches.size()) << key;
    EXPECT_EQ(rows->at(matches.size()), kEnd) << key << ": after the last match";
    EXPECT_EQ(rows->at(matches.size() + 1), row_of_record(matches[0])) << key << ": then again";
    EXPECT_EQ(st.console.pending_keys(), 0u);
  }
}

TEST_F(SearchScreenTest, PagingPastTheEndRestartsTheEnumeration) {
  // DETERMINE matches on V91.09, whose page reaches the end of the table,
  // and on later records. PgDn, or Down past the last row, from that page
  // lists the table from its first code and starts the enumeration again:
  // the N after it shows the first match, not the one after V91.09.
  const std::vector<uint32_t> matches = plain_scan("DETERMINE");
  size_t v91 = 0;
  while (v91 < matches.size() && rec_code(matches[v91]) != "V91.09") ++v91;
  ASSERT_LT(v91 + 1, matches.size());
  const auto& heads = heads_in_order();
  const auto head = std::find(heads.begin(), heads.end(), record_of("V91.09"));
  ASSERT_NE(head, heads.end());
  const size_t rows_on_page = static_cast<size_t>(heads.end() - head);
  ASSERT_LT(rows_on_page, 16u);
  for (const bool use_down : {false, true}) {
    std::vector<int> keys(v91, 'N');
    if (use_down) {
      keys.insert(keys.end(), rows_on_page, kDown);  // to the last row and past it
    } else {
      keys.push_back(kPgDn);
    }
    keys.push_back('N');
    const size_t paged = keys.size() - 1;
    const std::unique_ptr<FirstRows> rows = description_search("DETERMINE", keys);
    ASSERT_EQ(rows->at(v91), row_of_record(matches[v91])) << use_down;
    EXPECT_EQ(rows->at(paged), row_of_record(heads_in_order()[0])) << use_down;
    EXPECT_EQ(rows->at(paged + 1), row_of_record(matches[0])) << use_down;
  }
}

TEST_F(SearchScreenTest, NoMatchThenPgDnListsFromTheFirstCode) {
  auto shots = run(1, "ZZZZQ", "", "", {kPgDn, kDown});
  EXPECT_EQ(text_at(shots->at(0), 2, 17, 45), kNoMatch);
  expect_page_from(shots->at(1), 0);
  EXPECT_EQ(text_at(shots->at(1), 2, 4, 6), "001.0 ") << "the message is shown once";
  EXPECT_EQ(text_at(screen(), 8, 1, 3), ">>>");
}

TEST_F(SearchScreenTest, EscWhileSearchingAbandonsAtOnce) {
  // A long search: a common key 1 and a key 2 that no line holds. Esc
  // arrives after 50 keyboard checks of the search.
  k1 = "FRACTURE ";
  k2 = "QQQQ     ";
  k3 = std::string(9, ' ');
  mode = 1;
  int reads = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (++reads == 50) c.push_key(kEsc);
  });
  search::ICD91100(*st.app, mode, k1, k2, k3);
  st.console.set_read_hook({});
  EXPECT_EQ(reads, 50) << "the check that finds the Esc ends the search";
  const VideoState& v = screen();
  EXPECT_EQ(text_at(v, 2, 32, 15), "** SEARCHING **");
  EXPECT_TRUE(attrs_are(v, 2, 32, 15, kAttrE1));
  for (int r = 7; r <= 23; ++r) EXPECT_EQ(text_at(v, r, 1, 78), std::string(78, ' ')) << r;
  EXPECT_TRUE(v.cursor_visible);
}

TEST_F(SearchScreenTest, EscDuringNextMatchLeavesTheScreen) {
  // Esc typed right behind N is taken by the first keyboard check of the
  // next-match search: the screen is left with the search message shown.
  mode = 1;
  k1 = "CHOLERA  ";
  k2 = k3 = std::string(9, ' ');
  st.console.push_key_at(1, 'N');   // typed while the list is shown
  st.console.push_key_at(1, kEsc);  // already waiting when the next-match search polls
  search::ICD91100(*st.app, mode, k1, k2, k3);
  EXPECT_EQ(st.console.pending_keys(), 0u);
  EXPECT_EQ(text_at(screen(), 2, 32, 15), "** SEARCHING **");
  EXPECT_EQ(code_at(screen(), 7), "001.0") << "the old list is still there beneath";
}

TEST_F(SearchScreenTest, DeletedRecordOfferedByTheIndexIsNotListed) {
  // The only line holding "welchii" carries the deletion mark (deleted
  // records are hidden) while its full-text entry is still there.
  App& a = *st.app;
  ASSERT_TRUE(a.db.go_to(record_of("005.2", "2")).is_ok());
  ASSERT_TRUE(a.db.delete_record().is_ok());
  run(1, "WELCHII", "", "", {});
  EXPECT_EQ(text_at(screen(), 2, 17, 45), kNoMatch);
  EXPECT_EQ(text_at(screen(), 7, 27, 24), kEnd);
}

TEST(SearchScreenEmptyTable, PagingAndNextMatchNeverStartAnEnumeration) {
  // An empty code table has an empty full-text index, on which a search
  // set-up would end the program: PgDn, N and Down only show the empty list.
  Station st(false);
  data::ICD9_FL1(*st.app);
  st.app->db.close_all();
  st.open_code_table();
  for (int m : {1, 2}) {
    int mode = m;
    std::string k1 = m == 1 ? "CHOLERA  " : "001   ", k2(9, ' '), k3(9, ' ');
    type_keys(st.console, {kPgDn, 'N', kDown, kPgUp, kUp, kEsc});
    auto shots = std::make_unique<Snapshots>(st.console);
    try {
      search::ICD91100(*st.app, mode, k1, k2, k3);
    } catch (const ProgramEnd& e) {
      ADD_FAILURE() << "the program ended: " << e.message;
    }
    EXPECT_EQ(st.console.pending_keys(), 0u);
    EXPECT_EQ(text_at(shots->at(0), 2, 17, 45), kNoMatch) << m;
    for (size_t k = 1; k <= 5; ++k) {
      EXPECT_EQ(text_at(shots->at(k), 7, 27, 24), kEnd) << m << " " << k;
      EXPECT_EQ(text_at(shots->at(k), 2, 1, 78), std::string(78, ' ')) << m << " " << k;
    }
  }
  // The empty key browses nothing and shows no message.
  int mode = 1;
  std::string k1(9, ' '), k2(9, ' '), k3(9, ' ');
  type_keys(st.console, {kEsc});
  search::ICD91100(*st.app, mode, k1, k2, k3);
  EXPECT_EQ(text_at(st.console.video(), 2, 1, 78), std::string(78, ' '));
  EXPECT_EQ(text_at(st.console.video(), 7, 27, 24), kEnd);
}

}  // namespace
}  // namespace kx::searchtest
