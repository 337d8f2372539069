// The code search while another station holds the code index's update lock
// (a station stopped in the middle of a change): each seek or step of the
// list waits in the lock box reading keys, Esc gives that step up, and the
// program never ends on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/cfts_wrappers.h"
#include "data/wait_box.h"
#include "platform/console/keys.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/lock_regions.h"
#include "screen_probe.h"
#include "search/search_screen.h"
#include "search_fixture.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace kx::searchtest {
namespace {

using namespace kx::keys;

const std::string kHeadline = "Unable to lock file at this time.";
const std::string kHolderLine = std::string("This file is locked by:  ") + data::kUnnamedHolder;

// A station of a network installation: the code table and its full-text
// index open shared, as start-up opens them there.
class SharedStation : public Station {
 public:
  SharedStation() {
    App& a = *app;
    cfts::CFTS_CLOSE(a, static_cast<int>(a.vars.num("ICD_HNDL")));
    a.db.close_all();
    a.vars.set("NETWORKED", Value(true));
    a.db.set_exclusive(false);
    open_code_table();
  }
};

// The update byte of ICD9.NTX held through an open file description of its
// own, as another station's would be.
class HeldUpdateByte {
 public:
  explicit HeldUpdateByte(const std::string& ntx) {
    auto f = posix_file_system().open(ntx, OpenMode::ReadWrite);
    if (!f || !(*f)->lock(xbase::kIndexUpdateByte, 1, LockKind::Exclusive))
      throw std::runtime_error("cannot hold the update byte of " + ntx);
    file_ = std::move(*f);
  }
  void release() { file_.reset(); }

 private:
  std::unique_ptr<File> file_;
};

bool same_screen(const VideoState& a, const VideoState& b) { return a.cells == b.cells; }

std::string run_code_search(Station& s, const std::string& code) {
  int mode = 2;
  std::string k1 = code, k2(9, ' '), k3(9, ' ');
  k1.resize(6, ' ');
  try {
    search::ICD91100(*s.app, mode, k1, k2, k3);
  } catch (const ProgramEnd& e) {
    return "the program ended: " + e.message;
  }
  return "";
}

TEST(CodeIndexLock, SeekAndPageStepWaitInTheBoxAndEscGivesTheStepUp) {
  // The opening seek of a code search, and a PgDn on its list, each meet
  // the held byte: the box comes after the engine's moment, keys are read
  // there, and an Esc 1.5 s later is taken at once. The opening given up
  // leaves the screen without a list (as Esc during the search does); the
  // PgDn given up leaves the list exactly as before the key, and the same
  // PgDn once the byte is free pages on.
  for (const bool at_opening : {true, false}) {
    SCOPED_TRACE(at_opening ? "opening seek" : "PgDn");
    SharedStation st;
    VirtualClock& clock = st.console.virtual_clock();
    std::unique_ptr<HeldUpdateByte> held;
    if (at_opening) held = std::make_unique<HeldUpdateByte>(st.file("ICD9.NTX"));
    VideoState before;
    int64_t asked = -1, boxed = -1, back = -1;
    std::string headline, holder, after_row7;
    bool restored = false;
    int phase = at_opening ? 1 : 0;
    const int64_t start = clock.now_ms();
    st.console.set_read_hook([&](ScriptedConsole& c) {
      if (c.pending_keys() > 0) return;
      const VideoState& v = c.video();
      switch (phase++) {
        case 0:  // the list of 486: the byte is taken, PgDn typed
          before = v;
          held = std::make_unique<HeldUpdateByte>(st.file("ICD9.NTX"));
          asked = clock.now_ms();
          c.push_key(kPgDn);
          break;
        case 1:  // the box
          boxed = clock.now_ms();
          headline = trim(text_at(v, 9, 6, 69));
          holder = trim(text_at(v, 10, 6, 69));
          c.push_key_after(1500, kEsc);
          break;
        case 2:  // the list again: the same PgDn with the byte free
          back = clock.now_ms();
          restored = same_screen(v, before);
          held->release();
          c.push_key(kPgDn);
          break;
        case 3:
          after_row7 = trim(text_at(v, 7, 4, 6));
          c.push_key(kEsc);
          break;
        default:
          c.push_key(kEsc);
          break;
      }
    });
    EXPECT_EQ(run_code_search(st, "486"), "");
    st.console.set_read_hook({});
    ASSERT_GE(boxed, 0) << "no box";
    EXPECT_LT(boxed - (at_opening ? start : asked), 1000);
    EXPECT_EQ(headline, kHeadline);
    EXPECT_EQ(holder, kHolderLine);
    if (at_opening) {
      EXPECT_EQ(phase, 2) << "the screen ended after the Esc";
      EXPECT_EQ(trim(text_at(st.console.video(), 7, 1, 78)), "") << "no list shown";
    } else {
      EXPECT_LT(back - (boxed + 1500), 100) << "Esc given up at once";
      EXPECT_TRUE(restored) << st.console.dump();
      EXPECT_NE(after_row7, "486") << "the next page";
      EXPECT_EQ(phase, 4);
    }
  }
}

TEST(CodeIndexLock, NextMatchGivenUpInTheBoxLeavesTheScreenAsItsOwnEscDoes) {
  // N's search meets the held byte when it lists the next match: Esc in
  // the box leaves the screen, as Esc during that search does, so the
  // enumeration is never resumed past a match it did not show.
  SharedStation st;
  std::unique_ptr<HeldUpdateByte> held;
  int phase = 0;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (c.pending_keys() > 0) return;
    if (phase == 0 && text_at(c.video(), 7, 1, 3) != ">>>") return;  // the search polling
    if (phase == 0) {                                                // the first match listed
      held = std::make_unique<HeldUpdateByte>(st.file("ICD9.NTX"));
      c.push_key('N');
      ++phase;
    } else if (trim(text_at(c.video(), 9, 6, 69)) == kHeadline) {
      ++phase;
      c.push_key_after(1500, kEsc);
    }
  });
  int mode = 1;
  std::string k1 = "CHOLERA  ", k2(9, ' '), k3(9, ' ');
  try {
    search::ICD91100(*st.app, mode, k1, k2, k3);
  } catch (const ProgramEnd& e) {
    ADD_FAILURE() << "the program ended: " << e.message;
  }
  st.console.set_read_hook({});
  EXPECT_EQ(phase, 2) << "one box, and the screen ended after its Esc";
}

