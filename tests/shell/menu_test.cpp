// The MASTER MENU: its light bar and exit question, the tables it works
// with, the way to the utilities and the personalization update.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/xbase/engine.h"
#include "shell/mem_file.h"
#include "shell/shell_fixture.h"
#include "testkit/temp_dir.h"

namespace kx::testkit {
namespace {

const std::vector<CodeLine> kCodes = {{"401.9", "1", "Essential hypertension, not specified"},
                                      {"250.00", "1", "Diabetes mellitus without complication"},
                                      {"465.9", "1", "Acute upper respiratory infection"}};

// A configured installation with a code table.
void ready(ShellStation& s, const std::string& users = "1") {
  s.configure(users);
  s.make_code_table(kCodes);
}

// Whether a table is open in work area n, and whether it was opened shared;
// the current area is left as it was.
struct AreaState {
  bool used = false, shared = false;
  std::string alias;
};
AreaState area(App& app, int n) {
  const int was = app.db.selected();
  AreaState a;
  if (app.db.select(n)) {
    a.used = app.db.used();
    a.shared = a.used && app.db.is_shared();
    a.alias = app.db.alias();
  }
  (void)app.db.select(was);
  return a;
}

TEST(MasterMenu, EscThenNoLeavesColorBForTheNextUnhighlight) {
  ShellStation s;
  ready(s);
  s.keys({kEnter});                    // date
  s.later({kEsc, 'N', kDown, kDown});  // Esc, No, two moves
  s.later({kEsc, 'Y'});
  VideoState before_exit;
  s.on_read = [&](ScriptedConsole& c) {
    if (c.pending_keys() == 2) before_exit = c.video();
  };
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.seen("Exit System"));
  EXPECT_EQ(before_exit.at(4, 1).attr, 0x07);  // left in COLOR_B (W/N)
  EXPECT_EQ(before_exit.at(5, 1).attr, 0x17);  // the highlight brought COLOR_N back
  EXPECT_EQ(before_exit.at(6, 1).attr, 0x57);  // highlighted in COLOR_M
  // The Yes/No box put back what it covered.
  EXPECT_EQ(frame_row(before_exit, 12), std::string(80, ' '));
}

TEST(MasterMenu, OtherKeysAreIgnoredAndLettersChooseInEitherCase) {
  ShellStation s;
  ready(s);
  s.keys({kEnter});
  s.later({'x', '7', kUp});  // ignored, ignored, wraps to option 3
  VideoState after_up;
  s.on_read = [&](ScriptedConsole& c) {
    if (c.pending_keys() == 4) after_up = c.video();
  };
  s.later({'u', kEsc});  // utilities (lower case), leave them
  s.later({kEsc, 'Y'});
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(after_up.at(6, 1).attr, 0x57);
  EXPECT_EQ(after_up.at(4, 1).attr, 0x17);
  EXPECT_TRUE(s.seen("UTILITIES"));
}

TEST(MasterMenu, ThirdLineAsksAndNoRedrawsTheMenu) {
  ShellStation s;
  ready(s);
  s.keys({kEnter});
  s.later({kDown, kDown, kEnter, 'N'});
  VideoState redrawn;
  s.on_read = [&](ScriptedConsole& c) {
    if (c.pending_keys() == 3) redrawn = c.video();
  };
  s.later({kUp, kEnter, 'Y'});
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(redrawn.at(4, 1).attr, 0x57);  // back on option 1
  EXPECT_EQ(redrawn.at(6, 1).attr, 0x17);
}

TEST(MasterMenu, TypeAheadFromTheTitleIsDroppedBeforeTheTablesOpen) {
  ShellStation s;
  ready(s);
  // Enter answers the date; the "U" typed with it must not reach the menu.
  s.keys({kEnter, 'U'});
  s.later({kEsc, 'Y'});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.seen("MASTER MENU"));
  EXPECT_FALSE(s.seen("UTILITIES"));
}

class PracticeTable : public ::testing::TestWithParam<bool> {};

TEST_P(PracticeTable, OpenedInAreaNineOnlyWhenItExists) {
  ShellStation s;
  ready(s);
  if (GetParam()) s.make_practice_table();
  s.keys({kEnter});
  s.later({kEsc, 'Y'});
  AreaState nine, fifteen;
  s.on_read = [&](ScriptedConsole& c) {
    if (c.pending_keys() == 2) {
      nine = area(*s.app, 9);
      fifteen = area(*s.app, 15);
    }
  };
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(nine.used, GetParam());
  if (GetParam()) {
    EXPECT_EQ(nine.alias, "CHGTABLE");
  }
  EXPECT_TRUE(fifteen.used);
  EXPECT_EQ(fifteen.alias, "ICD9");
  EXPECT_FALSE(fifteen.shared);  // single user: exclusive
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, PracticeTable, ::testing::Bool());

