// The practice code table: both indexes rebuilt when either is missing,
// with the plain key texts stored, then the table opened with both.
#include "data/practice_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/bar_ntx.h"
#include "data/data_fixture.h"
#include "data/open_lock.h"

namespace kx::data {
namespace {

using testkit::DataStation;

TEST(PracticeTable, SecondIndexMissingRebuildsBothThenOpensWithBoth) {
  DataStation st;
  App& app = *st.app;
  st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"},
                          {"99", "V01", "contact with cholera"},
                          {"01", "99213", "office visit"},
                          {"99", "001.0", "Cholera"}});
  // A CHGTABLE.NTX as the companion left it; CHGTABL2.NTX is gone.
  ASSERT_TRUE(app.db.select(50));
  ASSERT_TRUE(app.db.use(st.data("CHGTABLE.DBF")));
  ASSERT_TRUE(app.db.index_on(kPracticeKey1, st.data("CHGTABLE.NTX")));
  app.db.close();
  const std::string old_first = testkit::read_file(st.data("CHGTABLE.NTX"));
  testkit::write_file(st.data("CHGTABLE.NTX"),
                      old_first.substr(0, 2) + "\x7F\x7F" + old_first.substr(4));  // version mark
  ASSERT_FALSE(std::filesystem::exists(st.data("CHGTABL2.NTX")));

  EXPECT_TRUE(OPEN_ALL(app, true));
  EXPECT_EQ(testkit::stored_key(st.data("CHGTABLE.NTX")), "CHG_TABLE+CHG_CODE");
  EXPECT_EQ(testkit::stored_key(st.data("CHGTABL2.NTX")), "CHG_TABLE+UPPER(CHG_DESC)");
  EXPECT_NE(testkit::read_file(st.data("CHGTABLE.NTX")).substr(2, 2), "\x7F\x7F");  // rebuilt too
  EXPECT_EQ(app.db.selected(), kPracticeArea);
  EXPECT_EQ(app.db.index_count(), 2);
  EXPECT_EQ(app.db.order(), 1);
  EXPECT_EQ(app.db.index_key(1), kPracticeKey1);
  EXPECT_EQ(app.db.index_key(2), kPracticeKey2);
  EXPECT_TRUE(app.db.deleted_hidden());
  for (int i = 1; i <= 2; ++i) EXPECT_TRUE(app.db.verify_index(i, true).ok());
  EXPECT_TRUE(*app.db.seek(Value("99001.0")));
  // An append keeps both current; the stored keys are evaluated without the
  // progress term (no bar is drawn).
  ASSERT_TRUE(ADDRECORD(app));
  ASSERT_TRUE(app.db.replace("CHG_TABLE", Value("99")));
  ASSERT_TRUE(app.db.replace("CHG_DESC", Value("new")));
  EXPECT_FALSE(bar_ntx_active(app));
  for (int i = 1; i <= 2; ++i) EXPECT_TRUE(app.db.verify_index(i, true).ok());

  ORS_SL09(app);
  EXPECT_EQ(app.db.selected(), kPracticeArea);
  EXPECT_EQ(app.db.order(), 1);
}

TEST(PracticeTable, BothIndexesMissingAreBuiltWhenOpenedShared) {
  DataStation st("ANNA", "", true);
  App& app = *st.app;
  st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"}});
  EXPECT_TRUE(OPEN_ALL(app, false));
  EXPECT_TRUE(app.db.is_shared());
  EXPECT_EQ(testkit::stored_key(st.data("CHGTABLE.NTX")), "CHG_TABLE+CHG_CODE");
  EXPECT_EQ(testkit::stored_key(st.data("CHGTABL2.NTX")), "CHG_TABLE+UPPER(CHG_DESC)");
}

}  // namespace
}  // namespace kx::data