TEST(CodeIndexLock, AnotherProcessHoldingTheByteMakesTheSearchWaitNotEnd) {
  // A second process holds the byte: the code search waits in the box, Esc
  // gives it up with the code table's files unchanged, and once the other
  // process lets go the same search lists the code.
  SharedStation st;
  testkit::ChildProcess bert(
      {std::string(KX_BINARY_DIR) + "/tests/data/tools/data_station", st.dir(), "BERT"});
  ASSERT_EQ(bert.reply().rfind("station ", 0), 0u);
  ASSERT_EQ(bert.ask("hold ICD9.NTX " + std::to_string(xbase::kIndexUpdateByte) + " 1"), "ok");
  const std::string dbf = testkit::read_file(st.file("ICD9.DBF")),
                    ntx = testkit::read_file(st.file("ICD9.NTX"));
  std::vector<std::string> boxes;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (c.pending_keys() > 0) return;
    boxes.push_back(trim(text_at(c.video(), 9, 6, 69)));
    c.push_key_after(500, kEsc);
  });
  EXPECT_EQ(run_code_search(st, "486"), "");
  ASSERT_EQ(boxes, std::vector<std::string>{kHeadline});
  EXPECT_EQ(testkit::read_file(st.file("ICD9.DBF")), dbf);
  EXPECT_EQ(testkit::read_file(st.file("ICD9.NTX")), ntx);

  ASSERT_EQ(bert.ask("release"), "ok");
  std::string row7;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (c.pending_keys() > 0) return;
    row7 = trim(text_at(c.video(), 7, 4, 6));
    c.push_key(kEsc);
  });
  EXPECT_EQ(run_code_search(st, "486"), "");
  st.console.set_read_hook({});
  EXPECT_EQ(row7, "486");
}

}  // namespace
}  // namespace kx::searchtest
