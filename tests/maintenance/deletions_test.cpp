// ICD92300 and ICD92310 over the table loaded from the four real files.
#include "maintenance/deletions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "maintenance/load.h"
#include "maintenance/maint_fixture.h"
#include "maintenance/pack_bar.h"
#include "platform/console/keys.h"
#include "platform/core/program_end.h"
#include "ui/colour.h"

namespace kx::maint {
namespace {

using namespace kx::keys;
using testkit::ExpectedRecord;
using testkit::read_file;

// The three files of the full code table, loaded once through the load.
struct FullTable {
  std::string dbf, ntx, ia;
};

const FullTable& full_table() {
  static const FullTable t = [] {
    testkit::MaintStation st;
    for (const char* f : testkit::kAscFiles) st.copy_real_source(f);
    testkit::open_code_table(st);
    st.keys("\r");
    for (int i = 0; i < 4; ++i) st.keys("\r\r");
    st.keys("N\r");
    ICD92200(*st.app);
    st.app->db.close_all();
    return FullTable{read_file(st.data("ICD9.DBF")), read_file(st.data("ICD9.NTX")),
                     read_file(st.data("ICD9.IA"))};
  }();
  return t;
}

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Which codes each deletion key removes, from the classification itself:
// the three-digit category of a numeric code, and the V and E chapters.
bool removed_by(char key, const std::string& code6) {
  const std::string c = trim(code6);
  auto category = [&](size_t from) { return std::stoi(c.substr(from, 3)); };
  const bool numeric = !c.empty() && std::isdigit(static_cast<unsigned char>(c[0]));
  switch (key) {
    case '1':
      return numeric && category(0) >= 1 && category(0) <= 389;
    case '2':
      return numeric && category(0) >= 390 && category(0) <= 799;
    case '3':
      return numeric && category(0) >= 800 && category(0) <= 999;
    case '4':
      return c[0] == 'V' || (c[0] == 'E' && category(1) >= 800);
    default:
      return false;
  }
}

// Live records in code order (equal keys keep their record order).
std::vector<ExpectedRecord> in_code_order(std::vector<ExpectedRecord> rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.code + a.r_no < b.code + b.r_no; });
  return rows;
}

class Deletions : public ::testing::Test {
 protected:
  void SetUp() override {
    const FullTable& t = full_table();
    testkit::write_file(st.data("ICD9.DBF"), t.dbf);
    testkit::write_file(st.data("ICD9.NTX"), t.ntx);
    testkit::write_file(st.data("ICD9.IA"), t.ia);
    testkit::open_code_table(st);
  }
  std::vector<ExpectedRecord> table() {
    return testkit::as_expected(testkit::read_code_table(st.data("ICD9.DBF")));
  }
  std::vector<ExpectedRecord> original() {
    testkit::write_file(st.tmp.file("orig.dbf"), full_table().dbf);
    return testkit::as_expected(testkit::read_code_table(st.tmp.file("orig.dbf")));
  }
  uint8_t scheme_attr(void (*scheme)(ui::Ui&)) {
    const ui::ColourSlots saved = st.app->ui.colour;
    scheme(st.app->ui);
    const uint8_t a = st.app->ui.colour.standard;
    st.app->ui.colour = saved;
    return a;
  }
  testkit::MaintStation st;
};

class RangeDeletion : public Deletions, public ::testing::WithParamInterface<char> {};

TEST_P(RangeDeletion, RemovesItsCodesAndPacksInCodeOrder) {
  const char key = GetParam();
  st.keys(std::string(1, key));
  st.keys("Y\r");
  ICD92300(*st.app);

  std::vector<ExpectedRecord> want;
  size_t removed = 0;
  for (const auto& r : original()) {
    if (removed_by(key, r.code))
      ++removed;
    else
      want.push_back(r);
  }
  ASSERT_GT(removed, 1000u);
  EXPECT_TRUE(table() == in_code_order(want)) << "records left differ";
  EXPECT_EQ(testkit::check_indexes(st), "");
  EXPECT_FALSE(std::filesystem::exists(st.data("TEMPPACK.DBF")));
  EXPECT_EQ(st.app->db.selected(), 15);
  EXPECT_TRUE(st.app->db.deleted_hidden());
  const auto rows = table();
  ASSERT_FALSE(rows.empty());
  const auto has = [&](char c) {
    return std::any_of(rows.begin(), rows.end(), [c](const auto& r) { return r.code[0] == c; });
  };
  if (key == '1') {
    // Up to the last "389" code (the bare "389" sorts before its subcodes),
    // stopping at the first "390".
    EXPECT_EQ(trim(rows.front().code).substr(0, 3), "390");
    EXPECT_TRUE(has('E') && has('V'));
  }
  if (key == '3') {
    EXPECT_TRUE(has('E'));
  }
  if (key == '4') {
    EXPECT_FALSE(has('V'));
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(),
                            [](const auto& r) { return r.code[0] != 'E' || r.code < "E800"; }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const auto& r) { return r.code.compare(0, 4, "E030") == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, RangeDeletion, ::testing::Values('1', '3', '4'));

TEST_F(Deletions, ReorganizeRewritesInCodeOrder) {
  st.keys("RY\r");
  ICD92300(*st.app);
  const auto rows = table();
  EXPECT_TRUE(rows == in_code_order(original()));
  // E codes sort before V codes: the loaded order had the V codes first.
  auto first_e =
      std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.code[0] == 'E'; });
  auto first_v =
      std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.code[0] == 'V'; });
  EXPECT_LT(first_e, first_v);
  EXPECT_EQ(testkit::check_indexes(st), "");
}

