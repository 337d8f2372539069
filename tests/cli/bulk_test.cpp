// load, reindex and convert-cms over the real data.
#include <gtest/gtest.h>

#include <memory>

#include "app/app.h"
#include "cli/cli_fixture.h"
#include "data/code_table.h"
#include "platform/console/scripted_console.h"
#include "platform/fs/file_system.h"
#include "testkit/temp_dir.h"

namespace kx::clitest {
namespace {

// The names serve twice: as the output expected of convert-cms and, in this order, as the
// arguments of load.
const char* const kFiles[] = {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC"};

// ICD9.DBF with its last-update date (bytes 1-3) blanked out.
std::string table_bytes(const Install& inst) {
  std::string b = testkit::read_file(inst.file("ICD9.DBF"));
  // With the date zeroed, tables written on different days compare equal. The size test keeps the
  // three writes inside a string that is too short.
  if (b.size() > 4) b[1] = b[2] = b[3] = 0;
  return b;
}

size_t lines(const std::string& s) {
  // Counts line ends, so a last line without one is not counted.
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST(CliConvertCmsTest, WritesTheFourDistributionFilesByteForByte) {
  testkit::TempDir out;
  Install inst(/*with_table=*/false);
  Outcome r = inst.run({"convert-cms", cms_list_path(), out.path() + "/disk"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : kFiles) {
    SCOPED_TRACE(f);
    EXPECT_EQ(testkit::read_file(out.path() + "/disk/" + f),
              testkit::read_file(distribution_dir() + "/" + f));
  }
  EXPECT_NE(r.out.find("14567 codes"), std::string::npos) << r.out;
}

TEST(CliConvertCmsTest, RefusesWhatIsNotTheList) {
  testkit::TempDir out;
  Install inst(/*with_table=*/false);
  testkit::write_file(out.file("bad.txt"), "0010  Cholera\r\nnot a code line\r\n");
  const std::pair<std::string, const char*> cases[] = {
      {distribution_dir() + "/ICD9A91.ASC", "not a CMS"},
      {out.file("bad.txt"), "line 2"},
      {out.file("missing.txt"), "cannot be read"}};
  for (const auto& [list, says] : cases) {
    SCOPED_TRACE(list);
    Outcome r = inst.run({"convert-cms", list, out.path() + "/disk"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    // Whatever the reason for the refusal, the first output file must not have been created.
    EXPECT_FALSE(posix_file_system().exists(out.path() + "/disk/ICD9A91.ASC"));
  }
}

TEST(CliLoadTest, TheCmsListLoadsAsTheFourFilesConvertedFromIt) {
  testkit::TempDir disk;
  Install from_list(/*with_table=*/false);
  Outcome r = from_list.run({"load", cms_list_path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("14567 codes"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("loading"), std::string::npos) << r.err;
  EXPECT_FALSE(posix_file_system().exists(from_list.file("CMSLOAD.ASC")));

  Install from_files(/*with_table=*/false);
  ASSERT_EQ(from_files.run({"convert-cms", cms_list_path(), disk.path()}).status, 0);
  std::vector<std::string> args{"load"};
  for (const char* f : kFiles) args.push_back(disk.path() + "/" + f);
  r = from_files.run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), 5u) << r.out;

  const std::string loaded = table_bytes(from_list);
  // The parts are a 32-byte header, three 32-byte field descriptors, one byte that ends them,
  // 20804 records of 75 bytes and the end byte: 129 + 1560300 + 1 = 1560430. There are more
  // records than the 14567 codes because a code may take several lines.
  EXPECT_EQ(loaded.size(), 32u + 3 * 32 + 1 + 20804u * 75 + 1);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two tables of 1.5 MB.
  EXPECT_TRUE(loaded == table_bytes(from_files));
  // The same records the distribution files give the search tests' table.
  Install master;
  EXPECT_TRUE(loaded == table_bytes(master));

  // Both indexes serve the search at once.
  Outcome found = from_list.run({"find", "CHOLERA"});
  EXPECT_EQ(found.status, 0) << found.err;
  // Six characters are the code and the tab after it, so this pins the first hit before the whole
  // output is compared.
  EXPECT_EQ(found.out.substr(0, 6), "001.0\t");
  EXPECT_EQ(found.out, master.run({"find", "CHOLERA"}).out);
}

// Another station of the practice, in this process, with the code table
// open as start-up opens it.
struct Desk {
  explicit Desk(Install& inst) : env({}, &inst.env()) {
    env.set("KORVALEX_STATION", "DESK2");
    app = std::make_unique<App>(console, posix_file_system(), env, inst.dir());
    app->vars.set("MMDDSK", Value("C"));
    app->vars.set("NETWORKED", Value(true));
    app->db.set_deleted(true);
    // Shared mode has to be set before OPEN_ICD9, since the open below is what makes this desk a
    // holder of the table.
    app->db.set_exclusive(false);
    // Throwing ends the test here; otherwise it would go on with no other station on the table.
    // The destructor does not run after a throw from the constructor, but the members already
    // built are destroyed.
    if (!data::OPEN_ICD9(*app, false)) throw std::runtime_error("OPEN_ICD9 gave up");
  }
  ~Desk() { app->db.close_all(); }
  // Members are destroyed in reverse order, so app goes before the console and the environment it
  // was built with.
  MapEnvironment env;
  ScriptedConsole console;
  std::unique_ptr<App> app;
};

TEST(CliLoadTest, WaitsForNobodyAndChangesNothingWhenAnotherStationHasTheTable) {
  Install inst(/*with_table=*/true, /*multi_user=*/true);
  const std::string before = testkit::read_file(inst.file("ICD9.DBF"));
  // Declared outside the loop, the desk holds the table during both commands. The bytes to compare
  // with were read before it opened.
  Desk desk(inst);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"load", distribution_dir() + "/ICD9D91.ASC"},
        std::vector<std::string>{"reindex"}}) {
    SCOPED_TRACE(args[0]);
    Outcome r = inst.run(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("DESK2"), std::string::npos) << r.err;
    EXPECT_EQ(testkit::read_file(inst.file("ICD9.DBF")), before);
  }
}

TEST(CliLoadTest, AFileThatCannotBeLoadedChangesNothing) {
  Install inst;
  testkit::TempDir disk;
  testkit::write_file(disk.file("LIST.TXT"), "0010  Cholera due to vibrio cholerae\r\n001  x\r\n");
  const std::string before = testkit::read_file(inst.file("ICD9.DBF"));
  for (const std::string& file : {disk.file("LIST.TXT"), disk.file("MISSING.ASC")}) {
    SCOPED_TRACE(file);
    // The good file comes first and the bad one second. Had the load begun writing before it
    // looked at both, the table would differ from the bytes read above.
    Outcome r = inst.run({"load", distribution_dir() + "/ICD9D91.ASC", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_EQ(testkit::read_file(inst.file("ICD9.DBF")), before);
  }
}

TEST(CliReindexTest, BuildsBothIndexesAgainFromTheTable) {
  Install inst;
  const std::string ntx = testkit::read_file(inst.file("ICD9.NTX"));
  const std::string ia = testkit::read_file(inst.file("ICD9.IA"));
  // A full-text index of another table: every search would go wrong.
  std::string wrong = ia;
  // An exclusive or with a nonzero value always changes the byte, whatever it was. Offset 512 is
  // where the first entry starts, and the file keeps its length.
  wrong[512] = static_cast<char>(wrong[512] ^ 0x11);
  testkit::write_file(inst.file("ICD9.IA"), wrong);
  Outcome r = inst.run({"reindex"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The index build's bar, followed as it fills: plain lines at each tenth.
  EXPECT_NE(r.err.find("building ICD9.NTX: 50%\n"), std::string::npos) << r.err;
  // The full-text index must come back byte for byte, while for the NTX the size is compared and a
  // code lookup is tried.
  EXPECT_TRUE(testkit::read_file(inst.file("ICD9.IA")) == ia);
  EXPECT_EQ(testkit::read_file(inst.file("ICD9.NTX")).size(), ntx.size());
  EXPECT_EQ(inst.run({"code", "V91.0"}).status, 0);
}

}  // namespace
}  // namespace kx::clitest
