// The faults the I/O-error sweep found, each hit at the exact step that
// went wrong: a load or a pack that ends after changing the table left
// indexes the next start refused; a full-text build that failed left a
// part of ICD9.IA; an index build whose key text was never cleaned kept
// the progress term; a transfer record whose fields failed stayed half
// written.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/bar_ntx.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/network.h"
#include "data/practice_table.h"
#include "fault/fixture_data.h"
#include "fault/integrity.h"
#include "fault/path_faults.h"
#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/load_convert.h"
#include "maintenance/reindex_option.h"
#include "search/transfer.h"

namespace kx::faulttest {
namespace {

namespace fs = std::filesystem;

// The checks every run ends with: the next start reaches the MASTER MENU,
// and every index agrees with its table.
void expect_sound(const Installation& inst) {
  EXPECT_EQ(next_start(inst), "");
  EXPECT_EQ(check_ntx(inst.file("ICD9.DBF"), inst.file("ICD9.NTX")), "");
  EXPECT_EQ(check_ia(inst.file("ICD9.DBF"), inst.file("ICD9.IA"), inst.tmp.file("x.ia")), "");
  EXPECT_EQ(check_ntx(inst.file("CHGTABLE.DBF"), inst.file("CHGTABLE.NTX")), "");
  EXPECT_EQ(check_ntx(inst.file("CHGTABLE.DBF"), inst.file("CHGTABL2.NTX")), "");
}

TEST(FaultRegressions, LoadEndingAfterItsFirstRecordsLeavesNoStaleIndex) {
  Installation inst;
  inst.copy_data_from(master(false));
  testkit::write_file(inst.source("FAULT91.ASC"), distribution().bytes);
  const TableImage before = read_table(inst.file("ICD9.DBF"));
  {
    // The fifth write to ICD9.DBF fails, and every later one: two batches
    // of three records are appended before it, and the load ends at it.
    maint::set_copy_batch_for_test(3);
    struct Restore {
      ~Restore() { maint::set_copy_batch_for_test(0); }
    } restore;
    PathFaults faults(posix_file_system(), "/ICD9.DBF", PathFaults::Write, 5, true);
    Station st(inst, faults);
    st.startup_state();
    utilities_state(st);
    st.keys("\r\r\rN\r");
    Outcome o = st.run([&] {
      maint::ICD92200(*st.app);
      return 0;
    });
    EXPECT_TRUE(faults.fired());
    EXPECT_EQ(o.kind, Outcome::Ended) << o.describe();
  }
  const TableImage after = read_table(inst.file("ICD9.DBF"));
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_GT(after.records.size(), before.records.size());
  EXPECT_TRUE(std::equal(before.records.begin(), before.records.end(), after.records.begin()));
  // Not yet rebuilt: missing, so that the next start builds them.
  EXPECT_FALSE(fs::exists(inst.file("ICD9.NTX")));
  EXPECT_FALSE(fs::exists(inst.file("ICD9.IA")));
  expect_sound(inst);
}

TEST(FaultRegressions, PackEndingAfterItsCopyBackLeavesNoStaleIndex) {
  Installation inst;
  inst.copy_data_from(master(false));
  {
    // The erase of TEMPPACK.DBF after the copy back fails: the program ends
    // with ICD9.DBF already packed.
    PathFaults faults(posix_file_system(), "/TEMPPACK.DBF", PathFaults::Remove, 1);
    Station st(inst, faults);
    st.startup_state();
    utilities_state(st);
    st.keys("RY\r");
    Outcome o = st.run([&] {
      maint::ICD92300(*st.app);
      return 0;
    });
    EXPECT_TRUE(faults.fired());
    EXPECT_EQ(o.kind, Outcome::Ended) << o.describe();
  }
  const TableImage after = read_table(inst.file("ICD9.DBF"));
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.records.size(), kOldCodes.size() - 2);  // packed
  expect_sound(inst);
}

TEST(FaultRegressions, FullTextBuildFailingKeepsTheEarlierIndexWhole) {
  Installation inst;
  inst.copy_data_from(master(false));
  const std::string ia_before = testkit::read_file(inst.file("ICD9.IA"));
  {
    // A write of the new full-text index fails during the re-index.
    PathFaults faults(posix_file_system(), "ICD9.IA.kxtmp", PathFaults::Write, 2);
    Station st(inst, faults);
    st.startup_state();
    utilities_state(st);
    st.keys("\r");
    Outcome o = st.run([&] {
      maintenance::ICD92100(*st.app);
      return 0;
    });
    EXPECT_TRUE(faults.fired());
    EXPECT_EQ(o.kind, Outcome::Ended) << o.describe();
    EXPECT_EQ(o.message.rfind("Proc CFTS_", 0), 0u) << o.message;
  }
  EXPECT_EQ(testkit::read_file(inst.file("ICD9.IA")), ia_before);
  for (const auto& e : fs::directory_iterator(inst.dir))
    EXPECT_EQ(e.path().string().find("kxtmp"), std::string::npos) << "work file left: " << e.path();
  expect_sound(inst);
}

// The opens for writing of ICD9.NTX in a rebuild: the engine's own, then
// KEYREMOVE's. Whichever fails, the rebuild never returns with the term
// still stored, and the next start leaves a clean index.
TEST(FaultRegressions, IndexBuildNeverReturnsWithTheProgressTermStored) {
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE("open for writing " + std::to_string(nth));
    Installation inst;
    inst.copy_data_from(master(false));
    bool fired = false;
    {
      PathFaults faults(posix_file_system(), "/ICD9.NTX", PathFaults::OpenForWriting, 0);
      Station st(inst, faults);
      st.startup_state();
      utilities_state(st);
      faults.arm(nth);
      Outcome o = st.run([&] {
        data::ICD9_SL1(*st.app);
        data::ICD9_FX1(*st.app);
        return 0;
      });
      fired = faults.fired();
      if (o.kind == Outcome::Returned) {
        EXPECT_EQ(ntx_key_text(inst.file("ICD9.NTX")), "CODE+R_NO");
      }
    }
    if (nth <= 2) {
      EXPECT_TRUE(fired);
    }
    expect_sound(inst);
    EXPECT_EQ(ntx_key_text(inst.file("ICD9.NTX")), "CODE+R_NO");
  }
}

