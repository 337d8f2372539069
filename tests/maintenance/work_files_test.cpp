// Work files in the shared data directory: a link planted under any name a
// rebuild, the pack, the copy or the load ever wrote through leaves its
// target as it was; files replaced by a rename keep their mode; work files
// of a run that died go at the next exclusive open.
#include "data/work_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/load_convert.h"
#include "maintenance/maint_fixture.h"
#include "maintenance/reindex_option.h"
#include "platform/console/keys.h"
#include "platform/core/program_end.h"
#include "platform/net/file_copy.h"
#include "platform/xbase/file_util.h"

namespace kx::maint {
namespace {

namespace fs = std::filesystem;

// The names the program writes through and then renames or erases; a link
// under TEMP1.DBF or TEMPPACK.DBF is refused instead (LinkedWorkTables).
const char* const kWorkNames[] = {".ICD9.NTX.kxtmp", ".ICD9.IA.kxtmp",   ".TEMPPACK.DBF.kxtmp",
                                  "~ICD9.$$$",       ".TEMP1.DBF.kxtmp", ".ICD9.DBF.kxtmp"};

const std::string kSmall =
    "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n"
    "\"005.2\",\"Food poisoning due to Clostridium perfringens (C.\r\n"
    "welchii)\"\r\n"
    "\"E800.0\",\"Railway accident\"\r\n";

// Closes the code table and its full-text index.
void close_code_table(App& app) {
  cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
  app.db.close_all();
}

class WorkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    victim = st.tmp.path() + "/victim.txt";
    testkit::write_file(victim, kVictim);
    plant();
  }
  // A link to the victim under every work name (again where one went).
  void plant() {
    for (const char* n : kWorkNames)
      if (!fs::is_symlink(st.data(n))) fs::create_symlink(victim, st.data(n));
  }
  // Closes the code table and its full-text index.
  void close_code_table(App& app) {
    cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
    app.db.close_all();
  }

  // The link target is untouched and every name still a link (or gone),
  // and the code table's files are plain files.
  void expect_nothing_redirected(const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(testkit::read_file(victim), kVictim);
    for (const char* n : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"})
      EXPECT_FALSE(fs::is_symlink(st.data(n))) << n;
  }
  void run_every_operation();
  const std::string kVictim = "nothing of the code table belongs here\n";
  testkit::MaintStation st;
  std::string victim;
};

TEST_F(WorkFiles, LinksUnderWorkFileNamesRedirectNothing) {
  try {
    run_every_operation();
  } catch (const ProgramEnd& e) {
    ADD_FAILURE() << "the program ended: " << e.message << "\n" << st.console.dump();
  }
}

void WorkFiles::run_every_operation() {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  expect_nothing_redirected("open");
  plant();               // the exclusive open took away the ones of the code table
  st.keys("\r\r\rN\r");  // drive A, the file, Continue, no other disk
  ICD92200(*st.app);
  expect_nothing_redirected("load");
  plant();
  EXPECT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, 4u);
  st.console.push_keys({keys::kEnter});
  kx::maintenance::ICD92100(*st.app);
  expect_nothing_redirected("reindex");
  plant();
  App& app = *st.app;
  ASSERT_TRUE(app.db.go_top());
  ASSERT_TRUE(app.db.delete_record());
  ASSERT_TRUE(app.db.commit());
  ICD92310(*st.app);
  expect_nothing_redirected("pack");
  plant();
  EXPECT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, 3u);
  app.db.close_all();  // the pack closed the full-text index already
  const std::string copy_target = st.data("ICD9.DBF");
  fs::copy_file(copy_target, st.tmp.path() + "/ICD9.COPY");
  ASSERT_TRUE(net::copy_file_atomic(app.fs, st.tmp.path() + "/ICD9.COPY", copy_target).is_ok());
  expect_nothing_redirected("copy");
  plant();
  ASSERT_TRUE(data::OPEN_ICD9(app, true));  // builds both indexes again
  expect_nothing_redirected("rebuild");
  EXPECT_EQ(testkit::check_indexes(st), "");
}

