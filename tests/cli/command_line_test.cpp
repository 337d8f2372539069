// The command line as a whole: JSON read back by another parser, usage
// errors, a directory never set up, the program's own entry, and look-ups
// while another station works on the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "app/app.h"
#include "cli/cli_fixture.h"
#include "data/code_table.h"
#include "platform/console/scripted_console.h"
#include "platform/fs/file_system.h"
#include "testkit/temp_dir.h"

namespace kx::clitest {
namespace {

// Runs a shell command line; its standard output and exit status.
std::pair<std::string, int> shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// The JSON of `json_file` read by python3's json module and printed back
// as CODE<TAB>DESCRIPTION lines; a line "MISMATCH" where "lines" joined by
// one blank is not "description".
std::string python_lines(const std::string& json_file) {
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "assert isinstance(d,list)\n"
      "for e in d:\n"
      "  assert set(e)=={'code','description','lines'}, e\n"
      "  if ' '.join(e['lines'])!=e['description']: print('MISMATCH')\n"
      "  sys.stdout.buffer.write((e['code']+'\\t'+e['description']+'\\n').encode('utf-8'))\n";
  testkit::TempDir tmp;
  testkit::write_file(tmp.file("read.py"), script);
  auto [out, status] = shell("python3 " + tmp.file("read.py") + " " + json_file);
  if (status != 0) return "python3 failed with status " + std::to_string(status);
  return out;
}

TEST(CommandLineTest, JsonIsReadBackByAnotherParserAsTheSameList) {
  Install inst;
  const std::vector<std::vector<std::string>> commands = {{"find", "HODGKIN'S"},
                                                          {"find", "FRACTURE", "CLOSED", "HUMERUS"},
                                                          {"code", "386"},
                                                          {"code", "E8"},
                                                          {"find", "QWERTYZ"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[1]);
    Outcome text = inst.run(args);
    std::vector<std::string> json_args = args;
    json_args.insert(json_args.begin() + 1, "--json");
    Outcome json = inst.run(json_args);
    EXPECT_EQ(json.status, text.status);
    EXPECT_EQ(json.err, "");
    testkit::write_file(inst.file("out.json"), json.out);
    EXPECT_EQ(python_lines(inst.file("out.json")), text.out);
  }
  // Nothing matched: an empty array, still valid JSON.
  EXPECT_EQ(inst.run({"find", "--json", "QWERTYZ"}).out, "[]\n");
}

TEST(CommandLineTest, UsageErrorsExitTwoWithAMessage) {
  Install inst;
  const std::vector<std::vector<std::string>> bad = {
      {"find"},        {"find", "A", "B", "C", "D"}, {"code"}, {"frobnicate"},
      {"find", "   "}, {"code", "250", "251"},       {"--dir"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome r = inst.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

TEST(CommandLineTest, ADirectoryNeverSetUpIsNamedAndExitsTwo) {
  testkit::TempDir empty;
  Install inst;
  for (const std::string& dir : {empty.path(), empty.path() + "/missing"}) {
    Outcome r = inst.run({"--dir", dir, "code", "250"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(dir), std::string::npos) << r.err;
  }
  // Set up but without a code table.
  Install bare(/*with_table=*/false);
  Outcome r = bare.run({"find", "FRACTURE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ICD9.DBF"), std::string::npos) << r.err;
}

TEST(CommandLineTest, DirRunsInAnotherDirectory) {
  Install inst;
  Install caller(/*with_table=*/false);
  Outcome r = caller.run({"--dir", inst.dir(), "code", "V91.0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 7), "V91.00\t");
}

// Another station of the practice, in this process, with the code table
// open as start-up opens it.
struct OtherStation {
  OtherStation(Install& inst, bool networked) : env({}, &inst.env()) {
    env.set("KORVALEX_STATION", "DESK2");
    app = std::make_unique<App>(console, posix_file_system(), env, inst.dir());
    app->vars.set("MMDDSK", Value("C"));
    app->vars.set("NETWORKED", Value(networked));
    app->db.set_deleted(true);
    app->db.set_exclusive(false);  // start-up's default open mode
    if (!data::OPEN_ICD9(*app, !networked)) throw std::runtime_error("OPEN_ICD9 gave up");
  }
  ~OtherStation() { app->db.close_all(); }
  MapEnvironment env;
  ScriptedConsole console;
  std::unique_ptr<App> app;
};

TEST(CommandLineTest, FindAndCodeRunWhileAnotherStationHasTheTableOpen) {
  Install inst(/*with_table=*/true, /*multi_user=*/true);
  const Outcome alone = inst.run({"find", "FRACTURE", "NECK"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  OtherStation desk(inst, /*networked=*/true);
  Outcome r = inst.run({"find", "FRACTURE", "NECK"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, alone.out);
  r = inst.run({"code", "250.0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
}

TEST(CommandLineTest, ASingleUserStationHoldingTheTableIsNamed) {
  Install inst(/*with_table=*/true, /*multi_user=*/false);
  OtherStation desk(inst, /*networked=*/false);
  Outcome r = inst.run({"find", "FRACTURE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("DESK2"), std::string::npos) << r.err;
}

TEST(CommandLineTest, TheProgramDispatchesHelpVersionAndCommands) {
  const std::string bin = std::string(KX_BINARY_DIR) + "/korvalex";
  auto [help, help_status] = shell(bin + " --help");
  EXPECT_EQ(help_status, 0);
  for (const char* command : {"find", "code", "check", "load", "reindex", "convert-cms"})
    EXPECT_NE(help.find(command), std::string::npos) << help;
  auto [version, version_status] = shell(bin + " --version");
  EXPECT_EQ(version_status, 0);
  EXPECT_EQ(version, "KORVALEX - Version 1.03\n");
  Install inst;
  auto [out, status] =
      shell("cd " + inst.dir() + " && KORVALEX_NETWORK=0 " + bin + " code V91.0 2>/dev/null");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.substr(0, 7), "V91.00\t");
  auto [none, none_status] = shell("cd " + inst.dir() + " && " + bin + " find QWERTYZ");
  EXPECT_EQ(none_status, 1);
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace kx::clitest
