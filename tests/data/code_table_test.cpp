// The code table: creation through TEMP.DBF, the code index with its
// stored key, the initial build with its question, and OPEN_ICD9 rebuilding
// what is missing.
#include "data/code_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "data/cfts_wrappers.h"
#include "data/data_fixture.h"
#include "data/index_repair.h"
#include "data/open_lock.h"
#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "platform/fs/file_system_wrapper.h"
#include "testkit/counting_file_system.h"
#include "ui/screen.h"

namespace kx::data {
namespace {

using testkit::CodeRow;
using testkit::DataStation;

// Codes in the order of a table's controlling index.
std::vector<std::string> index_order(App& app) {
  std::vector<std::string> out;
  EXPECT_TRUE(app.db.go_top());
  while (!app.db.eof()) {
    out.push_back((*app.db.field("CODE")).str() + "/" + (*app.db.field("R_NO")).str());
    EXPECT_TRUE(app.db.skip(1));
  }
  return out;
}

int filled_cells(ScriptedConsole& c) {
  int n = 0;
  for (int col = 22; col <= 75; ++col) n += c.attr_at(18, col) == 151;
  return n;
}

// The station started again as a single-user one, on `fs` when given.
App& restart(DataStation& st, FileSystem* fs) {
  App& app = st.start("", fs);
  app.vars.set("MMDDSK", "D");
  app.vars.set("MSTATUS_S", 113);
  return app;
}

// Opens the code table exclusively and closes it again: what the open
// builds or checks stays behind.
void open_and_close(App& app) {
  ASSERT_TRUE(OPEN_ICD9(app, true));
  cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
  app.db.close_all();
}

TEST(CodeTable, FL1CreatesTheLayoutWithAFreshIndexAndErasesTemp) {
  DataStation st;
  App& app = *st.app;
  ASSERT_TRUE(app.db.select(3));
  ICD9_FL1(app);
  EXPECT_EQ(app.db.selected(), 3);
  EXPECT_FALSE(std::filesystem::exists(st.work("TEMP.DBF")));
  EXPECT_EQ(testkit::stored_key(st.data("ICD9.NTX")), "CODE+R_NO");
  std::string dbf = testkit::read_file(st.data("ICD9.DBF"));
  ASSERT_GE(dbf.size(), 32u + 3 * 32 + 1);
  EXPECT_EQ(static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8,
            75);  // record length
  EXPECT_EQ(dbf.substr(32, 4), std::string("CODE"));
  EXPECT_EQ(dbf[32 + 11], 'C');
  EXPECT_EQ(static_cast<unsigned char>(dbf[32 + 16]), 6);
  EXPECT_EQ(dbf.substr(64, 4), std::string("R_NO"));
  EXPECT_EQ(static_cast<unsigned char>(dbf[64 + 16]), 1);
  EXPECT_EQ(dbf.substr(96, 4), std::string("DESC"));
  EXPECT_EQ(static_cast<unsigned char>(dbf[96 + 16]), 67);
  // The new table stays open, without index, in the lowest free area.
  ASSERT_TRUE(app.db.select(1));
  EXPECT_TRUE(app.db.used());
  EXPECT_EQ(app.db.index_count(), 0);
}

TEST(CodeTable, IndexOrdersNumericThenEThenVAndKeepsLinesTogether) {
  DataStation st;
  App& app = *st.app;
  st.make_code_table(st.data("ICD9.DBF"), {{"V01", "1", "CONTACT"},
                                           {"E800", "2", "RAILWAY (CONT.)"},
                                           {"999.9", "1", "COMPLICATION"},
                                           {"E800", "1", "RAILWAY"},
                                           {"E800", "3", "RAILWAY (END)"}});
  ASSERT_TRUE(app.db.select(kCodeArea));
  ASSERT_TRUE(OPENFILE(app, "D:ICD9", true));
  ICD9_FX1(app);
  EXPECT_EQ(app.db.index_count(), 0);
  EXPECT_EQ(filled_cells(st.console), 54);
  EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
  ASSERT_TRUE(OPENFILE(app, "D:ICD9", true, {"D:ICD9"}));
  EXPECT_EQ(app.db.index_key(1), "CODE+R_NO");
  EXPECT_EQ(index_order(app),
            (std::vector<std::string>{"999.9 /1", "E800  /1", "E800  /2", "E800  /3", "V01   /1"}));
}

TEST(CodeTable, InitWithoutTableBuildsAtOnceFromTheSuppliedTable) {
  DataStation st;
  App& app = *st.app;
  st.make_code_table(
      st.work("ICD9TEMP.DBF"),
      {{"V01", "1", "CONTACT"}, {"001.0", "1", "CHOLERA", true}, {"999.9", "1", "COMPLICATION"}});
  ICD9INIT(app);  // no keys queued: asking anything would end the script
  EXPECT_EQ(st.console.row_text(12), std::string(80, ' '));  // screen cleared afterwards
  EXPECT_FALSE(app.db.used());
  ASSERT_TRUE(app.db.select(kCodeArea));
  ASSERT_TRUE(OPENFILE(app, "D:ICD9", true, {"D:ICD9"}));
  EXPECT_EQ(app.db.lastrec(), 2u);  // the deleted record was not taken
  EXPECT_EQ(index_order(app), (std::vector<std::string>{"999.9 /1", "V01   /1"}));
  EXPECT_TRUE(app.db.verify_index(1, true).ok());
  EXPECT_FALSE(std::filesystem::exists(st.data("ICD9.IA")));  // built by the first OPEN_ICD9
}

TEST(CodeTable, InitOverAnExistingTableAsksAndDefaultsToNo) {
  DataStation st;
  App& app = *st.app;
  st.make_code_table(st.data("ICD9.DBF"), {{"001.0", "1", "CHOLERA"}});
  testkit::write_file(st.data("ICD9.IA"), "an old full-text index");
  const std::string before = testkit::read_file(st.data("ICD9.DBF"));
  int reads = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (++reads > 1) return;
    EXPECT_EQ(c.text_at(12, 25, 29), "** BUILDING ICD-9-CM FILES **");
    EXPECT_EQ(c.text_at(15, 13, 5), "File ");
    EXPECT_EQ(c.text_at(15, 18, 10), "'ICD9.DBF'");
    EXPECT_EQ(c.text_at(15, 31, 31), "already exists - rebuild (Y/N):");
    EXPECT_EQ(c.text_at(15, 64, 1), "N");
  });
  for (int key : {int(keys::kEnter), int(keys::kEsc)}) {
    reads = 0;
    st.console.push_key(key);
    ICD9INIT(app);
    EXPECT_EQ(testkit::read_file(st.data("ICD9.DBF")), before);
    EXPECT_TRUE(std::filesystem::exists(st.data("ICD9.IA")));
  }
  // Y rebuilds the table empty, and the old full-text index goes with it.
  st.console.push_keys({'Y', keys::kEnter});
  ICD9INIT(app);
  EXPECT_FALSE(std::filesystem::exists(st.data("ICD9.IA")));
  EXPECT_EQ(testkit::stored_key(st.data("ICD9.NTX")), "CODE+R_NO");
  ASSERT_TRUE(app.db.select(kCodeArea));
  ASSERT_TRUE(OPENFILE(app, "D:ICD9", true));
  EXPECT_EQ(app.db.lastrec(), 0u);
}