TEST(MasterMenu, MissingCodeTableEndsAfterTheOpenersBox) {
  ShellStation s;
  s.configure();
  s.keys({kEnter});
  s.later({kEsc});  // Esc in the "Unable to find" box
  EXPECT_EQ(s.run(), 1);
  EXPECT_TRUE(s.seen("Unable to find"));
  EXPECT_EQ(s.console.video().cursor_top, 12);
  EXPECT_FALSE(s.seen("MASTER MENU"));
}

TEST(Utilities, NetworkedOpensSharedAndUtilitiesReopenExclusively) {
  ShellStation s(Env{{"KORVALEX_NETWORK", "1"}});
  ready(s, "?");
  s.keys({kEnter});
  AreaState at_menu, in_utilities;
  s.on_read = [&](ScriptedConsole& c) {
    if (c.pending_keys() == 4) at_menu = area(*s.app, 15);
    if (c.pending_keys() == 3) in_utilities = area(*s.app, 15);
  };
  s.later({'U', kEsc, kEsc, 'Y'});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(at_menu.used);
  EXPECT_TRUE(at_menu.shared);
  EXPECT_TRUE(in_utilities.used);
  EXPECT_FALSE(in_utilities.shared);
  EXPECT_TRUE(s.seen("UTILITIES"));
}

TEST(Utilities, AnotherStationHoldingTheCodeTableSkipsTheMenu) {
  ShellStation s(Env{{"KORVALEX_NETWORK", "1"}});
  ready(s, "?");
  // The other station opens the code table shared once this one shows its
  // menu (so this one's start-up builds the indexes first).
  xbase::Engine other(posix_file_system(), system_clock());
  other.set_exclusive(false);
  bool other_open = false;
  AreaState after;
  s.on_read = [&](ScriptedConsole& c) {
    if (!other_open && c.row_text(2).find("MASTER MENU") != std::string::npos) {
      ASSERT_TRUE(other.select(1));
      ASSERT_TRUE(other.use(s.work("ICD9.DBF")));
      other_open = true;
    }
    if (c.pending_keys() == 2) after = area(*s.app, 15);
  };
  s.keys({kEnter});
  s.later({'U', kEsc});  // utilities; Esc in the "Unable to open" box
  s.later({kEsc, 'Y'});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(other_open);
  EXPECT_TRUE(s.seen("Unable to open"));
  EXPECT_FALSE(s.seen("UTILITIES"));
  // Back in the menu with the tables reopened shared, as at start-up.
  EXPECT_TRUE(after.used);
  EXPECT_TRUE(after.shared);
}