TEST_F(Deletions, NoOrEscAtContinueChangesNothing) {
  for (const std::string answer : {"N", "\x1b"}) {
    st.keys("2");
    st.keys(answer == "N" ? "N\r" : answer);
    ICD92300(*st.app);
    EXPECT_EQ(st.console.text_at(24, 31, 15), "Continue (Y/N):");
    EXPECT_EQ(st.console.text_at(21, 23, 21), "CURRENT FILE SIZE...:");
    EXPECT_EQ(st.console.text_at(21, 45, 11), "  1,560,430");
    EXPECT_EQ(st.console.text_at(20, 35, 10), "D:ICD9.DBF");
  }
  st.app->db.close_all();
  st.app->fts.close(static_cast<int>(st.app->vars.num("ICD_HNDL")));
  EXPECT_EQ(read_file(st.data("ICD9.DBF")), full_table().dbf);
  EXPECT_EQ(read_file(st.data("ICD9.NTX")), full_table().ntx);
  EXPECT_EQ(read_file(st.data("ICD9.IA")), full_table().ia);
}

// Free space beyond the picture starts at the field's own column, as the
// file size above it does.
TEST_F(Deletions, LargeFreeSpaceStartsAtItsColumn) {
  st.app->dos.set_disk_space('D', 5'000'000'000);
  st.keys("2N\r");
  ICD92300(*st.app);
  EXPECT_EQ(st.console.text_at(21, 44, 12), "   1,560,430");
  EXPECT_EQ(st.console.text_at(22, 23, 34), "AVAILABLE DISK SPACE: >999,999,999");
}

TEST_F(Deletions, DeleteAllLeavesEmptyTableAndFreshIndexes) {
  st.keys("DY\r");
  ICD92300(*st.app);
  EXPECT_TRUE(table().empty());
  EXPECT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, 0u);
  EXPECT_EQ(testkit::check_indexes(st), "");
  EXPECT_EQ(st.app->db.selected(), 15);
}

TEST_F(Deletions, MenuAndEntryFourBlock) {
  st.keys("\x18\x18\x18\x18");  // Down to entry 4
  std::vector<uint8_t> row13, row14;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    row13 = c.row_attrs(13);
    row14 = c.row_attrs(14);
  });
  st.key(kEsc);
  ICD92300(*st.app);
  const uint8_t hi = scheme_attr(ui::COLOR_M);
  for (int c = 19; c <= 56; ++c) {
    EXPECT_EQ(row13[static_cast<size_t>(c)], hi) << c;
    EXPECT_EQ(row14[static_cast<size_t>(c)], hi) << c;
  }
  EXPECT_EQ(st.console.text_at(8, 30, 18), "< CODE DELETIONS >");
  EXPECT_EQ(st.console.text_at(13, 19, 37), " (4) codes V01-V82.9 File ICD9D91.ASC");
  EXPECT_EQ(st.console.text_at(14, 28, 11), "& E800-E999");
  EXPECT_EQ(st.console.text_at(16, 19, 38), "             <ESC>=Exit               ");
  // Un-highlighted again on the way out? Esc leaves it drawn as it was.
  EXPECT_EQ(read_file(st.data("ICD9.DBF")), full_table().dbf);
}

TEST(DeletionsOnEmptyTable, RangeAndReorganizeKeepIndexesInStep) {
  for (const char* keys : {"1Y\r", "4Y\r", "RY\r"}) {
    SCOPED_TRACE(keys);
    testkit::MaintStation st;
    testkit::open_code_table(st);
    st.keys(keys);
    ICD92300(*st.app);
    EXPECT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, 0u);
    EXPECT_EQ(testkit::check_indexes(st), "");
  }
}