TEST(CodeTable, OpenWithTheCodeIndexDeletedRebuildsItThenOpensNormally) {
  for (bool net : {false, true}) {
    SCOPED_TRACE(net);
    DataStation st("ANNA", "", net);
    App& app = *st.app;
    std::vector<CodeRow> rows;
    for (int i = 0; i < 27; ++i)
      rows.push_back({std::to_string(300 - i) + ".1", "1", "LINE " + std::to_string(i)});
    st.make_code_table(st.data("ICD9.DBF"), rows);
    ASSERT_FALSE(std::filesystem::exists(st.data("ICD9.NTX")));
    EXPECT_TRUE(OPEN_ICD9(app, !net));
    EXPECT_EQ(filled_cells(st.console), 54);  // the rebuild showed its bar
    EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
    EXPECT_EQ(testkit::stored_key(st.data("ICD9.NTX")), "CODE+R_NO");
    EXPECT_EQ(app.db.selected(), kCodeArea);
    EXPECT_EQ(app.db.index_key(1), "CODE+R_NO");
    EXPECT_EQ(app.db.is_shared(), net);
    EXPECT_EQ((*app.db.field("CODE")).str(), "274.1 ");  // first in code order
    EXPECT_TRUE(std::filesystem::exists(st.data("ICD9.IA")));
    EXPECT_TRUE(app.vars.defined("ICD_HNDL"));
    // A second open finds everything and builds nothing.
    auto ntx_time = std::filesystem::last_write_time(st.data("ICD9.NTX"));
    cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
    EXPECT_TRUE(OPEN_ICD9(app, !net));
    EXPECT_EQ(std::filesystem::last_write_time(st.data("ICD9.NTX")), ntx_time);
  }
}

// Counts the opens of each file, by name.
class OpenCounter final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    ++opens[text::base_name(path)];
    return FileSystemWrapper::open(path, mode);
  }
  std::map<std::string, int> opens;
};

