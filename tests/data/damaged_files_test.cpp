// Tables and indexes damaged by hand, and an error log that cannot be
// written: the program ends with the run-time error line and a clean
// ProgramEnd, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/data_fixture.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "data/practice_table.h"
#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "platform/fs/file_system_wrapper.h"
#include "ui/screen.h"

namespace kx::data {
namespace {

using testkit::DataStation;

struct Outcome {
  bool ended = false;
  int status = 0;
  std::string message;
};

template <class F>
Outcome run(F&& f) {
  Outcome o;
  try {
    f();
  } catch (const ScriptOutOfKeys& e) {
    o.message = "script ran out: " + e.message;
  } catch (const ProgramEnd& e) {
    o.ended = true;
    o.status = e.status;
    o.message = e.message;
  }
  return o;
}

// The code table of n records "100.0", "101.0", ...
void make_codes(DataStation& st, int n) {
  std::vector<testkit::CodeRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({std::to_string(100 + i) + ".0", "1", "DESCRIPTION"});
  st.make_code_table(st.data("ICD9.DBF"), rows);
}

void prepare(DataStation& st) {
  make_codes(st, 40);
  ASSERT_TRUE(OPEN_ICD9(*st.app, true));  // builds both indexes
  cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
  st.app->db.close_all();
}

TEST(DamagedFiles, DamagedTableEndsWithTheErrorLine) {
  struct Case {
    const char* what;
    const char* file;
    std::function<std::string(std::string)> damage;
  };
  const Case cases[] = {
      {"table truncated in its header", "ICD9.DBF", [](std::string b) { return b.substr(0, 40); }},
      {"table truncated mid-records", "ICD9.DBF",
       [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"table header overwritten", "ICD9.DBF",
       [](std::string b) { return b.replace(0, 32, std::string(32, '\xFF')); }},
      {"table emptied", "ICD9.DBF", [](std::string) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataStation st;
    prepare(st);
    std::string path = st.data(c.file);
    testkit::write_file(path, c.damage(testkit::read_file(path)));
    Outcome o = run([&] { OPEN_ICD9(*st.app, true); });
    ASSERT_TRUE(o.ended) << o.message;
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.message.rfind("Proc ", 0), 0u) << o.message;
    EXPECT_NE(o.message.find(" line "), std::string::npos) << o.message;
    EXPECT_EQ(st.console.text_at(0, 0, static_cast<int>(std::min<size_t>(o.message.size(), 80))),
              o.message.substr(0, 80));
    // The message names the file and the engine's reason, and so does the log.
    EXPECT_NE(o.message.find("table file corrupted ICD9.DBF: "), std::string::npos) << o.message;
    std::string log = testkit::read_file(st.work("F_ERROR.LOG"));
    EXPECT_NE(log.find(o.message + ", Select: 15"), std::string::npos) << log;
    EXPECT_FALSE(st.app->db.used());
    EXPECT_TRUE(st.console.video().cursor_visible);
  }
}

// A network start with a damaged code index or full-text index: a station
// alone builds it again; with another station in, it waits in the open box
// naming that station, and builds it once the other has left. Esc there
// gives up the start without writing anything.
TEST(DamagedFiles, NetworkStartRebuildsADamagedIndexAloneOrOnceTheOthersLeave) {
  struct Case {
    const char* what;
    const char* file;
    std::function<std::string(std::string)> damage;
  } cases[] = {
      {"full-text header cut short", "ICD9.IA", [](std::string b) { return b.substr(0, 300); }},
      {"pair-table flag on 16-byte records", "ICD9.IA",
       [](std::string b) {
         b.replace(4, 8, std::string("\x10\0\0\0\x04\0\0\0", 8));  // L = 16, shift 4
         b[16] = 1;
         return b;
       }},
      {"code index cut short", "ICD9.NTX", [](std::string b) { return b.substr(0, 1500); }},
  };
  for (const Case& c : cases) {
    for (int other : {0, 1, 2}) {  // 0 alone; 1 another station leaves; 2 Esc
      SCOPED_TRACE(std::string(c.what) + (other == 0   ? ", alone"
                                          : other == 1 ? ", with BERT"
                                                       : ", Esc"));
      DataStation a("ANNA", "", true);
      prepare(a);
      const std::string path = a.data(c.file);
      const std::string damaged = c.damage(testkit::read_file(path));
      testkit::write_file(path, damaged);
      DataStation b("BERT", a.data_dir, true);
      if (other > 0) {
        ASSERT_TRUE(OPENFILE(*b.app, data_file(*b.app, "ICD9"), false));
      }
      std::string box;
      a.console.set_read_hook([&](ScriptedConsole& con) {
        if (box.empty() &&
            con.row_text(9).find("Unable to open D:ICD9 at this time.") != std::string::npos) {
          box = con.row_text(0) + "|" + con.row_text(10);
          if (other == 1) b.app->db.close_all();
          if (other == 2) con.push_key(keys::kEsc);
        }
        if (con.pending_keys() == 0 && other != 2) con.push_key_after(2000, 'x');
      });
      const bool opened = OPEN_ICD9(*a.app, false);
      a.console.set_read_hook({});
      if (other == 2) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(testkit::read_file(path), damaged) << "written although given up";
        continue;
      }
      ASSERT_TRUE(opened);
      if (other == 1) {
        EXPECT_NE(box.find(std::string(c.file) + " is damaged"), std::string::npos) << box;
        EXPECT_NE(box.find("This file is in use by:  BERT"), std::string::npos) << box;
      } else {
        EXPECT_EQ(box, "") << "no box when alone";
      }
      EXPECT_NE(testkit::read_file(path), damaged);
      EXPECT_TRUE(a.app->db.verify_index(1, true).ok());
      EXPECT_GE(a.app->vars.num("ICD_HNDL"), 0);
      EXPECT_NE(testkit::read_file(a.work("F_ERROR.LOG")).find(std::string(c.file) + " is damaged"),
                std::string::npos);
    }
  }
}

// A writer that stopped before raising the header count: the start counts
// the records in, logs what it did, and the code index still agrees.
TEST(DamagedFiles, StaleRecordCountIsRaisedAndLogged) {
  DataStation st;
  prepare(st);
  std::string b = testkit::read_file(st.data("ICD9.DBF"));
  b[4] = 38;  // of 40
  testkit::write_file(st.data("ICD9.DBF"), b);
  ASSERT_TRUE(OPEN_ICD9(*st.app, true));
  EXPECT_EQ(st.app->db.lastrec(), 40u);
  EXPECT_TRUE(st.app->db.verify_index(1, true).ok());
  const std::string log = testkit::read_file(st.work("F_ERROR.LOG"));
  EXPECT_EQ(log.find("  Proc OPEN"), 18u) << log;
  EXPECT_NE(log.find(", table repaired ICD9.DBF: record count 38 raised to 40"), std::string::npos)
      << log;
}

// An index is derived from its table: one the engine refuses is built again
// by the open, and nothing of the table is lost.
TEST(DamagedFiles, RefusedIndexIsBuiltAgainFromItsTable) {
  struct Case {
    const char* what;
    std::function<void(DataStation&)> damage;
  };
  const Case cases[] = {
      {"index truncated",
       [](DataStation& st) {
         const std::string p = st.data("ICD9.NTX");
         testkit::write_file(p, testkit::read_file(p).substr(0, 1500));
       }},
      {"index pages overwritten",
       [](DataStation& st) {
         const std::string p = st.data("ICD9.NTX");
         testkit::write_file(p, testkit::read_file(p).replace(1024, 512, std::string(512, '\x7F')));
       }},
      {"index one key short of its table",
       [](DataStation& st) {
         // The table gains a record the index never saw (a write that
         // reached the table but not the index).
         make_codes(st, 41);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataStation st;
    prepare(st);
    c.damage(st);
    const std::string table = testkit::read_file(st.data("ICD9.DBF"));
    bool opened = false;
    Outcome o = run([&] { opened = OPEN_ICD9(*st.app, true); });
    ASSERT_FALSE(o.ended) << o.message;
    ASSERT_TRUE(opened);
    const xbase::IndexCheck check = st.app->db.verify_index(1);
    EXPECT_TRUE(check.ok()) << check.status.message();
    EXPECT_EQ(check.keys, st.app->db.lastrec());
    EXPECT_EQ(testkit::read_file(st.data("ICD9.DBF")).size(), table.size());
    EXPECT_FALSE(std::filesystem::exists(st.work("F_ERROR.LOG")));
  }
}

// The full-text index too: damaged or stale, it is built again on an
// exclusive open (where no other station can be using it); a shared open
// leaves it to the engine's own error line.
TEST(DamagedFiles, DamagedOrStaleFullTextIndexIsBuiltAgain) {
  struct Case {
    const char* what;
    std::function<void(DataStation&)> damage;
  };
  auto rewrite = [](DataStation& st, const std::function<std::string(std::string)>& f) {
    const std::string p = st.data("ICD9.IA");
    testkit::write_file(p, f(testkit::read_file(p)));
  };
  const Case cases[] = {
      {"header cut short",
       [&](DataStation& st) { rewrite(st, [](std::string b) { return b.substr(0, 100); }); }},
      {"header overwritten",
       [&](DataStation& st) {
         rewrite(st, [](std::string b) { return b.replace(0, 64, std::string(64, '\xFF')); });
       }},
      {"entries cut short",
       [&](DataStation& st) {
         rewrite(st, [](std::string b) { return b.substr(0, b.size() - 100); });
       }},
      {"one entry short of its table", [](DataStation& st) { make_codes(st, 41); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      DataStation st;
      prepare(st);
      c.damage(st);
      bool opened = false;
      Outcome o = run([&] { opened = OPEN_ICD9(*st.app, true); });
      ASSERT_FALSE(o.ended) << o.message;
      ASSERT_TRUE(opened);
      const int h = static_cast<int>(st.app->vars.num("ICD_HNDL"));
      EXPECT_EQ(cfts::CFTS_RECN(*st.app, h), static_cast<int32_t>(st.app->db.lastrec()));
      cfts::CFTS_SET(*st.app, h, "DESCRIPTION");
      EXPECT_EQ(cfts::CFTS_NEXT(*st.app, h), 1);
      EXPECT_FALSE(std::filesystem::exists(st.work("F_ERROR.LOG")));
    }
    if (std::string(c.what) == "header cut short") {
      DataStation st;
      prepare(st);
      c.damage(st);
      Outcome o = run([&] { OPEN_ICD9(*st.app, false); });
      EXPECT_TRUE(o.ended);
      EXPECT_NE(o.message.find("CFTS_OPEN"), std::string::npos) << o.message;
    }
  }
}

// Runs `after` once, as soon as the first open of a file named `name`
// returns: another station acts between two steps of an open.
class AfterFirstOpen final : public FileSystemWrapper {
 public:
  AfterFirstOpen(FileSystem& base, std::string name, std::function<void()> after)
      : FileSystemWrapper(base), name_(std::move(name)), after_(std::move(after)) {}
  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    auto f = FileSystemWrapper::open(path, mode);
    if (after_ && text::base_name(path) == name_) std::exchange(after_, nullptr)();
    return f;
  }

 private:
  std::string name_;
  std::function<void()> after_;
};

TEST(DamagedFiles, FullTextIndexReplacedAfterItsCheckIsServedAsChecked) {
  DataStation st;
  prepare(st);
  const std::string ia = st.data("ICD9.IA");
  std::string damaged = testkit::read_file(ia);
  damaged.replace(0, 64, std::string(64, '\xFF'));
  testkit::write_file(st.data("ICD9.NEW"), damaged);
  AfterFirstOpen fs(st.faulty, "ICD9.IA",
                    [&] { std::filesystem::rename(st.data("ICD9.NEW"), ia); });
  App& app = st.start("", &fs);
  app.vars.set("MMDDSK", "D");
  app.vars.set("MSTATUS_S", 113);
  app.vars.set("SINGLEB", ui::kSingleB);
  app.db.set_deleted(true);
  bool opened = false;
  Outcome o = run([&] { opened = OPEN_ICD9(app, true); });
  ASSERT_FALSE(o.ended) << o.message;
  ASSERT_TRUE(opened);
  const int h = static_cast<int>(app.vars.num("ICD_HNDL"));
  cfts::CFTS_SET(app, h, "DESCRIPTION");
  EXPECT_EQ(cfts::CFTS_NEXT(app, h), 1);
}

TEST(DamagedFiles, PracticeIndexOneKeyShortIsBuiltAgain) {
  DataStation st;
  st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"}, {"99", "001.0", "CHOLERA"}});
  ASSERT_TRUE(OPEN_ALL(*st.app, true));  // builds both indexes
  st.app->db.close_all();
  // The table gains a record that neither index saw.
  st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"},
                          {"99", "001.0", "CHOLERA"},
                          {"99", "401.9", "ESSENTIAL HYPERTENSION"}});
  bool opened = false;
  Outcome o = run([&] { opened = OPEN_ALL(*st.app, true); });
  ASSERT_FALSE(o.ended) << o.message;
  ASSERT_TRUE(opened);
  for (int order : {1, 2}) {
    const xbase::IndexCheck check = st.app->db.verify_index(order);
    EXPECT_TRUE(check.ok()) << check.status.message();
    EXPECT_EQ(check.keys, 3u);
  }
}

TEST(DamagedFiles, DamagedTableWithAnUnwritableLog) {
  DataStation st;
  prepare(st);
  testkit::write_file(st.data("ICD9.DBF"), "not a table at all");
  std::filesystem::create_directory(st.work("F_ERROR.LOG"));
  Outcome o = run([&] { OPEN_ICD9(*st.app, true); });
  ASSERT_TRUE(o.ended) << o.message;
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.message.rfind("Proc OPENFILE line ", 0), 0u) << o.message;
  EXPECT_TRUE(std::filesystem::is_directory(st.work("F_ERROR.LOG")));
}

TEST(DamagedFiles, DamagedPracticeTableEndsTheSameWay) {
  DataStation st;
  st.make_practice_table({{"99", "", "ICD-9-CM DIAGNOSTIC CODES"}, {"99", "001.0", "CHOLERA"}});
  std::string b = testkit::read_file(st.data("CHGTABLE.DBF"));
  testkit::write_file(st.data("CHGTABLE.DBF"), b.substr(0, b.size() - 30));
  Outcome o = run([&] { OPEN_ALL(*st.app, true); });
  ASSERT_TRUE(o.ended) << o.message;
  EXPECT_EQ(o.message.rfind("Proc ", 0), 0u) << o.message;
}

}  // namespace
}  // namespace kx::data
