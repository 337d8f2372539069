// Failing writes in the middle of a load and of a pack: the program ends,
// and what is on disk is a readable table holding every record written
// before the failure and nothing else (load) or either the old or the
// complete new table (pack).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "data/code_table.h"
#include "maintenance/asc_rows.h"
#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/load_convert.h"
#include "maintenance/maint_fixture.h"
#include "platform/core/program_end.h"

namespace kx::maint {
namespace {

using testkit::ExpectedRecord;

std::vector<ExpectedRecord> converted(const std::string& bytes) {
  std::vector<ExpectedRecord> out;
  for (const auto& r : convert_file(bytes))
    out.push_back({testkit::pad(r.code, 6), r.r_no, testkit::pad(r.desc, 67)});
  return out;
}

std::string sample_file(int codes) {
  std::string b;
  for (int i = 1; i <= codes; ++i) {
    char code[32];
    std::snprintf(code, sizeof code, "%03d.%d", 100 + i / 10, i % 10);
    b += "\"" + std::string(code) + "\",\"Description of code " + std::to_string(i) +
         " that goes on\r\n";
    b += "to a second line\"\r\n";
  }
  return b + "\x1a";
}

const std::string kOld =
    "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n\"001.1\",\"Cholera el tor\"\r\n";

// Runs a load of NEW.ASC after OLD.ASC is already in the table, failing the
// n-th write (persistently) once the table is open; n = 0 counts only.
struct LoadRun {
  uint64_t writes = 0;
  bool ended = false;
  testkit::DbfImage image;
};

// Opens the code table and appends the old records to it directly.
void open_code_table_with_old_records(testkit::MaintStation& st) {
  testkit::open_code_table(st);
  for (const auto& r : convert_file(kOld)) {
    EXPECT_TRUE(st.app->db.append_blank());
    EXPECT_TRUE(st.app->db.replace("CODE", Value(r.code)));
    EXPECT_TRUE(st.app->db.replace("R_NO", Value(r.r_no)));
    EXPECT_TRUE(st.app->db.replace("DESC", Value(r.desc)));
  }
  EXPECT_TRUE(st.app->db.commit());
}

LoadRun load_with_fault(const std::string& bytes, uint64_t n, bool persistent) {
  testkit::MaintStation st;
  st.put_source("NEW.ASC", bytes);
  testkit::write_file(st.tmp.file("old.asc"), kOld);
  open_code_table_with_old_records(st);
  st.keys("\r\r\rN\r");
  if (n == 0)
    st.faulty.count_only(FaultyFileSystem::kWrites);
  else
    st.faulty.fail_at(n, FaultyFileSystem::kWrites, persistent);
  LoadRun run;
  try {
    ICD92200(*st.app);
  } catch (const ProgramEnd&) {
    run.ended = true;
  }
  run.writes = st.faulty.operations();
  st.faulty.disarm();
  st.app->db.close_all();
  run.image = testkit::read_code_table(st.data("ICD9.DBF"));
  return run;
}

TEST(LoadFaults, EveryEarlierRecordStaysAndTheTableStaysReadable) {
  // Batches of three rows, so that faults fall within and between batches.
  maint::set_copy_batch_for_test(3);
  struct Restore {
    ~Restore() { maint::set_copy_batch_for_test(0); }
  } restore;
  const std::string bytes = sample_file(40);
  const auto old_rows = converted(kOld);
  const auto all_rows = [&] {
    auto v = old_rows;
    auto n = converted(bytes);
    v.insert(v.end(), n.begin(), n.end());
    return v;
  }();
  const LoadRun clean = load_with_fault(bytes, 0, false);
  ASSERT_FALSE(clean.ended);
  ASSERT_TRUE(clean.image.ok);
  ASSERT_TRUE(testkit::as_expected(clean.image) == all_rows);
  ASSERT_GT(clean.writes, 50u);

  int ended = 0;
  for (const bool once : {false, true}) {
    for (uint64_t n = 1; n <= clean.writes; n += std::max<uint64_t>(1, clean.writes / 50)) {
      SCOPED_TRACE("failing write " + std::to_string(n) + (once ? " once" : " and after"));
      const LoadRun run = load_with_fault(bytes, n, !once);
      if (run.ended) ++ended;
      ASSERT_TRUE(run.image.ok) << run.image.error;
      const auto rows = testkit::as_expected(run.image);
      ASSERT_GE(rows.size(), old_rows.size());
      ASSERT_LE(rows.size(), all_rows.size());
      // A prefix of the full result: the old records, then the new ones in
      // file order, each complete and live; never a blank or half-filled
      // record after them.
      for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i] == all_rows[i]) << "record " << i + 1 << " is not the one of the file";
        ASSERT_FALSE(run.image.rows[i].deleted)
            << "record " << i + 1 << " carries the deletion mark";
      }
    }
  }
  EXPECT_GT(ended, 10);
}

