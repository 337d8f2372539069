// OPENFILE, RECLOCK, FILELOCK and ADDRECORD: their waiting boxes, the
// two-second retry on the virtual clock, Esc, and holder lists that name
// the stations really in the way (other processes and other descriptions).
#include "data/open_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_fixture.h"
#include "data/wait_box.h"
#include "platform/console/keys.h"
#include "platform/fs/file_system_wrapper.h"
#include "platform/net/lock_tags.h"
#include "platform/net/station_registry.h"
#include "platform/xbase/lock_regions.h"
#include "testkit/child_process.h"
#include "ui/screen.h"

namespace kx::data {
namespace {

using testkit::ChildProcess;
using testkit::DataStation;

constexpr uint8_t kErrorAttr = 142;  // COLOR_E: GR+*/N

int centred(const std::string& s) { return static_cast<int>((80 - s.size()) / 2); }

// Checks the frame corners of a box and its shadow (position 1).
void expect_box(ScriptedConsole& c, int top, int left, int bottom, int right) {
  EXPECT_EQ(c.char_at(top, left), 0xDA) << c.dump();
  EXPECT_EQ(c.char_at(top, right), 0xBF) << c.dump();
  EXPECT_EQ(c.char_at(bottom, left), 0xC0) << c.dump();
  EXPECT_EQ(c.char_at(bottom, right), 0xD9) << c.dump();
  EXPECT_EQ(c.attr_at(top, left), kErrorAttr);
  EXPECT_EQ(c.attr_at(bottom + 1, left), 8);   // shadow row
  EXPECT_EQ(c.attr_at(top + 1, left - 1), 8);  // shadow column
}

void expect_centred(ScriptedConsole& c, int row, const std::string& text) {
  EXPECT_EQ(c.text_at(row, centred(text), static_cast<int>(text.size())), text) << c.dump();
}

std::vector<testkit::CodeRow> three_rows() {
  return {{"001.0", "1", "CHOLERA"}, {"001.1", "1", "CHOLERA ELTOR"}, {"002.0", "1", "TYPHOID"}};
}

class Screen : public ::testing::Test {
 protected:
  void remember() {
    before = st.console.video().cells;
    colours = st.app->ui.colour;
  }
  void expect_restored() {
    EXPECT_TRUE(st.console.video().cells == before) << st.console.dump();
    // The colour stack keeps standard, enhanced and unselected (not the border).
    EXPECT_EQ(st.app->ui.colour.standard, colours.standard);
    EXPECT_EQ(st.app->ui.colour.enhanced, colours.enhanced);
    EXPECT_EQ(st.app->ui.colour.unselected, colours.unselected);
    EXPECT_EQ(st.app->ui.stacks.dull_level, 1);
    EXPECT_EQ(st.app->ui.stacks.color_level, 1);
  }
  // BERT, another station's process in the data directory, with ICD9 taken
  // as `take` asks ("use ICD9", "excl ICD9") and then holding `hold` on it
  // when given ("lock 2", "flock").
  void start_bert(const std::string& take, const std::string& hold = "") {
    bert = std::make_unique<ChildProcess>(
        std::vector<std::string>{testkit::data_tool("data_station"), st.data_dir, "BERT"});
    ASSERT_EQ(bert->reply(), "station 1");
    ASSERT_EQ(bert->ask(take), "ok");
    if (!hold.empty()) {
      ASSERT_EQ(bert->ask(hold), "ok");
    }
  }

  DataStation st{"ANNA", "", false};
  std::unique_ptr<ChildProcess> bert;
  std::array<Cell, 2000> before{};
  ui::ColourSlots colours;
};

TEST_F(Screen, MissingTableWaitsWithUnableToFindUntilItAppears) {
  // The table is made elsewhere and moved in while the box waits.
  st.make_code_table(st.work("READY.DBF"), three_rows());
  ui::PRINT(st.app->ui, 5, 0, std::string(80, 'x'));
  remember();
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    ++waits;
    if (waits == 1) {
      expect_box(c, 9, 4, 13, 74);
      expect_centred(c, 10, "Unable to find D:ICD9 at this time.");
      expect_centred(c, 12, "Currently attempting to open file.  Press ESC to quit.");
      EXPECT_EQ(c.attr_at(5, 0), ui::kDullClr);  // the screen behind is dulled
    }
    if (waits == 3) std::filesystem::rename(st.work("READY.DBF"), st.data("ICD9.DBF"));
  });
  const int64_t t0 = st.console.clock().now_ms();
  EXPECT_TRUE(OPENFILE(*st.app, "D:ICD9", true));
  EXPECT_EQ(waits, 3);
  EXPECT_NEAR(st.console.clock().now_ms() - t0, 3 * 2000, 10);  // two seconds per retry
  expect_restored();
  EXPECT_TRUE(st.app->db.used());
  EXPECT_EQ(st.app->db.alias(), "ICD9");
  EXPECT_TRUE(st.app->db.exclusive());  // single user: stays on
}

