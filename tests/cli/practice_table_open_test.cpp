// A command's open of a table this system cannot use or this user may not
// change: the command that needs it fails with the file and why, before
// anything is changed, and the commands that need no more still work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cli/cli_fixture.h"
#include "cli/station.h"
#include "platform/core/program_end.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"
#include "testkit/temp_dir.h"
#include "testkit/unprivileged.h"

namespace kx::clitest {
namespace {

void make_practice_table(const std::string& path) {
  xbase::Engine db(posix_file_system(), system_clock());
  db.set_exclusive(true);
  ASSERT_TRUE(db.create_table(path, {{"CHG_TABLE", 'C', 2, 0, 0},
                                     {"CHG_CODE", 'C', 8, 0, 0},
                                     {"CHG_DESC", 'C', 40, 0, 0},
                                     {"LUPDATE", 'D', 8, 0, 0}}));
  ASSERT_TRUE(db.select(1));
  ASSERT_TRUE(db.use(path));
  ASSERT_TRUE(db.append_blank());
  ASSERT_TRUE(db.replace("CHG_TABLE", Value("99")));
  ASSERT_TRUE(db.replace("CHG_DESC", Value("ICD-9-CM DIAGNOSTIC CODES")));
  db.close_all();
}

TEST(PracticeTableOpen, UnusableTableFailsOnlyTheCommandThatNeedsIt) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& path);
    std::string message;
  } cases[] = {
      {"a version byte no dBASE tool writes",
       [](const std::string& path) {
         std::string b = testkit::read_file(path);
         b[0] = '\x07';
         testkit::write_file(path, b);
       },
       "CHGTABLE.DBF: not a dBASE table (first byte 7); no transfers"},
      {"a file this user may not read", [](const std::string& path) { ::chmod(path.c_str(), 0); },
       "CHGTABLE.DBF: cannot be read; let this user read it; no transfers"},
      {"a file this user may only read",
       [](const std::string& path) { ::chmod(path.c_str(), 0444); },
       "CHGTABLE.DBF: cannot be written; no transfers"},
  };
  Install inst;
  // The installation is this test's (root's): the unprivileged user may
  // use it as a whole.
  for (const auto& e : std::filesystem::recursive_directory_iterator(inst.dir()))
    ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  ::chmod(inst.dir().c_str(), 0777);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_practice_table(inst.file("CHGTABLE.DBF"));
    ::chmod(inst.file("CHGTABLE.DBF").c_str(), 0666);
    c.spoil(inst.file("CHGTABLE.DBF"));
    const std::string before = testkit::read_file(inst.file("CHGTABLE.DBF"));
    const std::string report = testkit::run_unprivileged([&] {
      std::string out;
      try {
        cli::Station st(posix_file_system(), inst.env(), inst.dir());
        if (auto e = st.configure()) return "configure: " + e->message;
        auto e = st.open_exclusively(true);
        out += e ? std::to_string(e->status) + " " + e->message : std::string("opened");
        out += "\n";
        st.close();
        // What needs no transfer goes on: the code table alone.
        e = st.open_exclusively(false);
        out += e ? e->message : std::string("code table kept");
        st.close();
      } catch (const ProgramEnd& end) {
        out += "ended: " + end.message;
      }
      return out;
    });
    EXPECT_EQ(report, "4 " + c.message + "\ncode table kept");
    ::chmod(inst.file("CHGTABLE.DBF").c_str(), 0666);
    EXPECT_EQ(testkit::read_file(inst.file("CHGTABLE.DBF")), before);
    std::filesystem::remove(inst.file("CHGTABLE.DBF"));
  }
}

// A code table this user may only read cannot be kept for a command that
// changes it: the command fails with the file and why, nothing changed,
// and the searches still run.
TEST(PracticeTableOpen, CodeTableThisUserMayOnlyReadFailsTheCommandsThatChangeIt) {
  Install inst;
  for (const auto& e : std::filesystem::recursive_directory_iterator(inst.dir()))
    ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  ::chmod(inst.dir().c_str(), 0777);
  ::chmod(inst.file("ICD9.DBF").c_str(), 0444);
  const std::string table = testkit::read_file(inst.file("ICD9.DBF"));
  const std::string index = testkit::read_file(inst.file("ICD9.NTX"));
  const std::string report = testkit::run_unprivileged([&] {
    const Outcome reindex = inst.run({"reindex"});
    const Outcome code = inst.run({"code", "250.0"});
    return std::to_string(reindex.status) + " " + reindex.err + std::to_string(code.status);
  });
  EXPECT_EQ(report,
            "2 korvalex: ICD9.DBF: cannot be written (this user may only read it); the command "
            "changes it\n0");
  EXPECT_EQ(testkit::read_file(inst.file("ICD9.DBF")), table);
  EXPECT_EQ(testkit::read_file(inst.file("ICD9.NTX")), index);
}

}  // namespace
}  // namespace kx::clitest