// A pack (reorganize) failing at the n-th write: ICD9.DBF is the old table
// byte for byte or the complete packed one.
TEST(PackFaults, TableIsTheOldOrTheCompleteNewOne) {
  std::string bytes;
  // Codes out of order so that the pack changes the file.
  bytes +=
      "\"200.1\",\"Second\"\r\n\"100.1\",\"First, long\r\ncontinued\"\r\n\"150\",\"Middle\"\r\n";
  bytes += sample_file(30);

  auto setup = [&](testkit::MaintStation& st) {
    st.put_source("NEW.ASC", bytes);
    testkit::open_code_table(st);
    st.keys("\r\r\rN\r");
    ICD92200(*st.app);
    // Mark two records deleted, as a range deletion would.
    auto& db = st.app->db;
    EXPECT_TRUE(db.set_order(0));
    EXPECT_TRUE(db.go_to(1));
    EXPECT_TRUE(db.delete_record());
    EXPECT_TRUE(db.go_to(5));
    EXPECT_TRUE(db.delete_record());
    EXPECT_TRUE(db.commit());
    EXPECT_TRUE(db.set_order(1));
    EXPECT_TRUE(db.go_top());
  };

  uint64_t writes = 0;
  std::string old_bytes, packed_bytes;
  {
    testkit::MaintStation st;
    setup(st);
    old_bytes = testkit::read_file(st.data("ICD9.DBF"));
    st.faulty.count_only(FaultyFileSystem::kWrites);
    ICD92310(*st.app);
    writes = st.faulty.operations();
    st.faulty.disarm();
    st.app->db.close_all();
    packed_bytes = testkit::read_file(st.data("ICD9.DBF"));
  }
  ASSERT_NE(old_bytes, packed_bytes);
  ASSERT_GT(writes, 2u);
  for (uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    testkit::MaintStation st;
    setup(st);
    st.faulty.fail_at(n, FaultyFileSystem::kWrites, /*persistent=*/true);
    st.keys("\x1b ");  // gives up a reopen wait, dismisses an error box
    try {
      ICD92310(*st.app);
    } catch (const ProgramEnd&) {
    }
    st.faulty.disarm();
    st.app->db.close_all();
    const std::string now = testkit::read_file(st.data("ICD9.DBF"));
    EXPECT_TRUE(now == old_bytes || now == packed_bytes);
    EXPECT_TRUE(testkit::read_code_table(st.data("ICD9.DBF")).ok);
  }
}

// The next start after an action that ended the program: a fresh station
// opens the code table as the start-up does. "" when it opens and both
// indexes agree with the table; otherwise what went wrong.
std::string next_start(testkit::MaintStation& st) {
  for (int h = 0; h < 64; ++h)
    if (st.app->fts.info(h).in_use) st.app->fts.close(h);
  st.app->db.close_all();
  ScriptedConsole console;
  App app(console, posix_file_system(), st.env, st.work_dir);
  app.vars.set("MMDDSK", Value("D"));
  app.vars.set("NETWORKED", Value(false));
  app.vars.set("MSTATUS_S", Value(113));
  app.db.set_deleted(true);
  console.push_text("\x1b\x1b\x1b");  // gives up any wait box
  try {
    if (!data::OPEN_ICD9(app, true)) return "the code table does not open";
  } catch (const ProgramEnd& e) {
    return "the start ends: " + e.message;
  }
  for (int h = 0; h < 64; ++h)
    if (app.fts.info(h).in_use) app.fts.close(h);
  app.db.close_all();
  return testkit::check_indexes(st);
}

// "Delete ALL" failing at the n-th write (for good, or once): the program
// ends, and what is on disk is the old table or the new empty one, which
// the next start opens with indexes that agree with it.
TEST(DeleteAllFaults, NextStartOpensTheOldOrTheEmptyTable) {
  const std::string bytes = sample_file(12);
  auto setup = [&](testkit::MaintStation& st) {
    st.put_source("NEW.ASC", bytes);
    testkit::open_code_table(st);
    st.keys("\r\r\rN\r");
    ICD92200(*st.app);
    st.keys("DY\r");
  };
  uint64_t writes = 0;
  {
    testkit::MaintStation st;
    setup(st);
    st.faulty.count_only(FaultyFileSystem::kWrites);
    ICD92300(*st.app);
    writes = st.faulty.operations();
    st.faulty.disarm();
    ASSERT_EQ(next_start(st), "");
    ASSERT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, 0u);
  }
  ASSERT_GT(writes, 5u);
  const auto loaded = converted(bytes);
  for (const bool once : {false, true}) {
    for (uint64_t n = 1; n <= writes; ++n) {
      SCOPED_TRACE("failing write " + std::to_string(n) + (once ? " once" : " and after"));
      testkit::MaintStation st;
      setup(st);
      st.keys("\x1b\x1b ");  // gives up a reopen wait, dismisses an error box
      st.faulty.fail_at(n, FaultyFileSystem::kWrites, !once);
      try {
        ICD92300(*st.app);
      } catch (const ProgramEnd&) {
      }
      st.faulty.disarm();
      EXPECT_EQ(next_start(st), "");
      const auto rows = testkit::as_expected(testkit::read_code_table(st.data("ICD9.DBF")));
      EXPECT_TRUE(rows.empty() || rows == loaded);
    }
  }
}

// A distribution file with a line that never ends (64 MB without a line
// break) ends the load with the file, the line and the cause, before the
// code table is touched.
TEST(LoadFaults, LineWithoutEndNamesTheFileAndLineAndKeepsTheTable) {
  testkit::MaintStation st;
  st.put_source("NEW.ASC", kOld + std::string((64u << 20) + 1, 'x'));
  open_code_table_with_old_records(st);
  st.keys("\r\r\rN\r");
  std::string message;
  try {
    ICD92200(*st.app);
  } catch (const ProgramEnd& e) {
    message = e.message;
  }
  EXPECT_NE(message.find(", line too long NEW.ASC: line 3 runs past 64 MB without a line break"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("expression error"), std::string::npos) << message;
  EXPECT_NE(testkit::read_file(st.work("F_ERROR.LOG")).find(message), std::string::npos);
  st.app->db.close_all();
  const testkit::DbfImage image = testkit::read_code_table(st.data("ICD9.DBF"));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_TRUE(testkit::as_expected(image) == converted(kOld));
}

}  // namespace
}  // namespace kx::maint