TEST_F(Screen, EscGivesUpWithScreenAndColoursAsBefore) {
  ui::PRINT(st.app->ui, 12, 3, "behind the box");
  remember();
  st.console.push_key_after(5000, keys::kEsc);
  EXPECT_FALSE(OPENFILE(*st.app, "d:nothere", false));
  expect_restored();
  EXPECT_FALSE(st.app->db.used());
}

// Holders in this process: each a registry slot with a name and a file
// description holding the tag (and, for the first, the real lock).
struct Holders {
  explicit Holders(const std::string& dir, const std::string& table) : dir(dir), table(table) {}
  void add(const std::string& name, uint32_t recno, bool real_lock) {
    regs.push_back(std::make_unique<net::StationRegistry>(posix_file_system()));
    int s = *regs.back()->join(dir, name);
    files.push_back(std::move(*posix_file_system().open(table, OpenMode::ReadWrite)));
    if (real_lock) {
      ASSERT_TRUE(files.back()->lock(1000000000ull + recno, 1, LockKind::Exclusive));
    }
    ASSERT_TRUE(files.back()->lock(net::lock_tag(recno, s), 1, LockKind::Exclusive));
  }
  void drop(size_t i) {
    files[i].reset();
    regs[i].reset();
  }
  std::string dir, table;
  std::vector<std::unique_ptr<net::StationRegistry>> regs;
  std::vector<std::unique_ptr<File>> files;
};

class LockWait : public Screen {
 protected:
  void SetUp() override {
    st.env.set("KORVALEX_NETWORK", "1");
    st.make_code_table(st.data("ICD9.DBF"), three_rows());
  }
  void open_shared() {
    ASSERT_TRUE(OPENFILE(*st.app, "D:ICD9", false));
    ASSERT_FALSE(st.app->db.exclusive());
    ASSERT_TRUE(st.app->db.go_to(2));
  }
};

TEST_F(LockWait, ThreeHoldersThenTwoTheBoxShrinksWithoutTrace) {
  Holders h(st.data_dir, st.data("ICD9.DBF"));
  h.add("BERT", 2, true);
  h.add("CARLA", 2, false);
  h.add("DORIS", 2, false);
  open_shared();
  remember();
  const std::string line = "This record is locked by:  BERT";
  const int name_col = centred(line) + 27;
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    ++waits;
    if (waits == 1) {
      expect_box(c, 8, 5, 15, 75);
      expect_centred(c, 9, "Unable to lock record at this time.");
      expect_centred(c, 10, line);
      EXPECT_EQ(c.text_at(11, name_col, 5), "CARLA");
      EXPECT_EQ(c.text_at(12, name_col, 5), "DORIS");
      expect_centred(c, 14, "Currently attempting to lock record.  Press ESC to quit.");
      h.drop(2);
    } else if (waits == 2) {
      expect_box(c, 8, 5, 14, 75);
      expect_centred(c, 13, "Currently attempting to lock record.  Press ESC to quit.");
      EXPECT_EQ(c.text_at(12, name_col, 5), "     ");
      // No trace of the old box: its bottom line (row 15, now under the new
      // shadow) shows the screen's own characters, its shadow row is dulled.
      for (int col = 5; col <= 75; ++col) {
        EXPECT_EQ(c.char_at(15, col), before[static_cast<size_t>(15 * 80 + col)].ch) << col;
        EXPECT_EQ(c.attr_at(16, col - 1), ui::kDullClr) << col;
      }
      c.push_key(keys::kEsc);
    }
  });
  EXPECT_FALSE(RECLOCK(*st.app));
  EXPECT_EQ(waits, 2);
  expect_restored();
}