TEST(CodeTable, ExclusiveOpenOfUnchangedFilesOpensEachIndexOnlyForItsUse) {
  DataStation st;
  st.make_code_table(st.data("ICD9.DBF"), {{"100.0", "1", "ONE"}, {"101.0", "1", "TWO"}});
  ASSERT_NO_FATAL_FAILURE(open_and_close(*st.app));  // builds both indexes
  // The next open's check leaves the stamp, once the files are older than
  // the file system's clock tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto restart_hidden = [&](FileSystem* fs) -> App& {
    App& app = restart(st, fs);
    app.db.set_deleted(true);
    return app;
  };
  ASSERT_NO_FATAL_FAILURE(open_and_close(restart_hidden(nullptr)));
  ASSERT_TRUE(std::filesystem::exists(st.data("ICD9.NTV")));
  OpenCounter counter(st.faulty);
  App& app = restart_hidden(&counter);
  ASSERT_TRUE(OPEN_ICD9(app, true));
  // ICD9.NTX: only the open, which takes the files as the look at the stamp
  // found them (the stamp carries the stored key); ICD9.IA: checked on the
  // handle that serves.
  EXPECT_EQ(counter.opens["ICD9.NTX"], 1);
  EXPECT_EQ(counter.opens["ICD9.NTV"], 1);
  EXPECT_EQ(counter.opens["ICD9.IA"], 1);
  EXPECT_EQ((*app.db.field("CODE")).str(), "100.0 ");
}

// The look before an open finds the index and its table with one look at
// each, which gives its stamp too, whatever case their names are in.
TEST(CodeTable, TheLookBeforeAnOpenLooksAtEachFileOnce) {
  for (const bool lower : {false, true}) {
    SCOPED_TRACE(lower ? "names in lower case" : "names as this system writes them");
    DataStation st;
    st.make_code_table(st.data("ICD9.DBF"), {{"100.0", "1", "ONE"}, {"101.0", "1", "TWO"}});
    ASSERT_NO_FATAL_FAILURE(open_and_close(restart(st, nullptr)));  // builds both indexes
    if (lower) {
      std::filesystem::rename(st.data("ICD9.DBF"), st.data("icd9.dbf"));
      std::filesystem::rename(st.data("ICD9.NTX"), st.data("icd9.ntx"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NO_FATAL_FAILURE(open_and_close(restart(st, nullptr)));  // its check leaves the stamp
    testkit::CountingFileSystem ntx(st.faulty, lower ? ".ntx" : ".NTX");
    testkit::CountingFileSystem dbf(ntx, lower ? ".dbf" : ".DBF");
    App& app = restart(st, &dbf);
    EXPECT_FALSE(index_needs_rebuild(app, "D:ICD9", "D:ICD9.NTX", true));
    EXPECT_EQ(ntx.looks(), 1);
    EXPECT_EQ(dbf.looks(), 1);
  }
}

// The check of the full-text index at an exclusive open takes the open
// itself for the look at whether the index is there.
TEST(CodeTable, TheFullTextCheckLooksAtTheIndexOnlyThroughItsOpen) {
  struct Case {
    const char* what;
    bool present;
    int looks;  // the size of a present index, on the handle that serves
  } cases[] = {{"present", true, 1}, {"missing", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataStation st;
    st.make_code_table(st.data("ICD9.DBF"), {{"100.0", "1", "ONE"}, {"101.0", "1", "TWO"}});
    testkit::CountingFileSystem fs(st.faulty, ".IA");
    App& app = restart(st, &fs);
    ASSERT_TRUE(OPEN_ICD9(app, true));
    cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
    if (!c.present) std::filesystem::remove(st.data("ICD9.IA"));
    const int before = fs.looks();
    const FullTextCheck checked = check_full_text(app, st.data("ICD9.IA"), true, kIaBufferKb);
    EXPECT_EQ(fs.looks() - before, c.looks);
    EXPECT_FALSE(checked.rebuild);
    EXPECT_EQ(checked.handle >= 0, c.present);
    if (checked.handle >= 0) cfts::CFTS_CLOSE(app, checked.handle);
  }
}

// An exclusive open checks the full-text index on the handle it opens under
// the name as given, with no look at the name first; an index whose name
// is in another case is still found, and serves as it is.
TEST(CodeTable, AnExclusiveOpenFindsTheFullTextIndexByOpeningIt) {
  struct Case {
    const char* name;  // of the index on disk
    int looks;         // at ICD9.IA: its size on the handle, or the look-up's miss
  } cases[] = {{"ICD9.IA", 1}, {"icd9.ia", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataStation st;
    st.make_code_table(st.data("ICD9.DBF"), {{"100.0", "1", "ONE"}, {"101.0", "1", "TWO"}});
    ASSERT_NO_FATAL_FAILURE(open_and_close(restart(st, nullptr)));  // builds both indexes
    std::filesystem::rename(st.data("ICD9.IA"), st.data(c.name));
    const auto inode = posix_file_system().stamp_of(st.data(c.name))->inode;
    testkit::CountingFileSystem fs(st.faulty, ".IA");
    App& app = restart(st, &fs);
    ASSERT_TRUE(OPEN_ICD9(app, true));
    EXPECT_EQ(fs.looks(), c.looks);
    EXPECT_GE(app.vars.num("ICD_HNDL"), 0);
    EXPECT_EQ(posix_file_system().stamp_of(st.data(c.name))->inode, inode);  // not built again
  }
}

}  // namespace
}  // namespace kx::data
