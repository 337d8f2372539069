// The search menu and the field help over the real code table.
#include "search/search_menu.h"

#include <gtest/gtest.h>

#include "platform/console/keys.h"
#include "screen_probe.h"
#include "search/help.h"
#include "search/matcher.h"
#include "search_fixture.h"

namespace kx::searchtest {
namespace {

using namespace kx::keys;

// Drives the search menu and its field help with scripted keys and compares what they paint, cell
// by cell, with expected text and attributes. In the menu tests run() queues the keys, lets the
// menu play them to its end and hands back snapshots, where at(n) is the screen after n keys;
// screen() is what remains once the menu has returned. The Help tests call HELP directly and copy
// the screen from a read hook, because the box is already gone when HELP returns. Rows and columns
// count from zero.
class SearchMenuTest : public ::testing::Test {
 protected:
  Station st;

  // Runs ICD91000 with `keys`; the menu must end with them (Esc at the
  // choice is the caller's business to add).
  std::unique_ptr<Snapshots> run(const std::vector<int>& keys) {
    // The whole script is queued before the call, since ICD91000 returns only after it has read
    // the key that leaves it.
    type_keys(st.console, keys);
    auto shots = std::make_unique<Snapshots>(st.console);
    try {
      search::ICD91000(*st.app);
    } catch (const ProgramEnd& e) {
      // A ProgramEnd becomes a test failure with a dump of the screen; the snapshots taken so far
      // still go back to the test.
      ADD_FAILURE() << "the program ended: " << e.message << "\n" << st.console.dump();
    }
    // A key left over means the menu returned earlier than the script expected.
    EXPECT_EQ(st.console.pending_keys(), 0u);
    return shots;
  }
  const VideoState& screen() { return st.console.video(); }
};

TEST_F(SearchMenuTest, BoxAndLightBar) {
  // Draw something the menu must restore on every pass.
  st.console.video().at(0, 0).ch = 'M';
  auto shots = run({kUp, kDown, kEsc});
  const VideoState& first = shots->at(0);
  // The box is 20 columns wide, 30 to 49: two border cells around 18 inner ones.
  EXPECT_EQ(text_at(first, 8, 30, 20), "\xC9" + std::string(18, '\xCD') + "\xBB");
  EXPECT_EQ(text_at(first, 9, 30, 20), "\xBA    SEARCH ON     \xBA");
  EXPECT_EQ(text_at(first, 10, 30, 20), "\xC7" + std::string(18, '\xC4') + "\xB6");
  EXPECT_EQ(text_at(first, 11, 30, 20), "\xBA  (D)escription   \xBA");
  EXPECT_EQ(text_at(first, 12, 30, 20), "\xBA  (C)ode          \xBA");
  EXPECT_EQ(text_at(first, 13, 30, 20), "\xC8" + std::string(18, '\xCD') + "\xBC");
  // The bar covers columns 32 to 47 only, so the borders and the blank beside each keep the normal
  // colour.
  EXPECT_TRUE(attrs_are(first, 11, 32, 16, kAttrM)) << "Description under the bar";
  EXPECT_TRUE(attrs_are(first, 12, 32, 16, kAttrN));
  EXPECT_TRUE(attrs_are(first, 9, 30, 20, kAttrN));
  EXPECT_FALSE(first.cursor_visible);
  EXPECT_EQ(first.at(0, 0).ch, 'M');
  // Up on Description: the bar on Code; Down on Code: back on Description.
  EXPECT_TRUE(attrs_are(shots->at(1), 12, 32, 16, kAttrM));
  EXPECT_TRUE(attrs_are(shots->at(1), 11, 32, 16, kAttrN));
  EXPECT_TRUE(attrs_are(shots->at(2), 11, 32, 16, kAttrM));
  EXPECT_TRUE(screen().cursor_visible);
}

TEST_F(SearchMenuTest, CodeEntryOpensAtOnceOnC) {
  // No Enter follows the letter: at(1) must already show the entry, and the lower-case c must work
  // like C.
  auto shots = run({'c', kEsc});
  const VideoState& v = shots->at(1);
  EXPECT_TRUE(attrs_are(v, 12, 32, 16, kAttrM)) << "the bar moved to Code";
  // The former bottom edge on row 13 turns into a divider and the box grows below it, here by one
  // line, with the new bottom on row 15.
  EXPECT_EQ(text_at(v, 13, 30, 20), "\xC7" + std::string(18, '\xC4') + "\xB6");
  EXPECT_EQ(text_at(v, 14, 30, 20), "\xBA  code:           \xBA");
  EXPECT_EQ(text_at(v, 15, 30, 20), "\xC8" + std::string(18, '\xCD') + "\xBC");
  EXPECT_TRUE(attrs_are(v, 14, 39, 6, 0x30)) << "the field being edited, COLOR_N enhanced";
  EXPECT_EQ(v.cursor_row, 14);
  // The box starts at column 30 and the label with its blanks fills 31 to 38, so the six-character
  // code field begins at 39.
  EXPECT_EQ(v.cursor_col, 39);
}

TEST_F(SearchMenuTest, EscInTheKeyEntryReturnsToTheCaller) {
  // One Esc in the description entry ends the menu: no second Esc needed.
  auto shots = run({kEnter, 'a', kEsc});
  const VideoState& v = shots->at(1);
  EXPECT_EQ(text_at(v, 14, 30, 20), "\xBA key 1:           \xBA");
  EXPECT_EQ(text_at(v, 15, 30, 20), "\xBA key 2:           \xBA");
  EXPECT_EQ(text_at(v, 16, 30, 20), "\xBA key 3:           \xBA");
  // Three key lines push the bottom edge to row 17, where the code entry ends at row 15.
  EXPECT_EQ(text_at(v, 17, 30, 20), "\xC8" + std::string(18, '\xCD') + "\xBC");
}

TEST_F(SearchMenuTest, LowerCaseKeysSearchInUpperCaseThenTheMenuComesBack) {
  std::vector<int> keys{'D'};
  for (char c : std::string("fracture")) keys.push_back(c);
  keys.push_back(kEnter);
  for (char c : std::string("femur")) keys.push_back(c);
  keys.push_back(kEnter);
  keys.push_back(kEnter);  // key 3 left blank; the entry ends
  keys.push_back(kEsc);    // leaves the search screen
  keys.push_back(kEsc);    // leaves the menu
  // 19 keys in all: D, 8 letters, Enter, 5 letters, two Enters and two Escs. The indexes below
  // count back from this total.
  const size_t typed = keys.size();
  auto shots = run(keys);
  // Nine keys are D and the eight letters, so this is key 1 before its Enter. The field holds nine
  // characters, hence the trailing blank.
  EXPECT_EQ(text_at(shots->at(9), 14, 39, 9), "FRACTURE ");
  // 19 - 3 = 16 keys: the Enter after femur has been read and key 3 is waiting.
  EXPECT_EQ(text_at(shots->at(typed - 3), 15, 39, 9), "FEMUR    ");
  // 19 - 2 = 17 keys: the blank key 3 has started the search and the list waits for its Esc. Row 2
  // holds the description of the selected line.
  const VideoState& list = shots->at(typed - 2);
  const std::string line = text_at(list, 2, 11, 67);
  // The table's descriptions are in mixed case, so the line is raised to upper case before the
  // comparison.
  EXPECT_NE(search::upper(line).find("FRACTURE"), std::string::npos) << line;
  // The menu is drawn afresh with Description under the bar.
  EXPECT_TRUE(attrs_are(screen(), 11, 32, 16, kAttrM));
  EXPECT_EQ(text_at(screen(), 14, 30, 20), std::string(20, ' ')) << "the saved screen was restored";
}

TEST_F(SearchMenuTest, F1InTheKeyFieldsShowsTheirHelp) {
  // F1 in key 2: the Key 2 text in a box from row 18 to 23; any key closes
  // it and the entry goes on with the field as it was.
  auto shots = run({'D', 'X', kEnter, 'Y', kF1, 'Q', kEsc});
  // Five keys, up to and including F1, have been read; at(4) is the same entry just before the box
  // and at(6) just after Q closed it.
  const VideoState& help = shots->at(5);
  EXPECT_EQ(text_at(help, 18, 19, 42), "\xC9" + std::string(40, '\xCD') + "\xBB");
  // 6 + 25 + 9 = 40 cells between the corners, which puts the prompt at column 26.
  EXPECT_EQ(text_at(help, 23, 19, 42), "\xC8" + std::string(6, '\xCD') +
                                           "PRESS ANY KEY TO CONTINUE" + std::string(9, '\xCD') +
                                           "\xBC");
  EXPECT_EQ(text_at(help, 19, 20, 40), "Key 2: You can further limit your search");
  EXPECT_EQ(text_at(help, 20, 20, 36), "by use of a second ALPHA descriptor.");
  EXPECT_EQ(text_at(help, 21, 20, 37), "Correct spelling for those characters");
  EXPECT_EQ(text_at(help, 22, 20, 18), "used is important.");
  EXPECT_TRUE(attrs_are(help, 18, 19, 42, kAttrHelp));
  EXPECT_TRUE(attrs_are(help, 21, 19, 42, kAttrHelp));
  EXPECT_FALSE(help.cursor_visible);
  // The key that closed the box did not reach the field; the screen is back.
  const VideoState& after = shots->at(6);
  EXPECT_EQ(text_at(after, 15, 39, 9), "Y        ");
  // Compared with the screen before F1 rather than a literal, so whatever lay under the box has to
  // return.
  EXPECT_EQ(text_at(after, 18, 19, 42), text_at(shots->at(4), 18, 19, 42));
  EXPECT_TRUE(after.cursor_visible);
}

TEST_F(SearchMenuTest, F1InTheCodeFieldShowsTheKeyOneText) {
  // The Enter only closes the help box, as any key would; the code entry is still open for the Esc
  // that follows.
  auto shots = run({'C', kF1, kEnter, kEsc});
  const VideoState& help = shots->at(2);
  EXPECT_EQ(text_at(help, 19, 20, 39), "Code/Key 1: Enter the value you wish to");
  EXPECT_EQ(text_at(help, 20, 20, 38), "start this search with.  A blank entry");
  EXPECT_EQ(text_at(help, 21, 20, 40), "will place you on the first table entry.");
  // This text has three lines; the box keeps its height and leaves the fourth blank.
  EXPECT_EQ(text_at(help, 22, 20, 40), std::string(40, ' '));
  EXPECT_EQ(text_at(help, 18, 19, 1), "\xC9");
  EXPECT_EQ(text_at(help, 23, 60, 1), "\xBC");
}

TEST(Help, MonochromeColoursAndTheNoHelpBox) {
  Station st2(false);
  st2.app->vars.set("MMDMONO", Value("Y"));
  VideoState seen;
  // The hook copies the screen while HELP waits for its key, the one moment the box is visible.
  st2.console.set_read_hook([&](ScriptedConsole& c) { seen = c.video(); });
  st2.console.push_key('x');
  search::HELP(*st2.app, "icd91100", 0, "mdesc");
  EXPECT_EQ(text_at(seen, 13, 20, 40), "     NO HELP ON FILE FOR THIS FIELD     ");
  EXPECT_EQ(text_at(seen, 10, 19, 1), "\xC9");
  EXPECT_EQ(text_at(seen, 15, 26, 25), "PRESS ANY KEY TO CONTINUE");
  EXPECT_TRUE(attrs_are(seen, 12, 19, 42, 0x07)) << "W/N in monochrome";
  EXPECT_EQ(st2.console.pending_keys(), 0u);
  // HELP called from HELP does nothing, not even wait for a key.
  st2.console.push_key('x');
  search::HELP(*st2.app, "HELP", 0, "MKEY");
  EXPECT_EQ(st2.console.pending_keys(), 1u);
}

TEST(Help, EveryFieldWithATextFindsItsBox) {
  // A text is found by procedure and variable together: MYN has a different one under each of
  // three procedures, and the names match in either case. An empty line1 or line4 is a real
  // expectation that the line is blank. The last two rows have no text and get the box on rows 10
  // to 15, whose message stands on its third line, which is not compared here.
  struct Case {
    const char* proc;
    const char* var;
    int top, bottom;
    const char* line1;
    const char* line4;
  } cases[] = {
      {"ICD91000", "MKEY", 18, 23, "Code/Key 1: Enter the value you wish to", ""},
      {"ICD91000", "MKEY2", 18, 23, "Key 2: You can further limit your search",
       "used is important."},
      {"ICD91000", "mkey3", 18, 23, "Key 3: You can limit your search even", "used is important."},
      {"ICD92100", "MYN", 15, 20, "REINDEX DATA FILES (Y/N): Enter a 'Y' if", ""},
      {"ICD92200", "MDISK", 17, 22, "INPUT DISK DRIVE: Enter the disk drive", ""},
      {"ICD92200", "MFILENAME", 16, 21, "DISTRIBUTION FILE NAME: Enter the name",
       "will prompt you for expected file names."},
      {"ICD92200", "MYN", 16, 21, "Continue (Y/N): Enter a 'Y' if you wish",
       "you wish to cancel this request."},
      {"icd9x", "MYN", 9, 14, "DATE CORRECT (Y/N): If your system date",
       "commands for setting system date."},
      {"ICD9X", "MDISK", 10, 15, "", ""},
      {"ICD91100", "MDESC", 10, 15, "", ""},
  };
  for (const Case& c : cases) {
    // A new station for each case starts from a blank screen, which the restore check at the end
    // of the loop relies on.
    Station st(false);
    VideoState seen;
    st.console.set_read_hook([&](ScriptedConsole& con) { seen = con.video(); });
    st.console.push_key(kEnter);
    search::HELP(*st.app, c.proc, 0, c.var);
    EXPECT_EQ(text_at(seen, c.top, 19, 1), "\xC9") << c.proc << c.var;
    EXPECT_EQ(text_at(seen, c.bottom, 60, 1), "\xBC") << c.proc << c.var;
    EXPECT_EQ(text_at(seen, c.bottom, 26, 25), "PRESS ANY KEY TO CONTINUE") << c.proc << c.var;
    // Text lines run from top + 1 to top + 4: for a box on rows 18 to 23, line1 is row 19 and
    // line4 row 22. Trimming drops the padding to 40 columns.
    EXPECT_EQ(trim(text_at(seen, c.top + 1, 20, 40)), c.line1) << c.proc << c.var;
    EXPECT_EQ(trim(text_at(seen, c.top + 4, 20, 40)), c.line4) << c.proc << c.var;
    EXPECT_TRUE(attrs_are(seen, c.top, 19, 42, kAttrHelp)) << c.proc << c.var;
    EXPECT_EQ(st.console.video().at(c.top, 19).ch, ' ') << "the screen is restored";
  }
}

}  // namespace
}  // namespace kx::searchtest
