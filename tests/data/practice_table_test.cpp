// The practice code table: both indexes rebuilt when either is missing,
// with the plain key texts stored, then the table opened with both.
#include "data/practice_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "data/bar_ntx.h"
#include "data/data_fixture.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "platform/console/keys.h"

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

// Practice tables this system cannot use for transfers: the error box
// names the file and why, F_ERROR.LOG keeps the line, the file is left as
// it was, and the caller goes on without the transfer. A table another
// dBASE-family program wrote, or indexes whose key texts name the alias,
// are used as they are.
TEST(PracticeTable, UnusableTablesLeaveOnlyTheTransferOut) {
  // Empty tables of the given fields, written by python3-dbf.
  auto python_table = [&](const std::string& path, const std::string& fields,
                          const std::string& type) {
    const std::string cmd =
        "/usr/bin/python3 -c 'import dbf,sys\n"
        "t=dbf.Table(sys.argv[1], sys.argv[2], dbf_type=sys.argv[3])\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.close()' '" +
        path + "' '" + fields + "' " + type;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  if (std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbf is needed";
  struct Case {
    const char* what;
    std::function<void(DataStation&)> make;
    std::string shown;  // "" : usable
  } cases[] = {
      {"an integer field of Visual FoxPro",
       [&](DataStation& st) {
         python_table(st.data("CHGTABLE.DBF"),
                      "CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(40); LUPDATE D; N I", "vfp");
       },
       "CHGTABLE.DBF: field N of type I"},
      {"no LUPDATE",
       [&](DataStation& st) {
         python_table(st.data("CHGTABLE.DBF"), "CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(40)",
                      "db3");
       },
       "CHGTABLE.DBF: no field LUPDATE"},
      {"a record count larger than the file",
       [&](DataStation& st) {
         st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"}});
         std::string b = testkit::read_file(st.data("CHGTABLE.DBF"));
         b[4] = 9;
         testkit::write_file(st.data("CHGTABLE.DBF"), b);
       },
       "CHGTABLE.DBF: record count 9 larger than the file"},
      {"a file that cannot be written",
       [&](DataStation& st) {
         st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"}});
         st.faulty.fail_at(1, FaultyFileSystem::kOpens, false, Err::Access);
       },
       "CHGTABLE.DBF: cannot be written"},
      {"FoxPro 2, usable",
       [&](DataStation& st) {
         python_table(st.data("CHGTABLE.DBF"),
                      "CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(40); LUPDATE D; NOTES M", "fp");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataStation st;
    App& app = *st.app;
    c.make(st);
    const std::string before = testkit::read_file(st.data("CHGTABLE.DBF"));
    ASSERT_FALSE(before.empty());
    std::string seen;
    st.console.set_read_hook([&](ScriptedConsole& con) { seen += con.row_text(12); });
    st.console.push_key(keys::kEnter);
    const bool usable = practice_table_usable(app);
    st.faulty.disarm();
    EXPECT_EQ(usable, c.shown.empty());
    EXPECT_EQ(testkit::read_file(st.data("CHGTABLE.DBF")), before);
    if (c.shown.empty()) {
      EXPECT_EQ(st.console.pending_keys(), 1u) << "no box for a usable table";
      EXPECT_TRUE(OPEN_ALL(app, true));
      EXPECT_EQ(app.db.index_count(), 2);
      continue;
    }
    EXPECT_NE(seen.find(c.shown), std::string::npos) << seen;
    const std::string log = testkit::read_file(st.work("F_ERROR.LOG"));
    EXPECT_NE(log.find("Proc OPEN_ALL line "), std::string::npos) << log;
    EXPECT_NE(log.find(", open error " + data_file(app, "CHGTABLE.DBF") + " " + c.shown),
              std::string::npos)
        << log;
    EXPECT_FALSE(app.db.used());
  }
}

// The companion product's indexes with alias-qualified key texts are
// opened as they are: not rebuilt, their key texts kept, kept current.
TEST(PracticeTable, AliasQualifiedKeyTextsAreKept) {
  DataStation st;
  App& app = *st.app;
  st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"}, {"99", "001.0", "Cholera"}});
  const char* key1 = "CHGTABLE->CHG_TABLE+CHGTABLE->CHG_CODE";
  const char* key2 = "FIELD->CHG_TABLE+UPPER(FIELD->CHG_DESC)";
  ASSERT_TRUE(app.db.select(50));
  ASSERT_TRUE(app.db.use(st.data("CHGTABLE.DBF")));
  ASSERT_TRUE(app.db.index_on(key1, st.data("CHGTABLE.NTX")));
  ASSERT_TRUE(app.db.index_on(key2, st.data("CHGTABL2.NTX")));
  app.db.close();
  const std::string ntx1 = testkit::read_file(st.data("CHGTABLE.NTX"));
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ASSERT_TRUE(OPEN_ALL(app, exclusive));
    EXPECT_EQ(testkit::read_file(st.data("CHGTABLE.NTX")), ntx1) << "rebuilt";
    app.db.close();
  }
  ASSERT_TRUE(OPEN_ALL(app, true));
  ASSERT_TRUE(ADDRECORD(app, {{"CHG_TABLE", Value("99")}, {"CHG_CODE", Value("002.0")}}));
  for (int i = 1; i <= 2; ++i) EXPECT_TRUE(app.db.verify_index(i, true).ok());
  EXPECT_TRUE(*app.db.seek(Value("99002.0")));
  app.db.close_all();
  EXPECT_EQ(testkit::stored_key(st.data("CHGTABLE.NTX")), key1);
  EXPECT_EQ(testkit::stored_key(st.data("CHGTABL2.NTX")), key2);
}

}  // namespace
}  // namespace kx::data
