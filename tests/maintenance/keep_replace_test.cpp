// The code table kept to one station through the actions that put a new
// ICD9.DBF in place of the old one (the pack of a reorganization or of a
// range deletion, Delete ALL): the keep goes over to the new file, so
// another station, a process of its own, stays out until the utilities are
// left, and then gets in; while kept out it can name the keeping station.
#include <gtest/gtest.h>

#include <string>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/keep_code_table.h"
#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/maint_fixture.h"
#include "maintenance/table_steps.h"
#include "platform/core/clock.h"
#include "platform/core/program_end.h"
#include "platform/fs/faulty_file_system.h"
#include "platform/xbase/engine.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace kx::maint {
namespace {

struct Action {
  const char* name;
  const char* keys;  // at the CODE DELETIONS menu: the option and the go-ahead
  uint32_t left;     // records of the table afterwards
};

TEST(KeptThroughReplace, AnotherStationStaysOutUntilTheUtilitiesAreLeft) {
  const Action actions[] = {
      {"reorganize", "RY\r", 3}, {"range 1 and its pack", "1Y\r", 2}, {"delete all", "DY\r", 0}};
  for (const Action& action : actions) {
    SCOPED_TRACE(action.name);
    testkit::MaintStation st;
    st.put_source("A1.ASC", "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n");
    st.put_source("B2.ASC", "\"E800.0\",\"Railway accident\"\r\n");
    st.put_source("C3.ASC", "\"V01.0\",\"Contact with or exposure to cholera\"\r\n");
    testkit::open_code_table(st);
    // As the utilities entry does: the full-text index closed, the table
    // kept; the load fills it.
    cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
    ASSERT_TRUE(data::keep_code_table(*st.app));
    st.keys("\r\r\r\r\r\r\rN\r");  // drive A, each file and its Continue, no other disk
    ICD92200(*st.app);
    ASSERT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, 3u);

    testkit::ChildProcess bert(
        {std::string(KX_BINARY_DIR) + "/tests/data/tools/data_station", st.data_dir, "BERT"});
    ASSERT_EQ(bert.reply().rfind("station ", 0), 0u);
    // An open of the other station's ("use" shared, "excl" exclusive); one
    // that gets in is closed again at once.
    auto open = [&](const std::string& how) {
      const std::string r = bert.ask(how + " ICD9");
      if (r == "ok") bert.ask("close");
      return r;
    };
    ASSERT_EQ(open("use"), "busy");

    // The other station tries at every key this one reads during the action.
    int got_in = 0;
    st.console.set_read_hook([&](ScriptedConsole&) { got_in += open("use") == "ok"; });
    st.keys(action.keys);
    try {
      ICD92300(*st.app);
    } catch (const ProgramEnd& e) {
      ADD_FAILURE() << "the action ended the program: " << e.message << "\n" << st.console.dump();
    }
    st.console.set_read_hook({});
    EXPECT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, action.left);
    EXPECT_EQ(got_in, 0);

    // Still in the utilities, the new table closed as the next action or a
    // load closes it: neither open gets in, and this station's own reopen
    // does.
    close_fulltext(*st.app);
    st.app->db.close_all();
    EXPECT_EQ(open("use"), "busy");
    EXPECT_EQ(open("excl"), "busy");
    // The refused station's box names this one: its open tag is held.
    ASSERT_GT(st.app->net.station(), 0);
    EXPECT_EQ(st.app->net.checku(st.data("ICD9.DBF")),
              std::string(1, static_cast<char>(st.app->net.station())));
    EXPECT_TRUE(data::OPEN_ICD9(*st.app, true));

    // The utilities left: the other station gets in.
    close_fulltext(*st.app);
    st.app->db.close_all();
    data::release_code_table(*st.app);
    EXPECT_EQ(open("use"), "ok");
    bert.send("quit");
    EXPECT_EQ(bert.wait(), 0);
  }
}

// The engine's side of it: a new table that cannot be renamed into place
// leaves the old one kept, one that is renamed takes the keep, and the kept
// table is never erased (a table created anew after it would not be kept).
TEST(KeptThroughReplace, AFailedRenameKeepsTheOldTableAndTheKeptTableIsNotErased) {
  testkit::TempDir dir;
  const std::string dbf = dir.file("ICD9.DBF");
  FaultyFileSystem ffs(posix_file_system());
  xbase::Engine db(ffs, system_clock()), other(posix_file_system(), system_clock());
  other.set_exclusive(false);
  const std::vector<xbase::FieldDef> fields = {{"CODE", 'C', 6, 0, 0}};
  ASSERT_TRUE(db.create_table(dbf, fields).is_ok());
  ASSERT_TRUE(db.keep_table(dbf).is_ok());
  const std::string before = testkit::read_file(dbf);

  ffs.fail_at(1, FaultyFileSystem::kRenames);
  EXPECT_FALSE(db.create_table(dbf, fields).is_ok());
  ffs.disarm();
  EXPECT_EQ(testkit::read_file(dbf), before);
  EXPECT_EQ(other.use(dbf).code(), Err::Busy);

  const Status erased = db.erase(dbf);
  EXPECT_EQ(erased.code(), Err::Busy) << erased.message();
  EXPECT_EQ(testkit::read_file(dbf), before);
  EXPECT_EQ(other.use(dbf).code(), Err::Busy);

  ASSERT_TRUE(db.create_table(dbf, fields).is_ok());
  EXPECT_EQ(other.use(dbf).code(), Err::Busy);
  EXPECT_TRUE(db.use(dbf).is_ok());
  db.close();
  db.release_table();
  EXPECT_TRUE(other.use(dbf).is_ok());
}

}  // namespace
}  // namespace kx::maint
