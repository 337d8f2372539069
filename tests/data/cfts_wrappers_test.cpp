// The application's wrappers: the index build over the current work area
// and the fatal line of CFTS_ERR.
#include "data/cfts_wrappers.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/core/program_end.h"
#include "testkit/temp_dir.h"

namespace kx::cfts::test {
namespace {

struct Row {
  const char* code;
  const char* r_no;
  const char* desc;
  bool deleted;
};

// Gives each test its own directory, scripted console and application. The member order matters:
// app is built from console, env and dir, and ia from dir, so those must be declared first.
class Wrappers : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  ScriptedConsole console;
  MapEnvironment env;
  App app{console, posix_file_system(), env, dir.path()};
  std::string ia = dir.file("ICD9.IA");

  void SetUp() override { app.vars.set("NETWORKED", Value(false)); }

  // ICD9.DBF in area 15 with ICD9.NTX (CODE+R_NO) controlling.
  void make_table(const std::vector<Row>& rows) {
    std::string dbf = dir.file("ICD9.DBF");
    ASSERT_TRUE(app.db.create_table(dbf, {{"CODE", 'C', 6}, {"R_NO", 'C', 1}, {"DESC", 'C', 67}}));
    // The area is selected before the table is opened in it, and the index is created last, so
    // that it covers the appended rows and stays controlling as order 1.
    ASSERT_TRUE(app.db.select(15));
    ASSERT_TRUE(app.db.use(dbf));
    for (const Row& r : rows) {
      ASSERT_TRUE(app.db.append_blank());
      ASSERT_TRUE(app.db.replace("CODE", Value(r.code)));
      ASSERT_TRUE(app.db.replace("R_NO", Value(r.r_no)));
      ASSERT_TRUE(app.db.replace("DESC", Value(r.desc)));
      if (r.deleted) {
        ASSERT_TRUE(app.db.delete_record());
      }
    }
    ASSERT_TRUE(app.db.index_on("CODE+R_NO", dir.file("ICD9.NTX")));
  }

  // Sets the search key on handle h, then collects record numbers until CFTS_NEXT returns 0, which
  // marks the end and so can't be a record. The handle keeps the search state between calls.
  std::vector<int32_t> candidates(int h, const std::string& key) {
    CFTS_SET(app, h, key);
    std::vector<int32_t> out;
    for (int32_t r; (r = CFTS_NEXT(app, h)) != 0;) out.push_back(r);
    return out;
  }