TEST(Personalization, UpdateRewritesBothFilesAndStoresTheModuleName) {
  ShellStation s;
  ready(s);
  const auto before = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_EQ(find_mem(before, "MMD_MODULE"), nullptr);
  s.keys({kEnter});
  s.later({'U', 'U'});   // utilities; personalization
  s.later_text("BEST");  // over "TEST PRACTICE"
  s.later({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});
  s.later_text("Y");
  s.later({kEnter});
  s.later({kDown, kEnter});    // MULTI-USER
  s.later({kEsc, kEsc, 'Y'});  // leave the utilities, the menu
  EXPECT_EQ(s.run(), 0);
  const VideoState& f = s.last_frame_with("< Information correct (Y/N): ");
  EXPECT_EQ(frame_text(f, 7, 28, 24), "< PRACTICE INFORMATION >");
  EXPECT_EQ(frame_text(f, 9, 14, 17), "   Practice name:");
  EXPECT_EQ(frame_text(f, 13, 14, 36), "      State....:               Zip.:");
  EXPECT_EQ(frame_text(f, 17, 23, 32), "< Information correct (Y/N): Y >");
  EXPECT_EQ(f.at(7, 13).ch, 0xC9);
  EXPECT_EQ(f.at(17, 65).ch, 0xBC);

  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_NE(find_mem(mmd, "MMD_MODULE"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMD_MODULE")->text, "KORVALEX");
  ASSERT_NE(find_mem(mmd, "MMDPNAME"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDPNAME")->text.substr(0, 13), "BEST PRACTICE");
  const auto icd = read_mem_file(s.work("ICDMVBLS.MEM"));
  ASSERT_NE(find_mem(icd, "ICD_USERS"), nullptr);
  EXPECT_EQ(find_mem(icd, "ICD_USERS")->text, "?");
  EXPECT_EQ(s.app->vars.str("VERSLINE"), "KORVALEX - Version 1.03X 'NETBIOS'");
}

// Values restored from KORVALEX.MEM are brought to the declared widths of
// their fields: a long name stays inside the frame, an empty state can be
// typed into.
TEST(Personalization, RestoredValuesAreFittedToTheirFields) {
  ShellStation s;
  ready(s);
  const std::string long_name(60, 'L');
  write_mem_file(s.work("KORVALEX.MEM"),
                 {mem_char("MMDPNAME", long_name), mem_char("MMDPST", ""),
                  mem_char("MMDPZIP", "12345     "), mem_char("MMDDSK", "C")});
  s.keys({kEnter});
  s.later({'U', 'U'});
  s.later({kEnter, kEnter, kEnter, kEnter});  // name, both addresses, city
  s.later_text("NY");
  s.later({kEnter, kEnter});  // state, ZIP
  s.later_text("Y");
  s.later({kEnter});
  s.later({kEnter});  // installation type: single user
  s.later({kEsc, kEsc, 'Y'});
  EXPECT_EQ(s.run(), 0);
  const VideoState& f = s.last_frame_with("< Information correct (Y/N): ");
  EXPECT_EQ(frame_text(f, 9, 31, 32), std::string(32, 'L'));
  EXPECT_EQ(frame_text(f, 9, 63, 3), "  \xBA");
  EXPECT_EQ(frame_text(f, 10, 14, 3), "   ");
  EXPECT_EQ(frame_text(f, 13, 31, 12), "NY          ");
  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_NE(find_mem(mmd, "MMDPST"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDPST")->text, "NY" + std::string(10, ' '));
  EXPECT_EQ(find_mem(mmd, "MMDPNAME")->text, std::string(32, 'L'));
}

TEST(Personalization, EscCancelsAndSavesNothing) {
  ShellStation s;
  ready(s);
  const std::string mmd = read_file(s.work("KORVALEX.MEM"));
  const std::string icd = read_file(s.work("ICDMVBLS.MEM"));
  s.keys({kEnter});
  s.later({'U', 'U'});
  s.later_text("GONE");
  s.later({kEsc, kEsc});  // leave the fields, then the answer
  s.later({kEsc});        // the notice's key: Esc also skips the installation type
  s.later({kEsc, kEsc, 'Y'});
  EXPECT_EQ(s.run(), 0);
  const VideoState& n = s.last_frame_with("** PERSONALIZATION UPDATE CANCELLED **");
  EXPECT_EQ(frame_text(n, 15, 21, 38), "** PERSONALIZATION UPDATE CANCELLED **");
  EXPECT_EQ(frame_text(n, 17, 24, 30), "< PRESS ANY KEY TO CONTINUE. >");
  EXPECT_EQ(n.at(15, 21).attr, 0x9E);  // blinking bright yellow on blue
  EXPECT_FALSE(s.seen("System installed for:"));
  EXPECT_EQ(read_file(s.work("KORVALEX.MEM")), mmd);
  EXPECT_EQ(read_file(s.work("ICDMVBLS.MEM")), icd);
}

TEST(Personalization, CompanionConfigurationOnlyShowsTheNotice) {
  ShellStation s;
  ready(s);
  std::filesystem::remove(s.work("KORVALEX.MEM"));
  write_mem_file(s.work("ORSMVBLS.MEM"),
                 {mem_char("MMDPNAME", "ORSAMI CLINIC" + std::string(19, ' ')),
                  mem_char("MMDPZIP", "54321     "), mem_char("MMDDSK", "C")});
  s.keys({kEnter});
  s.later({'U', 'U'});
  s.later({'x'});     // the notice
  s.later({kEnter});  // installation type: single user
  s.later({kEsc, kEsc, 'Y'});
  EXPECT_EQ(s.run(), 0);
  const VideoState& n = s.last_frame_with("** YOUR 'ORSAMI' PERSONALIZATION IS USED! **");
  EXPECT_EQ(frame_text(n, 15, 18, 44), "** YOUR 'ORSAMI' PERSONALIZATION IS USED! **");
  EXPECT_EQ(frame_text(n, 9, 31, 13), "ORSAMI CLINIC");  // shown read-only
  EXPECT_FALSE(s.seen("< Information correct (Y/N):"));
  EXPECT_FALSE(std::filesystem::exists(s.work("KORVALEX.MEM")));
  EXPECT_TRUE(s.seen("System installed for:"));
}

}  // namespace
}  // namespace kx::testkit