// A link under the name of a work table the layout fixes: the operation is
// refused with the message in the box and in F_ERROR.LOG, and the link, its
// target and the code table stay as they were.
TEST(LinkedWorkTables, AreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    const char* step;
    std::function<void(App&)> run;
  };
  const std::vector<Case> cases = {
      {"TEMP1.DBF", "ICD92200", [](App& app) { ICD92200(app); }},
      {"TEMP1.DBF", "a file's load",
       [](App& app) { EXPECT_EQ(convert_distribution_file(app, "A:SMALL.ASC"), -1); }},
      {"TEMPPACK.DBF", "ICD92310", [](App& app) { ICD92310(app); }},
  };
  const std::string kVictim = "nothing of the code table belongs here\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.step);
    testkit::MaintStation st;
    st.put_source("SMALL.ASC", kSmall);
    testkit::open_code_table(st);
    App& app = *st.app;
    st.keys("\r\r\rN\r");  // the codes to work on loaded first
    ICD92200(app);
    ASSERT_TRUE(app.db.go_top());
    ASSERT_TRUE(app.db.delete_record());  // something for the pack to remove
    ASSERT_TRUE(app.db.commit());
    const std::string table = testkit::read_file(st.data("ICD9.DBF"));
    const std::string victim = st.tmp.path() + "/victim.txt";
    testkit::write_file(victim, kVictim);
    fs::create_symlink(victim, st.data(c.name));
    std::string seen;
    st.console.set_read_hook([&](ScriptedConsole& con) { seen += con.dump(); });
    st.keys("\r\r\rN\r");  // for the box, and the load's prompts if it went on
    try {
      c.run(app);
    } catch (const ProgramEnd& e) {
      ADD_FAILURE() << "the program ended: " << e.message;
    }
    st.console.set_read_hook({});
    const std::string message = std::string(c.name) + " is a symbolic link: it will not be used";
    EXPECT_NE(seen.find(message), std::string::npos) << seen;
    EXPECT_NE(testkit::read_file(st.work("F_ERROR.LOG")).find(message), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(st.data(c.name)));
    EXPECT_EQ(testkit::read_file(victim), kVictim);
    EXPECT_EQ(testkit::read_file(st.data("ICD9.DBF")), table);
  }
}

// The load's opens of its work table never follow a link (one planted
// between its creation and its open), where the usual open does.
TEST(LinkedWorkTables, TheWorkTableOpenNeverFollowsALink) {
  testkit::MaintStation st;
  testkit::open_code_table(st);
  App& app = *st.app;
  close_code_table(app);
  const std::string victim = st.tmp.path() + "/victim.dbf";
  fs::copy_file(st.data("ICD9.DBF"), victim);
  fs::create_symlink(victim, st.data("TEMP1.DBF"));
  const Status refused = app.db.use_work_table(st.data("TEMP1.DBF"));
  EXPECT_EQ(refused.code(), Err::Invalid) << refused.message();
  EXPECT_TRUE(app.db.use(st.data("TEMP1.DBF")).is_ok());  // a valid table behind the link
  app.db.close_all();
}