// The box names who is in the way now: when one holder hands the lock to
// another the count stays the same, but the name on the box follows.
TEST_F(LockWait, AnotherHolderInTheSameNumberIsNamed) {
  Holders h(st.data_dir, st.data("ICD9.DBF"));
  h.add("BERT", 2, true);
  open_shared();
  remember();
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    ++waits;
    if (waits == 1) {
      expect_centred(c, 10, "This record is locked by:  BERT");
      h.drop(0);
      h.add("CARLA", 2, true);
    } else if (waits == 2) {
      expect_box(c, 8, 5, 13, 75);
      expect_centred(c, 10, "This record is locked by:  CARLA");
      expect_centred(c, 12, "Currently attempting to lock record.  Press ESC to quit.");
      c.push_key(keys::kEsc);
    }
  });
  EXPECT_FALSE(RECLOCK(*st.app));
  EXPECT_EQ(waits, 2);
  expect_restored();
}

TEST_F(LockWait, TwelveHoldersListEleven) {
  Holders h(st.data_dir, st.data("ICD9.DBF"));
  for (int i = 0; i < 12; ++i) h.add("S" + std::to_string(i + 1), 2, i == 0);
  open_shared();
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (++waits > 1) return;
    expect_box(c, 8, 5, 23, 75);
    expect_centred(c, 22, "Currently attempting to lock record.  Press ESC to quit.");
    const int col = centred("This record is locked by:  S1") + 27;
    EXPECT_EQ(c.text_at(20, col, 3), "S11");
    c.push_key(keys::kEsc);
  });
  EXPECT_FALSE(RECLOCK(*st.app));
}

TEST_F(LockWait, UnnamedHolderIsSaidSo) {
  auto raw = posix_file_system().open(st.data("ICD9.DBF"), OpenMode::ReadWrite);
  ASSERT_TRUE((*raw)->lock(1000000000ull + 2, 1, LockKind::Exclusive));  // no station tag
  open_shared();
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (c.char_at(8, 5) != 0xDA) return;  // tried again a few times before the box
    expect_box(c, 8, 5, 12, 75);
    expect_centred(c, 10, std::string("This record is locked by:  ") + kUnnamedHolder);
    expect_centred(c, 11, "Currently attempting to lock record.  Press ESC to quit.");
    c.push_key(keys::kEsc);
  });
  EXPECT_FALSE(RECLOCK(*st.app));
}

TEST_F(LockWait, AnotherProcessHoldsTheRecordUntilItLetsGo) {
  ASSERT_NO_FATAL_FAILURE(start_bert("use ICD9", "lock 2"));
  open_shared();
  remember();
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    ++waits;
    if (waits == 1) {
      expect_box(c, 8, 5, 13, 75);
      expect_centred(c, 10, "This record is locked by:  BERT");
    }
    if (waits == 2) {
      EXPECT_EQ(bert->ask("unlock"), "ok");
    }
  });
  EXPECT_TRUE(RECLOCK(*st.app));
  EXPECT_EQ(waits, 2);
  expect_restored();
  // Now this station holds it: the other process is refused.
  EXPECT_EQ(bert->ask("lock 2"), "busy");
}

TEST_F(LockWait, FileLockAndAppendWaitForTheOtherProcess) {
  ASSERT_NO_FATAL_FAILURE(start_bert("use ICD9", "flock"));
  open_shared();
  remember();
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    ++waits;
    if (waits == 1) {
      expect_box(c, 9, 8, 13, 70);
      expect_centred(c, 10, "Unable to add a record in ICD9 at this time.");
      expect_centred(c, 12, "Currently attempting to add record.  Press ESC to quit.");
      EXPECT_EQ(bert->ask("unlock"), "ok");
    }
  });
  EXPECT_TRUE(ADDRECORD(*st.app));
  expect_restored();
  EXPECT_EQ(st.app->db.recno(), 4u);
  EXPECT_EQ(st.app->db.lastrec(), 4u);

  st.app->db.unlock();
  ASSERT_EQ(bert->ask("flock"), "ok");
  waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (++waits > 1) return;
    expect_box(c, 8, 5, 13, 75);
    expect_centred(c, 9, "Unable to lock file at this time.");
    expect_centred(c, 10, "This file is locked by:  BERT");
    expect_centred(c, 12, "Currently attempting to lock file.  Press ESC to quit.");
    EXPECT_EQ(bert->ask("quit"), "");  // the process ends: the kernel drops its locks
  });
  EXPECT_TRUE(FILELOCK(*st.app));
}

