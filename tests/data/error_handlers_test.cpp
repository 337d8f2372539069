// The run-time error handlers: the row-0 line, the F_ERROR.LOG line, the
// retry prompts, and the routing of table-engine failures through the glue.
#include "ui/error_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "data/data_fixture.h"
#include "platform/console/keys.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx {
namespace {

using testkit::DataStation;

class ErrorHandlers : public ::testing::Test {
 protected:
  ui::ErrorSite site() { return ui::error_site(*st.app); }
  std::string log() { return testkit::read_file(st.work("F_ERROR.LOG")); }
  // Runs f, expecting the program to end; returns the ProgramEnd.
  template <class F>
  ProgramEnd ends(F&& f) {
    try {
      f();
    } catch (const ScriptOutOfKeys&) {
      ADD_FAILURE() << "script ran out of keys";
      return {};
    } catch (const ProgramEnd& e) {
      return e;
    }
    ADD_FAILURE() << "the program did not end";
    return {};
  }
  DataStation st;
};

TEST_F(ErrorHandlers, TypeMismatchWithOperandTwelveBeforeMyidExists) {
  ui::PRINT(st.app->ui, 0, 0, std::string(80, '#'));
  ui::show_cursor(st.app->ui, false);
  auto s = site();
  ProgramEnd end =
      ends([&] { ui::EXPR_ERROR(s, "ICD91100", 57, "type mismatch", "+", Value(12), Value("A")); });
  const std::string message = "Proc ICD91100 line 57, type mismatch 12";
  EXPECT_NE(end.status, 0);
  EXPECT_EQ(end.message, message);
  std::string row0 = st.console.row_text(0);
  EXPECT_EQ(row0.substr(0, message.size()), message);
  EXPECT_EQ(row0.substr(message.size()),
            std::string(80 - message.size(), '#'));  // rest of the row kept
  EXPECT_TRUE(st.console.video().cursor_visible);
  // The virtual clock starts at 2026-12-20 09:00:00; date format mm/dd/yy.
  EXPECT_EQ(log(), "12/20/26  09:00:00  " + message +
                       ", Select: 1, Alias: , User: Undefined, Record number          0\r\n");
}

TEST_F(ErrorHandlers, LogLineNamesUserAreaAliasAndRecordAndAppends) {
  st.app->vars.set("MYID", "ANNA");
  ui::set_date_format(st.app->ui, "dd.mm.yy");
  st.make_code_table(st.data("ICD9.DBF"),
                     {{"001.0", "1", "CHOLERA"}, {"001.1", "1", "CHOLERA ELTOR"}});
  ASSERT_TRUE(st.app->db.select(15));
  ASSERT_TRUE(st.app->db.use(st.data("ICD9.DBF")));
  ASSERT_TRUE(st.app->db.go_to(2));
  auto s = site();
  ProgramEnd end = ends([&] { ui::DB_ERROR(s, "ICD92300", 7, "lock required"); });
  EXPECT_EQ(end.message, "Proc ICD92300 line 7, lock required ");  // no operand: INFO and one blank
  EXPECT_FALSE(st.app->db.used());     // the fatal ending closed the tables
  st.app->vars.set("MYID", Value(3));  // not a string: "Undefined"
  ASSERT_TRUE(st.app->db.select(1));
  ends([&] { ui::MISC_ERROR(s, "", 0, "out of memory", "MEM"); });
  EXPECT_EQ(log(),
            "20.12.26  09:00:00  Proc ICD92300 line 7, lock required , Select: 15, Alias: ICD9, "
            "User: ANNA, "
            "Record number          2\r\n"
            "20.12.26  09:00:00  Proc <startup> line 0, out of memory , Select: 1, Alias: , User: "
            "Undefined, "
            "Record number          0\r\n");
}

// A station name with control characters cannot forge a log line; the
// detail of a failure (file and cause) is in the line.
TEST_F(ErrorHandlers, LogLineKeepsOneLineAndCarriesTheDetail) {
  st.app->vars.set("MYID", "EVE\r\n20.12.26  09:00:00  Proc X\t");
  ui::set_date_format(st.app->ui, "dd.mm.yy");
  auto s = site();
  ProgramEnd end = ends([&] {
    ui::engine_failure(s, Status(Err::NoSpace, "write error /tmp/x/data/CHGTABLE.DBF: No space"),
                       9);
  });
  EXPECT_EQ(end.message, "Proc <startup> line 9, disk full CHGTABLE.DBF: No space");
  EXPECT_EQ(log(),
            "20.12.26  09:00:00  Proc <startup> line 9, disk full CHGTABLE.DBF: No space"
            ", Select: 1, Alias: , User: EVE??20.12.26  09:00:00  Proc X?, "
            "Record number          0\r\n");
}

TEST_F(ErrorHandlers, OperandTexts) {
  struct Case {
    ui::Operand op;
    std::string text;
  };
  const Case cases[] = {{Value(true), "T"},
                        {Value(false), "F"},
                        {Value(-3.25), "-3.25"},
                        {Value("ICD9.DBF"), "ICD9.DBF"},
                        {Value(Date::from_ymd(2026, 1, 2)), ""},
                        {std::nullopt, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(ui::error_message({"P", 1, "info", c.op}), "Proc P line 1, info " + c.text);
}

TEST_F(ErrorHandlers, UnwritableLogStillShowsTheMessageAndEnds) {
  std::filesystem::create_directory(st.work("F_ERROR.LOG"));  // can be neither created nor opened
  auto s = site();
  ProgramEnd end =
      ends([&] { ui::UNDEF_ERRO(s, "ICD9X", 3, "undefined identifier", "", Value("MYID")); });
  EXPECT_EQ(end.message, "Proc ICD9X line 3, undefined identifier MYID");
  EXPECT_EQ(st.console.text_at(0, 0, 44), end.message);
  EXPECT_NE(end.status, 0);

  // Every open of the file refused by the file system: the same.
  std::filesystem::remove(st.work("F_ERROR.LOG"));
  st.faulty.fail_at(1, FaultyFileSystem::kOpens, true, Err::Access);
  end = ends([&] { ui::DB_ERROR(s, "X", 1, "write error"); });
  st.faulty.disarm();
  EXPECT_EQ(end.message, "Proc X line 1, write error ");
  EXPECT_FALSE(std::filesystem::exists(st.work("F_ERROR.LOG")));
}

TEST_F(ErrorHandlers, OpenErrorRetryPrompt) {
  auto s = site();
  // A refused shared USE: false at once, nothing shown or logged.
  st.app->db.set_neterr(true);
  ui::PRINT(st.app->ui, 0, 0, std::string(80, '.'));
  EXPECT_FALSE(ui::OPEN_ERROR(s, "OPENFILE", 9, "open error", "USE", Value("D:ICD9.DBF")));
  EXPECT_EQ(st.console.row_text(0), std::string(80, '.'));
  EXPECT_FALSE(std::filesystem::exists(st.work("F_ERROR.LOG")));

  // Any other open failure asks; other keys change nothing, lower-case y retries.
  st.app->db.set_neterr(false);
  st.console.push_keys({'x', keys::kEnter, keys::kEsc, 'y'});
  EXPECT_TRUE(ui::OPEN_ERROR(s, "OPENFILE", 9, "open error", "USE", Value("D:ICD9.DBF")));
  EXPECT_EQ(st.console.text_at(0, 0, 40), "Proc OPENFILE line 9, open error D:ICD9.");
  EXPECT_EQ(st.console.text_at(0, 65, 12), "Retry? (Y/N)");
  EXPECT_EQ(st.console.pending_keys(), 0u);
  st.console.push_keys({'N'});
  ProgramEnd end =
      ends([&] { ui::OPEN_ERROR(s, "OPENFILE", 9, "open error", "USE", Value("D:ICD9.DBF")); });
  EXPECT_EQ(end.message, "Proc OPENFILE line 9, open error D:ICD9.DBF");
  // One log line per shown error (the retry and the fatal one), not per prompt.
  std::string l = log();
  EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 2);
}

TEST_F(ErrorHandlers, PrintErrorAsksAndWritesNoLog) {
  auto s = site();
  st.console.push_keys({'q', 'n'});
  EXPECT_FALSE(ui::PRINT_ERRO(s, "ICD91100", 12));
  EXPECT_EQ(st.console.text_at(0, 0, 40), "Proc ICD91100 line 12, printer not ready");
  EXPECT_EQ(st.console.text_at(0, 65, 12), "Retry? (Y/N)");
  st.console.push_keys({'Y'});
  EXPECT_TRUE(ui::PRINT_ERRO(s, "ICD91100", 12));
  EXPECT_FALSE(std::filesystem::exists(st.work("F_ERROR.LOG")));
}

// A procedure of the program as the glue is used everywhere.
void inner_procedure(App& app, int& failing_line) {
  KX_PROC(app, "INNER");
  failing_line = __LINE__ + 1;
  KX_DB(app, app.db.go_top());  // no table in the area: "database required"
}

TEST_F(ErrorHandlers, EngineFailuresReachTheirHandlerWithProcedureAndLine) {
  App& app = *st.app;
  int line = 0;
  {
    KX_PROC(app, "OUTER");
    ProgramEnd end = ends([&] { inner_procedure(app, line); });
    EXPECT_EQ(end.message, "Proc INNER line " + std::to_string(line) + ", database required ");
    EXPECT_EQ(app.proc_name, "OUTER");  // the inner scope ended
  }
  EXPECT_EQ(app.proc_name, "");

  struct Case {
    Status st;
    ui::Handler handler;
    std::string info;
  };
  const Case cases[] = {
      {Status(Err::Invalid, "type mismatch: CODE + 1"), ui::Handler::Expr, "type mismatch"},
      {Status(Err::NotFound, "undefined identifier: XYZ"), ui::Handler::Undef,
       "undefined identifier"},
      {Status(Err::Corrupt, "index file corrupted: /tmp/x/ICD9.NTX: bad page"), ui::Handler::Db,
       "index file corrupted"},
      {Status(Err::Corrupt, "bytes do not make a table"), ui::Handler::Db, "corruption detected"},
      {Status(Err::NoSpace, "write /tmp/x/ICD9.DBF: No space left"), ui::Handler::Db, "disk full"},
      {Status(Err::Io, "read /tmp/x/ICD9.DBF: I/O error"), ui::Handler::Db, "read error"},
      // A text file that cannot be read into a table is no expression.
      {Status(Err::Invalid, "line too long: /tmp/x/ICD9.ASC: line 2 runs past 64 MB"),
       ui::Handler::Db, "line too long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::handler_for(c.st), c.handler) << c.st.message();
    EXPECT_EQ(ui::info_text(c.st), c.info) << c.st.message();
  }
  EXPECT_EQ(ui::undefined_name(Status(Err::NotFound, "undefined identifier: XYZ")), "XYZ");

  // A Result<T> gives its value.
  KX_PROC(app, "VALUES");
  EXPECT_EQ(KX_DB(app, Result<int>(7)), 7);
}

TEST_F(ErrorHandlers, MissingIndexAtOpenAsksToRetryNamingTheIndex) {
  App& app = *st.app;
  st.make_code_table(st.data("ICD9.DBF"), {{"001.0", "1", "CHOLERA"}});
  KX_PROC(app, "OPENER");
  st.console.push_keys({'n'});
  ProgramEnd end = ends(
      [&] { (void)KX_USE(app, "D:ICD9", app.db.use(st.data("ICD9.DBF"), {st.data("ICD9.NTX")})); });
  EXPECT_EQ(end.message.rfind("Proc OPENER line ", 0), 0u) << end.message;
  EXPECT_NE(end.message.find(", open error ICD9.NTX"), std::string::npos) << end.message;
}

}  // namespace
}  // namespace kx