TEST(WorkFileNames, EachIsNewAndNeverFollowsALink) {
  testkit::TempDir tmp;
  const std::string target = tmp.path() + "/ICD9.NTX";
  const std::string a = xbase::temp_sibling(target);
  const std::string b = xbase::temp_sibling(target);
  EXPECT_NE(a, b);
  EXPECT_TRUE(xbase::is_temp_of(xbase::base_name(a), "ICD9.NTX")) << a;
  EXPECT_TRUE(xbase::is_temp_of(".icd9.ntx.kxtmp", "ICD9.NTX"));
  EXPECT_FALSE(xbase::is_temp_of(".ICD9.NTX.kxtmp", "ICD9.IA"));
  EXPECT_FALSE(xbase::is_temp_of("ICD9.NTX", "ICD9.NTX"));
  EXPECT_FALSE(xbase::is_temp_of(".abc.CHGTABLE.NTX.kxtmp", "ICD9.NTX"));
  EXPECT_FALSE(xbase::is_temp_of(".abc.XICD9.NTX.kxtmp", "ICD9.NTX"));
  // A link under the name: the exclusive create refuses it.
  const std::string victim = tmp.path() + "/victim";
  testkit::write_file(victim, "x");
  fs::create_symlink(victim, tmp.path() + "/link");
  EXPECT_FALSE(posix_file_system().open(tmp.path() + "/link", OpenMode::CreateNew).is_ok());
  auto no_link = posix_file_system().open(tmp.path() + "/link", OpenMode::ReadWriteNoLink);
  ASSERT_FALSE(no_link);
  EXPECT_EQ(no_link.status().code(), Err::Invalid);
  EXPECT_NE(no_link.status().message().find("symbolic link"), std::string::npos);
  EXPECT_EQ(testkit::read_file(victim), "x");
}

TEST(WorkFileModes, ARenamedFileKeepsTheModeOfTheOneItReplaces) {
  testkit::MaintStation st;
  testkit::open_code_table(st);
  close_code_table(*st.app);
  ASSERT_EQ(::chmod(st.data("ICD9.IA").c_str(), 0640), 0);
  testkit::open_code_table(st);
  st.console.push_keys({keys::kEnter});
  kx::maintenance::ICD92100(*st.app);  // the full-text index replaced by a rename
  close_code_table(*st.app);
  ASSERT_TRUE(net::copy_file_atomic(st.app->fs, st.data("ICD9.DBF"), st.data("ICD9.CPY")).is_ok());
  ASSERT_EQ(::chmod(st.data("ICD9.CPY").c_str(), 0600), 0);
  ASSERT_TRUE(net::copy_file_atomic(st.app->fs, st.data("ICD9.DBF"), st.data("ICD9.CPY")).is_ok());
  auto mode = [&](const char* n) {
    struct stat sb;
    EXPECT_EQ(::stat(st.data(n).c_str(), &sb), 0);
    return sb.st_mode & 0777;
  };
  EXPECT_EQ(mode("ICD9.IA"), 0640u);
  EXPECT_EQ(mode("ICD9.CPY"), 0600u);
}

TEST(DeadWorkFiles, GoAtTheNextExclusiveOpenOnly) {
  // What a pack, a rebuild or a load killed midway leaves behind; a work
  // file of the practice table belongs to a run that may still be going.
  const std::vector<std::string> dead = {".TEMPPACK.DBF.kxtmp", ".0a1b2c3d4e5f.TEMPPACK.DBF.kxtmp",
                                         ".zz9.ICD9.NTX.kxtmp", ".ICD9.IA.kxtmp",
                                         ".q.TEMP1.DBF.kxtmp"};
  const std::string live = ".abc.CHGTABLE.NTX.kxtmp";
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    testkit::MaintStation st;
    testkit::open_code_table(st);
    close_code_table(*st.app);
    // Both directories listed, long after their last change, before the
    // files of the dead run come.
    for (const std::string& dir : {st.data_dir, st.work_dir})
      fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(data::remove_dead_work_files(*st.app), 0);
    for (const auto& n : dead) testkit::write_file(st.data(n), std::string(4096, 'x'));
    testkit::write_file(st.data(live), "y");
    // The structure table of a killed build is in the current directory.
    const std::string structure = st.work(".k7.TEMP.DBF.kxtmp");
    testkit::write_file(structure, "z");
    ASSERT_TRUE(data::OPEN_ICD9(*st.app, exclusive));
    for (const auto& n : dead) EXPECT_EQ(fs::exists(st.data(n)), !exclusive) << n;
    EXPECT_EQ(fs::exists(structure), !exclusive);
    EXPECT_TRUE(fs::exists(st.data(live)));
  }
}

}  // namespace
}  // namespace kx::maint