// The pack alone, after some records were marked: every record visited,
// the bar full at "100 %", deleted records hidden again.
TEST_F(Deletions, PackVisitsEveryRecordAndItsBarReaches100) {
  auto& db = st.app->db;
  ASSERT_TRUE(db.set_order(0));
  ASSERT_TRUE(db.go_top());
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(db.delete_record());
    ASSERT_TRUE(db.skip(1));
  }
  ASSERT_TRUE(db.set_order(1));
  ASSERT_TRUE(db.go_top());
  ICD92310(*st.app);
  const auto all = original();
  std::vector<ExpectedRecord> want(all.begin() + 300, all.end());
  EXPECT_TRUE(table() == in_code_order(want));
  EXPECT_EQ(st.console.text_at(18, 12, 7), "Packing");
  EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
  for (int c = 22; c <= 75; ++c) EXPECT_EQ(st.console.attr_at(18, c), 151) << c;
  EXPECT_TRUE(db.deleted_hidden());
  EXPECT_FALSE(std::filesystem::exists(st.data("TEMPPACK.DBF")));
  EXPECT_EQ(db.order(), 0);  // open without index
}

TEST_F(Deletions, BarPackCountsCallsAndKeepsTheColour) {
  ui::SETCOLOR(st.app->ui, "GR+/B");
  const std::string before = ui::SETCOLOR(st.app->ui);
  auto& db = st.app->db;
  db.set_deleted(false);
  PackDisplay d;
  const uint32_t n = db.lastrec();
  uint32_t copied = 0;
  ASSERT_TRUE(db.set_order(0));
  ASSERT_TRUE(db.go_top());
  ASSERT_TRUE(db.delete_record());
  for (uint32_t i = 0; i < n; ++i) {
    if (BAR_PACK(*st.app, d)) ++copied;
    if (i + 1 < n) {
      EXPECT_EQ(d.currec, i + 1);
      EXPECT_FALSE(db.deleted_hidden());
    }
    ASSERT_TRUE(db.skip(1));
  }
  EXPECT_EQ(copied, n - 1);
  EXPECT_TRUE(d.completed);
  EXPECT_TRUE(db.deleted_hidden());
  EXPECT_EQ(ui::SETCOLOR(st.app->ui), before);
  EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
}

// The copy back is refused (another copy holds its work file) and the table
// cannot be reopened: the packed work file stays and the program ends with
// its message.
TEST_F(Deletions, FailedReopenAfterPackEndsWithError001) {
  auto holder = posix_file_system().open(st.data("~ICD9.$$$"), OpenMode::CreateNew);
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->lock(0, 0, LockKind::Exclusive));
  std::filesystem::remove(st.data("ICD9.DBF"));  // the open table reads on
  st.key(kEsc);                                  // gives up the "Unable to find" wait
  st.keys(" ");                                  // dismisses the error box
  std::vector<std::string> row12;
  st.console.set_read_hook([&](ScriptedConsole& c) { row12.push_back(c.row_text(12)); });
  ASSERT_TRUE(st.app->db.go_top());
  EXPECT_THROW(ICD92310(*st.app), ProgramEnd);
  EXPECT_TRUE(std::any_of(row12.begin(), row12.end(), [](const auto& r) {
    return r.find("File Maintenance Error 001") != std::string::npos;
  }));
  const auto packed = testkit::read_code_table(st.data("TEMPPACK.DBF"));
  ASSERT_TRUE(packed.ok) << packed.error;
  EXPECT_TRUE(testkit::as_expected(packed) == in_code_order(original()));
}

// A copy back failing on the disk is reported by the run-time handlers, not
// passed over: ICD9.DBF is still the old table and TEMPPACK.DBF the packed one.
TEST_F(Deletions, CopyBackFailingOnTheDiskIsReported) {
  const std::string before = read_file(st.data("ICD9.DBF"));
  // The copy's own rename into TEMPPACK.DBF passes; the copy back fails.
  st.faulty.fail_at(2, FaultyFileSystem::kRenames, /*persistent=*/true);
  ASSERT_TRUE(st.app->db.go_top());
  EXPECT_THROW(ICD92310(*st.app), ProgramEnd);
  st.faulty.disarm();
  EXPECT_NE(st.console.row_text(0).find("ICD92310"), std::string::npos) << st.console.row_text(0);
  EXPECT_EQ(read_file(st.data("ICD9.DBF")), before);
  EXPECT_FALSE(std::filesystem::exists(st.data("~ICD9.$$$")));
  const auto packed = testkit::read_code_table(st.data("TEMPPACK.DBF"));
  ASSERT_TRUE(packed.ok) << packed.error;
  EXPECT_TRUE(testkit::as_expected(packed) == in_code_order(original()));
}

}  // namespace
}  // namespace kx::maint