TEST_F(Screen, SingleUserCopyWaitsWhileAnotherStationHasTheFileOpen) {
  st.make_code_table(st.data("ICD9.DBF"), three_rows());
  ASSERT_NO_FATAL_FAILURE(start_bert("use ICD9"));
  remember();
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    ++waits;
    if (waits == 1) {
      expect_box(c, 8, 5, 13, 75);
      expect_centred(c, 9, "Configured for non network use, unable to open file D:ICD9");
      expect_centred(c, 10, "This file is in use by:  BERT");
      expect_centred(c, 12, "Currently attempting to open file.  Press ESC to quit.");
      EXPECT_EQ(bert->ask("close"), "ok");
    }
  });
  EXPECT_TRUE(OPENFILE(*st.app, "D:ICD9", false, {}));
  EXPECT_TRUE(st.app->db.exclusive());
  expect_restored();
  EXPECT_EQ(bert->ask("use ICD9"), "busy");  // held exclusively now
}

// Counts the give-backs of an index's update byte; the `at`-th runs the
// hook (another station begins a change of the index at that moment).
class OnUpdateUnlock final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int unlocks = 0;
  int at = 0;
  std::function<void()> hook;
  bool fired = false;

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    struct Counted : FileWrapper {
      OnUpdateUnlock& fs;
      Counted(std::unique_ptr<File> b, OnUpdateUnlock& o) : FileWrapper(std::move(b)), fs(o) {}
      Status unlock(uint64_t off, uint64_t len) override {
        Status st = base().unlock(off, len);
        if (off == xbase::kIndexUpdateByte && ++fs.unlocks == fs.at) {
          fs.fired = true;
          fs.hook();
        }
        return st;
      }
    };
    return std::make_unique<Counted>(std::move(f), *this);
  }
};

// Another station begins a long change of the index just after the open
// has read the first key under the index's update byte: the open is done,
// on the first record, and the program goes on.
TEST_F(LockWait, AnotherStationsChangeOfTheIndexJustAfterTheOpenIsNotWaitedFor) {
  ASSERT_TRUE(st.app->db.use(st.data("ICD9.DBF")));
  ASSERT_TRUE(st.app->db.index_on("CODE", st.data("ICD9.NTX")));
  st.app->db.close();
  OnUpdateUnlock fs(st.faulty);
  App& app = st.start("", &fs);
  app.vars.set("MMDDSK", "D");
  app.vars.set("MSTATUS_S", 113);
  app.vars.set("SINGLEB", ui::kSingleB);
  app.db.set_deleted(true);
  app.db.set_exclusive(false);
  // The reads of the index under its update byte that the open itself makes.
  ASSERT_TRUE(app.db.use(st.data("ICD9.DBF"), {st.data("ICD9.NTX")}));
  app.db.close();
  fs.at = fs.unlocks;
  auto holder = posix_file_system().open(st.data("ICD9.NTX"), OpenMode::ReadWrite);
  ASSERT_TRUE(holder);
  fs.hook = [&] { ASSERT_TRUE((*holder)->lock(xbase::kIndexUpdateByte, 1, LockKind::Exclusive)); };
  fs.unlocks = 0;
  EXPECT_TRUE(OPENFILE(app, "D:ICD9", false, {"D:ICD9"}));
  EXPECT_TRUE(fs.fired);
  EXPECT_EQ(app.db.recno(), 1u);
  ASSERT_TRUE((*holder)->unlock(xbase::kIndexUpdateByte, 1));
}

TEST_F(LockWait, NetworkedOpenRefusedListsTheHolderAndRetries) {
  ASSERT_NO_FATAL_FAILURE(start_bert("excl ICD9"));
  remember();
  int waits = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    ++waits;
    if (waits == 1) {
      expect_box(c, 8, 5, 13, 75);
      expect_centred(c, 9, "Unable to open D:ICD9 at this time.");
      expect_centred(c, 10, "This file is in use by:  BERT");
    }
    if (waits == 2) {
      EXPECT_EQ(bert->ask("close"), "ok");
    }
  });
  EXPECT_TRUE(OPENFILE(*st.app, "d:icd9", false));
  EXPECT_EQ(waits, 2);
  expect_restored();
  EXPECT_TRUE(st.app->db.is_shared());
  EXPECT_FALSE(std::filesystem::exists(st.work("F_ERROR.LOG")));  // a refusal is not an error
}

}  // namespace
}  // namespace kx::data