  // Runs f, which must end the program; returns the line it ended with.
  template <class F>
  std::string ends_with(F f) {
    // Only ProgramEnd is caught. Its status must be nonzero, and an f that simply returns is
    // recorded as a failure, so a wrapper that carries on cannot pass unnoticed.
    try {
      f();
    } catch (const ProgramEnd& end) {
      EXPECT_NE(end.status, 0);
      return end.message;
    }
    ADD_FAILURE() << "the program did not end";
    return "";
  }
};

// The codes are out of order on purpose: by CODE+R_NO the records run 2, 3, 5, 4, 6, 1, so record
// numbers and index order cannot be confused. Records 3 and 6 are deleted.
const std::vector<Row> kRows = {
    {"003.0", "1", "Salmonella gastroenteritis", false},
    {"001.0", "1", "Cholera due to vibrio cholerae", false},
    {"001.1", "1", "Cholera due to vibrio cholerae el tor", true},
    {"002.0", "1", "Typhoid fever", false},
    {"001.9", "1", "Cholera, unspecified", false},
    {"002.1", "1", "Paratyphoid fever A", true},
};

TEST_F(Wrappers, IndexCoversEveryRecordAndRestoresTheArea) {
  make_table(kRows);
  app.db.set_deleted(true);
  // Hidden deleted records, record 4 and order 1 form the state the build has to put back,
  // although it must itself visit every record, including the hidden ones.
  ASSERT_TRUE(app.db.go_to(4));
  int h = CFTS_INDEX(app, ia, 20);
  EXPECT_EQ(h, 0);
  // The build leaves the bit-sliced side file beside the index.
  const size_t slash = ia.find_last_of('/');
  // The side file's name is the index name with a dot in front and a suffix behind, so ICD9.IA
  // gives .ICD9.IA.kxslices in the same directory.
  EXPECT_TRUE(app.fs.exists(ia.substr(0, slash + 1) + "." + ia.substr(slash + 1) + ".kxslices"));
  EXPECT_TRUE(app.db.deleted_hidden());
  EXPECT_EQ(app.db.recno(), 4u);
  EXPECT_EQ(app.db.order(), 1);
  HandleInfo hi = app.fts.info(h);
  EXPECT_FALSE(hi.shared);  // single station: exclusive, 20 KB
  // 20 KB is 20480 bytes, or 1280 units of 16 bytes; the 1 KB buffer of the network case below
  // gives 64 by the same sum.
  EXPECT_EQ(hi.capacity, 1280u);
  EXPECT_EQ(CFTS_RECN(app, h), 6);  // deleted records have their entries
  EXPECT_EQ(candidates(h, "cholera"), (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(candidates(h, "fever"), (std::vector<int32_t>{4, 6}));
  // The text holds the word in lower case and the key is in capitals, so the check has to ignore
  // case.
  EXPECT_EQ(CFTS_VERI(app, h, "Cholera due to vibrio cholerae", "VIBRIO", 4), 1);
  EXPECT_EQ(CFTS_VERI(app, h, "Cholera, unspecified", "VIBRIO", 4), 0);
  CFTS_CLOSE(app, h);

  // On a network the new index is reopened shared with a 1 KB buffer.
  app.vars.set("NETWORKED", Value(true));
  h = CFTS_INDEX(app, ia, 20);
  EXPECT_TRUE(app.fts.info(h).shared);
  EXPECT_EQ(app.fts.info(h).capacity, 64u);
  // Record 6 matches through the inside of a word, "Paratyphoid".
  EXPECT_EQ(candidates(h, "typhoid"), (std::vector<int32_t>{4, 6}));
  CFTS_CLOSE(app, h);
  // NETWORKED is still true here, so the exclusive argument alone decides the mode. Handle 0 is
  // free again because the previous one was closed.
  EXPECT_EQ(CFTS_OPEN(app, ia, 20, /*exclusive=*/true), 0);
  EXPECT_FALSE(app.fts.info(0).shared);
  CFTS_CLOSE(app, 0);
}

TEST_F(Wrappers, MaintenanceWrappersTolerateRepeats) {
  make_table(kRows);
  int h = CFTS_INDEX(app, ia, 20);
  // The wrapper takes a function that yields the text, not the text itself. The entry goes into
  // the index alone; the table keeps its six records while the index counts seven.
  EXPECT_EQ(CFTS_ADD(app, h, [] { return std::string("Typhoid carrier"); }), 0);
  EXPECT_EQ(CFTS_RECN(app, h), 7);
  EXPECT_EQ(CFTS_DEL(app, h, 7), 0);
  EXPECT_EQ(CFTS_DEL(app, h, 7), 0);  // already deleted is fine
  EXPECT_TRUE(CFTS_IFDEL(app, h, 7));
  EXPECT_EQ(CFTS_UNDEL(app, h, 7), 0);
  EXPECT_EQ(CFTS_UNDEL(app, h, 7), 0);
  EXPECT_FALSE(CFTS_IFDEL(app, h, 7));
  EXPECT_EQ(CFTS_REPL(
                app, h, [] { return std::string("Enteric fever"); }, 7),
            0);
  EXPECT_EQ(candidates(h, "enteric"), (std::vector<int32_t>{7}));
  // The index holds seven entries, so 8 is the first number out of bounds. Repeats are tolerated,
  // but a wrong record number still ends the program.
  EXPECT_EQ(ends_with([&] { CFTS_DEL(app, h, 8); }),
            "Proc CFTS_DEL line 69, RECBOUND: record number out of bounds");
  CFTS_CLOSE(app, h);
}

TEST_F(Wrappers, FailuresEndTheProgramWithOneLineOnRowZero) {
  // Filling the row with a known character and attribute shows which cells the error line
  // overwrites and which it leaves.
  for (int c = 0; c < 80; ++c) console.video().at(0, c) = Cell{'#', 0x1E};
  app.ui.colour.standard = 0x4F;
  std::string line = ends_with([&] { CFTS_OPEN(app, dir.file("NONE.IA"), 20, false); });
  EXPECT_EQ(line, "Proc CFTS_OPEN line 332, OPENERR: unable to open CFTS file");
  EXPECT_EQ(console.text_at(0, 0, static_cast<int>(line.size())), line);
  EXPECT_EQ(console.attr_at(0, 0), 0x4F);
  EXPECT_EQ(console.text_at(0, static_cast<int>(line.size()), 1), "#");  // rest of the row kept
  EXPECT_EQ(console.attr_at(0, static_cast<int>(line.size())), 0x1E);
  // The error log keeps the line and names the index file.
  const std::string log = testkit::read_file(dir.file("F_ERROR.LOG"));
  EXPECT_NE(log.find(line + " NONE.IA, "), std::string::npos) << log;

  // No handle 3 was opened. With no index file to name, the log goes straight from the message to
  // the Select: part.
  EXPECT_EQ(ends_with([&] { CFTS_CLOSE(app, 3); }),
            "Proc CFTS_CLOSE line 49, BADHANDLE: invalid handle");
  EXPECT_NE(testkit::read_file(dir.file("F_ERROR.LOG"))
                .find("Proc CFTS_CLOSE line 49, BADHANDLE: invalid handle, Select:"),
            std::string::npos);

  // An index without entries.
  int h = app.fts.create(ia, 20, 1, true, 1);
  // The handle is valid but the index has no entries, so searching and counting both end with
  // NORECS, while calls that take a record number find even 1 out of bounds.
  EXPECT_EQ(ends_with([&] { CFTS_SET(app, h, "CHOLERA"); }),
            "Proc CFTS_SET line 393, NORECS: CFTSset called with empty file");
  EXPECT_EQ(ends_with([&] { CFTS_RECN(app, h); }),
            "Proc CFTS_RECN line 350, NORECS: no records in CFTS file");
  EXPECT_EQ(ends_with([&] { CFTS_NEXT(app, 9); }),
            "Proc CFTS_NEXT line 302, BADHANDLE: invalid handle");
  EXPECT_EQ(ends_with([&] { CFTS_VERI(app, 9, "A", "A", 4); }),
            "Proc CFTS_VERI line 434, BADHANDLE: invalid handle");
  EXPECT_EQ(ends_with([&] { CFTS_IFDEL(app, h, 1); }),
            "Proc CFTS_IFDEL line 276, RECBOUND: record number out of bounds");
  EXPECT_EQ(ends_with([&] { CFTS_UNDEL(app, h, 1); }),
            "Proc CFTS_UNDEL line 412, RECBOUND: record number out of bounds");
  EXPECT_EQ(ends_with([&] {
              CFTS_REPL(
                  app, h, [] { return std::string("X"); }, 1);
            }),
            "Proc CFTS_REPL line 373, RECBOUND: record number out of bounds");
  EXPECT_EQ(ends_with([&] { CFTS_ADD(app, 9, [] { return std::string("X"); }); }),
            "Proc CFTS_ADD line 31, BADHANDLE: invalid handle");
  // The handle is still open after all these failures, so it is closed through the engine
  // directly.
  app.fts.close(h);
}

TEST_F(Wrappers, IndexBuildFailures) {
  make_table(kRows);
  // The index file cannot be created: a directory has its name.
  ASSERT_TRUE(app.fs.make_dir(dir.file("DIR.IA")));
  EXPECT_EQ(ends_with([&] { CFTS_INDEX(app, dir.file("DIR.IA"), 20); }),
            "Proc CFTS_INDEX line 212, CREATEFAIL: file creation error");
  // A failed creation must not leave its handle taken.
  EXPECT_FALSE(app.fts.info(0).in_use);
}

}  // namespace
}  // namespace kx::cfts::test