TEST(FaultRegressions, IndexStillCarryingTheProgressTermIsRebuiltAtOpen) {
  Installation inst;
  inst.copy_data_from(master(true));
  {
    // Builds as the builders do, but stops before KEYREMOVE.
    Station st(inst, posix_file_system());
    st.startup_state();
    data::register_bar_ntx(*st.app);
    App& app = *st.app;
    ASSERT_TRUE(app.db.select(1));
    ASSERT_TRUE(app.db.use(inst.file("ICD9.DBF")));
    ASSERT_TRUE(app.db.index_on(data::with_bar_ntx("CODE+R_NO"), inst.file("ICD9.NTX")));
    ASSERT_TRUE(app.db.use(inst.file("CHGTABLE.DBF")));
    ASSERT_TRUE(
        app.db.index_on(data::with_bar_ntx(data::kPracticeKey2), inst.file("CHGTABL2.NTX")));
    app.db.close_all();
    EXPECT_TRUE(data::carries_bar_ntx(app, "C:ICD9.NTX"));
    EXPECT_TRUE(data::carries_bar_ntx(app, "C:CHGTABL2.NTX"));
    EXPECT_FALSE(data::carries_bar_ntx(app, "C:CHGTABLE.NTX"));
  }
  expect_sound(inst);
  EXPECT_EQ(ntx_key_text(inst.file("ICD9.NTX")), "CODE+R_NO");
  EXPECT_EQ(ntx_key_text(inst.file("CHGTABL2.NTX")), data::kPracticeKey2);
}

// Each record of a transfer is appended whole: its data, then the count. A
// failing write leaves the records before it complete and no blank or
// half-filled record after them.
TEST(FaultRegressions, TransferRecordsAreAppendedWholeOrNotAtAll) {
  struct Case {
    int failing_write;
    size_t added;
  };
  // Writes to CHGTABLE.DBF: 1 header record, 2 count, 3 code record, 4 count.
  for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{4, 1}}) {
    SCOPED_TRACE("write " + std::to_string(c.failing_write));
    Installation inst;
    inst.copy_data_from(master(false));
    const TableImage before = read_table(inst.file("CHGTABLE.DBF"));
    {
      PathFaults faults(posix_file_system(), "/CHGTABLE.DBF", PathFaults::Write, c.failing_write);
      Station st(inst, faults);
      st.startup_state();
      ASSERT_TRUE(st.open_tables());
      Outcome o = st.run([&] {
        search::write_transfer(*st.app, "401.9", "ESSENTIAL HYPERTENSION");
        return 0;
      });
      EXPECT_TRUE(faults.fired());
      EXPECT_EQ(o.kind, Outcome::Ended) << o.describe();
    }
    const TableImage after = read_table(inst.file("CHGTABLE.DBF"));
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.records.size(), before.records.size() + c.added);
    for (size_t r = before.records.size(); r < after.records.size(); ++r) {
      EXPECT_FALSE(after.deleted(r));
      EXPECT_EQ(after.records[r].substr(1, 2), "99");
      EXPECT_NE(after.records[r].find("ICD-9-CM DIAGNOSTIC CODES"), std::string::npos)
          << after.records[r];
    }
    expect_sound(inst);
  }
}

}  // namespace
}  // namespace kx::faulttest
