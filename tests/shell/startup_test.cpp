// Start-up of ICD9X: the switch, configuration restore, the machine checks,
// the network probe, the title screen and the date question, through the
// scripted console.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/mem_file.h"
#include "shell/shell_fixture.h"
#include "testkit/temp_dir.h"

namespace kx::testkit {
namespace {

// The landmark of the title screen: tests look for it to tell whether start-up got as far as the
// date question, and to pick the frame to inspect.
const std::string kTitleQuestion = "IS DATE CORRECT (Y/N).";

// ---- command line --------------------------------------------------------

struct SwitchCase {
  std::string arg;
  // Expected first scan line of the cursor. The last one is 13 in both shapes, so 12 is the normal
  // thin cursor and 1 the block.
  int cursor_top;
};

class CommandLine : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CommandLine, OnlyAnUpperCaseSlashCGivesTheBlockCursor) {
  ShellStation s;
  s.configure();
  s.keys({kEsc});  // leave at the date question
  EXPECT_EQ(s.run(GetParam().arg), 0);
  // Has to be an ASSERT, since front() on an empty vector is undefined. The first frame is the
  // screen at the first key read, before any input could change the cursor.
  ASSERT_FALSE(s.frames.empty());
  EXPECT_EQ(s.frames.front().cursor_top, GetParam().cursor_top);
  EXPECT_EQ(s.frames.front().cursor_bottom, 13);
  // Every quit puts the normal cursor back.
  EXPECT_EQ(s.console.video().cursor_top, 12);
  EXPECT_EQ(s.console.video().cursor_bottom, 13);
}

// "/CX" gives the block and "X/C" does not, so the switch counts only at the start of the argument
// and whatever follows it is ignored.
INSTANTIATE_TEST_SUITE_P(Args, CommandLine,
                         ::testing::Values(SwitchCase{"", 12}, SwitchCase{"/c", 12},
                                           SwitchCase{"/C", 1}, SwitchCase{"/CX", 1},
                                           SwitchCase{"X/C", 12}, SwitchCase{"/", 12}));

// ---- configuration restore ------------------------------------------------

TEST(Configuration, CompanionFileWinsAndThePracticeFormIsNeverShown) {
  ShellStation s;
  s.configure();
  // With this file gone, the practice values can come only from the companion's file. The last
  // check shows that start-up does not write it again.
  std::filesystem::remove(s.work("KORVALEX.MEM"));
  // Written as the companion product may write it: noise in the bytes a
  // reader ignores, its own module name, a variable this program does not know.
  write_mem_file(s.work("ORSMVBLS.MEM"),
                 {mem_char("MMDPNAME", "ORSAMI FAMILY PRACTICE          "),
                  mem_char("MMDPZIP", "99999     "), mem_char("MMDDSK", "C"), mem_num("MMDDATE", 4),
                  mem_char("MMD_MODULE", "ORSAMI"), mem_char("ORSBILLING", "Y")},
                 /*noise=*/true);
  s.keys({kEsc});
  EXPECT_EQ(s.run(), 0);
  EXPECT_FALSE(s.seen("< PRACTICE INFORMATION >"));
  EXPECT_TRUE(s.seen(kTitleQuestion));
  EXPECT_EQ(s.app->vars.str("MMDPNAME"), "ORSAMI FAMILY PRACTICE          ");
  EXPECT_EQ(s.app->vars.str("ORSBILLING"), "Y");
  // The companion's file says ORSAMI here, so the program's own module name must replace the
  // restored one, while the unknown ORSBILLING is kept as read.
  EXPECT_EQ(s.app->vars.str("MMD_MODULE"), "KORVALEX");
  // Date format 4 from the companion's MMDDATE.
  EXPECT_EQ(frame_text(s.last_frame_with(kTitleQuestion), 16, 36, 8), "20.12.26");
  EXPECT_FALSE(std::filesystem::exists(s.work("KORVALEX.MEM")));
}

TEST(Configuration, DeletedProgramFileRunsTheFirstRunSetUpAgain) {
  ShellStation s;
  s.configure();
  s.make_code_table({{"401.9", "1", "Essential hypertension"}});
  std::filesystem::remove(s.work("ICDMVBLS.MEM"));
  // Taken before the run, so that the comparison at the end shows the answer N left the table
  // unchanged byte for byte.
  const std::string table = read_file(s.work("ICD9.DBF"));
  // Rebuild question answered with the preset N, single user, then leave
  // at the date question.
  s.keys({kEnter, kEnter, kEsc});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.seen("** BUILDING ICD-9-CM FILES **"));
  const VideoState& q = s.last_frame_with("already exists - rebuild (Y/N):");
  EXPECT_EQ(frame_text(q, 15, 13, 5), "File ");
  EXPECT_EQ(frame_text(q, 15, 18, 10), "'ICD9.DBF'");
  EXPECT_TRUE(s.seen("System installed for:"));
  EXPECT_EQ(read_file(s.work("ICD9.DBF")), table);
  const auto icd = read_mem_file(s.work("ICDMVBLS.MEM"));
  // Stops the test on a missing variable, because the next line dereferences the pointer.
  ASSERT_NE(find_mem(icd, "ICD_USERS"), nullptr);
  EXPECT_EQ(find_mem(icd, "ICD_USERS")->text, "1");
}

TEST(Configuration, EscInTheInstallationTypeQuitsWithoutTheProgramFile) {
  ShellStation s;
  s.configure();
  std::filesystem::remove(s.work("ICDMVBLS.MEM"));
  s.keys({kEsc});  // no ICD9.DBF: the build asks nothing; Esc in ICDUSERX
  EXPECT_EQ(s.run(), 0);
  // With no program file left behind, the next start meets the set-up again, as in the test above
  // where the file was deleted.
  EXPECT_FALSE(std::filesystem::exists(s.work("ICDMVBLS.MEM")));
  EXPECT_TRUE(std::filesystem::exists(s.work("KORVALEX.MEM")));
  EXPECT_FALSE(s.seen(kTitleQuestion));
  EXPECT_EQ(s.console.row_text(12), std::string(80, ' '));
}

TEST(Configuration, StoredHandleIsRestoredButNeverUsed) {
  ShellStation s;
  s.configure();
  // Overwrites the file from configure(), whose handle is 0, so that a 7 found after the run can
  // only have come from this file.
  write_mem_file(s.work("ICDMVBLS.MEM"),
                 {mem_char("ICD_USERS", "1"), mem_char("ICD_VER", "1.03"), mem_num("ICD_HNDL", 7)});
  s.keys({kEsc});
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.app->vars.num("ICD_HNDL"), 7);  // restored; only OPEN_ICD9 gives it meaning
}

// ---- machine checks -------------------------------------------------------

TEST(DosVersion, OldDosShowsTheBoxAndOnlyEscStops) {
  // Two passes with the same two-key script. Esc ends the program at the box and leaves the second
  // key unread; 'x' gets past the box, and the second key then leaves at the date question.
  for (int key : {kEsc, static_cast<int>('x')}) {
    ShellStation s(Env{{"KORVALEX_DOS_VERSION", "3.20"}});
    s.configure();
    s.keys({key, kEsc});
    EXPECT_EQ(s.run(), 0);
    const VideoState& box = s.last_frame_with("DOS Version must be at least 3.3");
    EXPECT_EQ(frame_text(box, 19, 24, 32), "DOS Version must be at least 3.3");
    EXPECT_EQ(frame_text(box, 20, 30, 20), "Press <Esc> to abort");
    // Single-line corners in code page 437. They place the box on rows 18 to 21 and columns 20 to
    // 59, so the shadow cell checked below lies one row under it and one column to its left.
    EXPECT_EQ(box.at(18, 20).ch, 0xDA);
    EXPECT_EQ(box.at(21, 59).ch, 0xD9);
    EXPECT_EQ(box.at(19, 24).attr, 0x8E);  // COLOR_E: blinking bright yellow
    EXPECT_EQ(box.at(22, 19).attr, 8);     // shadow below and to the left
    EXPECT_EQ(s.seen(kTitleQuestion), key != kEsc) << key;
    if (key == kEsc) {
      EXPECT_EQ(s.console.video().cursor_top, 12);
    }
  }
}

TEST(DosVersion, ThreeThirtyIsEnough) {
  // The lowest version that passes: 3.30 counts as 3.3, so no box takes the Esc and it goes to the
  // date question.
  ShellStation s(Env{{"KORVALEX_DOS_VERSION", "3.30"}});
  s.configure();
  s.keys({kEsc});
  EXPECT_EQ(s.run(), 0);
  EXPECT_FALSE(s.seen("DOS Version"));
}

struct SpaceCase {
  std::string figure;  // KORVALEX_DISKSPACE_C, or "" for an invalid data drive
  std::string shown;   // the byte count at 9,31, or "" for no warning
};

class DiskSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(DiskSpace, WarningBelowOneMillionBytesNeverStops) {
  ShellStation s;
  s.configure();
  if (GetParam().figure.empty()) {
    // Data drive D, which is mapped to nothing: DISKSPACE gives -1.
    write_mem_file(s.work("KORVALEX.MEM"),
                   {mem_char("MMDPNAME", "X"), mem_char("MMDPZIP", "1"), mem_char("MMDDSK", "D")});
  } else {
    s.env.set("KORVALEX_DISKSPACE_C", GetParam().figure);
  }
  // Answers the warning. It is queued only when one is expected, as otherwise the date question
  // would receive it.
  if (!GetParam().shown.empty()) s.keys({'x'});
  s.keys({kEsc});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.seen(kTitleQuestion));
  if (GetParam().shown.empty()) {
    EXPECT_FALSE(s.seen("CURRENT AVAILABLE DISK SPACE IS:"));
    return;
  }
  const VideoState& w = s.last_frame_with("CURRENT AVAILABLE DISK SPACE IS:");
  EXPECT_EQ(frame_text(w, 7, 23, 32), "CURRENT AVAILABLE DISK SPACE IS:");
  // The figure is right-aligned in 11 columns and " bytes" adds 6, which makes 17: "999,999" comes
  // with four blanks before it, "-1" with nine.
  EXPECT_EQ(frame_text(w, 9, 31, 17), GetParam().shown + " bytes");
  EXPECT_EQ(frame_text(w, 14, 24, 25), "space before continuning.");
  EXPECT_EQ(frame_text(w, 15, 30, 16), "(Press any key.)");
  EXPECT_EQ(w.at(6, 20).ch, 0xC9);
  EXPECT_EQ(w.at(16, 56).ch, 0xBC);
  EXPECT_EQ(w.at(7, 23).attr, 0x47);  // COLOR_S
  EXPECT_FALSE(w.cursor_visible);
}

// The first two cases sit on either side of the limit: 999999 warns and 1000000 does not. The -1
// of an invalid drive is below the limit too, so it is shown like a real figure.
INSTANTIATE_TEST_SUITE_P(Figures, DiskSpace,
                         ::testing::Values(SpaceCase{"999999", "    999,999"},
                                           SpaceCase{"1000000", ""}, SpaceCase{"0", "          0"},
                                           SpaceCase{"", "         -1"}));

// ---- network and station --------------------------------------------------

struct NetCase {
  // The inputs: users becomes ICD_USERS and network becomes KORVALEX_NETWORK. The remaining fields
  // are what the run must produce.
  std::string users, network;
  bool networked, probed;
  std::string version;
};

class Network : public ::testing::TestWithParam<NetCase> {};

TEST_P(Network, OnlyAMultiUserInstallationProbesTheNetwork) {
  const NetCase& c = GetParam();
  ShellStation s(Env{{"KORVALEX_NETWORK", c.network}});
  s.configure(c.users);
  s.keys({kEsc});
  EXPECT_EQ(s.run(), 0);
  // The second argument is the opposite of the expected value, so falling back on it would fail
  // the check instead of passing by luck.
  EXPECT_EQ(s.app->vars.logical("NETWORKED", !c.networked), c.networked);
  // N_READY defines NETWORK: undefined means the network was never probed.
  EXPECT_EQ(s.app->vars.defined("NETWORK"), c.probed);
  const VideoState& t = s.last_frame_with(kTitleQuestion);
  // The version line is centred: 23 characters start at column (80 - 23) / 2 = 28, and the 34 of
  // the longer form at column 23.
  const int col = (80 - static_cast<int>(c.version.size())) / 2;
  EXPECT_EQ(frame_text(t, 21, col, static_cast<int>(c.version.size())), c.version);
  EXPECT_EQ(t.at(21, col - 1).ch, ' ');
}

// A single-user installation ignores a network that is present. In the last case the probe finds
// none and the longer version text still appears, so that text follows the installation type and
// not the result of the probe.
INSTANTIATE_TEST_SUITE_P(
    Installations, Network,
    ::testing::Values(NetCase{"1", "1", false, false, "KORVALEX - Version 1.03"},
                      NetCase{"?", "1", true, true, "KORVALEX - Version 1.03X 'NETBIOS'"},
                      NetCase{"?", "0", false, true, "KORVALEX - Version 1.03X 'NETBIOS'"}));

TEST(Station, MyIdIsTheFirstSixCharactersTrimmedAndUpperCased) {
  // The cut comes before the trim: " anna smith" is cut to " anna " and trimmed to "ANNA", whereas
  // trimming first would give "ANNA S". Only the plain letters are raised; the accented ones keep
  // their lower-case codes, 0x81 and 0x82.
  for (const auto& [name, id] : std::vector<std::pair<std::string, std::string>>{
           {" anna smith", "ANNA"},
           {"frontdesk2", "FRONTD"},
           {"Bo", "BO"},
           // Six characters, not six bytes, in the screen's code page.
           {"j\xC3\xBCrgen-pc", "J\x81RGEN"},
           {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", std::string(6, '\x82')}}) {
    ShellStation s(Env{{"KORVALEX_STATION", name}});
    s.configure();
    s.keys({kEsc});
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.app->vars.str("MYID"), id) << name;
  }
}

// ---- title screen and date question ---------------------------------------

TEST(Title, FrameLettersAndTexts) {
  ShellStation s;
  s.configure();
  s.keys({kEsc});
  EXPECT_EQ(s.run(), 0);
  const VideoState& t = s.last_frame_with(kTitleQuestion);
  // 78 line characters and two corners fill the 80 columns. Row 1 is the top, row 14 the divider
  // and row 17 the bottom of the frame.
  const std::string h78(78, '\xCD');
  EXPECT_EQ(frame_row(t, 1), "\xC9" + h78 + "\xBB");
  EXPECT_EQ(frame_row(t, 14), "\xCC" + h78 + "\xB9");
  EXPECT_EQ(frame_row(t, 17), "\xC8" + h78 + "\xBC");
  for (int r : {2, 3, 9, 10, 12, 13})
    EXPECT_EQ(frame_row(t, r), "\xBA" + std::string(78, ' ') + "\xBA") << r;
  // The border and 27 blanks put the question at columns 28 to 49, which leaves one blank before
  // the answer field at column 51.
  EXPECT_EQ(frame_text(t, 15, 0, 50), "\xBA" + std::string(27, ' ') + kTitleQuestion);
  EXPECT_EQ(frame_text(t, 11, 18, 43), "AMA ICD-9-CM, 9th Revision - Search Utility");
  EXPECT_EQ(t.at(1, 0).attr, 0x47);  // COLOR_S
  // Block letters: rows 4 to 8 from column 18, only block and line
  // characters, "(TM)" after them on row 8.
  const std::string allowed = std::string(" \xDB\xDC\xDF\xC4\xC5");
  for (int r = 4; r <= 8; ++r) {
    // A blank is among the allowed characters, so an empty row would pass the check below; this
    // one demands that something is drawn in the first letter's place.
    EXPECT_NE(frame_text(t, r, 18, 7), std::string(7, ' ')) << r;
    // Row 8 is read only up to column 64, because the "(TM)" after the letters would not pass as
    // block characters.
    const std::string letters = frame_text(t, r, 18, r == 8 ? 47 : 60);
    EXPECT_EQ(letters.find_first_not_of(allowed), std::string::npos) << r;
  }
  EXPECT_NE(frame_row(t, 8).find("(TM)"), std::string::npos);
  EXPECT_EQ(frame_row(t, 3).substr(1, 78), std::string(78, ' '));
  // Three notice lines under the version line.
  for (int r = 22; r <= 24; ++r) EXPECT_NE(frame_row(t, r), std::string(80, ' ')) << r;
  // The answer field (enhanced: inverse) and today's date (display-only).
  EXPECT_EQ(t.at(15, 51).ch, 'Y');
  EXPECT_EQ(t.at(15, 51).attr, 0x70);
  EXPECT_EQ(frame_text(t, 16, 36, 8), "12/20/26");
  EXPECT_EQ(t.at(16, 36).attr, 0x70);
}

class DateFormat : public ::testing::TestWithParam<std::pair<int, std::string>> {};

TEST_P(DateFormat, FollowsMmddate) {
  ShellStation s;
  s.configure();
  // Replaces the file from configure(), which holds date format 1, with one that holds the format
  // under test.
  write_mem_file(s.work("KORVALEX.MEM"), {mem_char("MMDPNAME", "X"), mem_char("MMDPZIP", "1"),
                                          mem_num("MMDDATE", GetParam().first)});
  s.keys({kEsc});
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(frame_text(s.last_frame_with(kTitleQuestion), 16, 36, 8), GetParam().second);
}

// Formats 2 and 3 look the same on this screen. 0 and 9 lie outside 1 to 6 and fall back to the
// month-first form of 1.
INSTANTIATE_TEST_SUITE_P(Formats, DateFormat,
                         ::testing::Values(std::pair{1, "12/20/26"}, std::pair{2, "20/12/26"},
                                           std::pair{3, "20/12/26"}, std::pair{4, "20.12.26"},
                                           std::pair{5, "20-12-26"}, std::pair{6, "26.12.20"},
                                           std::pair{0, "12/20/26"}, std::pair{9, "12/20/26"}));

TEST(DateQuestion, WrongDateShowsTheMessageAndQuits) {
  ShellStation s;
  s.configure();
  // The table has to exist for the last check to mean anything: without ICD9.DBF, a missing
  // ICD9.NTX would not show that opening was skipped.
  s.make_code_table({{"401.9", "1", "Essential hypertension"}});
  s.text("N");
  s.keys({kEnter, 'x'});
  EXPECT_EQ(s.run(), 0);
  const VideoState& m = s.last_frame_with("--- SYSTEM DATE ---");
  EXPECT_EQ(frame_text(m, 14, 29, 19), "--- SYSTEM DATE ---");
  EXPECT_EQ(frame_text(m, 15, 24, 31), "Please correct your system date");
  // The five trailing blanks are part of the expected text and bring it to the 32 columns read.
  EXPECT_EQ(frame_text(m, 16, 24, 32), "and then reload 'KORVALEX'.     ");
  EXPECT_EQ(frame_text(m, 18, 27, 27), "(press any key to continue)");
  EXPECT_EQ(m.at(13, 21).ch, 0xC9);
  EXPECT_EQ(m.at(19, 57).ch, 0xBC);
  EXPECT_FALSE(m.cursor_visible);
  EXPECT_EQ(s.console.video().cursor_top, 12);
  EXPECT_TRUE(s.console.video().cursor_visible);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(s.console.row_text(r), std::string(80, ' ')) << r;
  // The tables were never opened.
  EXPECT_FALSE(std::filesystem::exists(s.work("ICD9.NTX")));
}

TEST(DateQuestion, KeyTypedDuringTheTitleReachesTheQuestion) {
  // Typed ahead before the question is drawn: the question takes it.
  ShellStation s;
  s.configure();
  // Lower case on purpose: the question must take "n" as "N", which the test above sends.
  s.text("n");
  s.keys({kEnter, 'x'});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.seen("--- SYSTEM DATE ---"));
}

TEST(DateQuestion, F10ShowsTheMemoryBoxAndRestoresTheScreen) {
  ShellStation s;
  s.configure();
  // F10 opens the box, 'x' closes it and Esc leaves, so the frame with the box has a title frame
  // on each side.
  s.keys({kF10, 'x', kEsc});
  EXPECT_EQ(s.run(), 0);
  const VideoState& box = s.last_frame_with("AVAILABLE MEMORY");
  EXPECT_EQ(frame_text(box, 7, 31, 16), "AVAILABLE MEMORY");
  EXPECT_EQ(frame_text(box, 11, 34, 10), "Any key to");
  EXPECT_EQ(frame_text(box, 12, 35, 8), "continue");
  EXPECT_EQ(box.at(6, 29).ch, 0xC9);
  EXPECT_EQ(box.at(13, 48).ch, 0xBC);
  EXPECT_EQ(box.at(9, 41).ch, 'K');
  // Only the form of the figure is checked, not its value. Column 33 holds either '>' or a blank,
  // and the six columns after it hold digits, commas or leading blanks.
  const std::string figure = frame_text(box, 9, 33, 7);
  // "99,999" at 9,34, or ">99,999" from 9,33 when more is free.
  EXPECT_TRUE(
      figure == ">99,999" ||
      (figure[0] == ' ' && figure.find_first_not_of(" 0123456789,", 1) == std::string::npos))
      << figure;
  EXPECT_FALSE(box.cursor_visible);
  // The read after the box sees the title screen again, cell for cell.
  size_t i = 0;
  while (i < s.screens.size() && s.screens[i].find("AVAILABLE MEMORY") == std::string::npos) ++i;
  // Both bounds are needed before frames[i - 1] and frames[i + 1] are read. If the box was never
  // shown, i equals the number of screens and the second check stops the test.
  ASSERT_GT(i, 0u);
  ASSERT_LT(i + 1, s.frames.size());
  for (int r = 0; r < 25; ++r)
    EXPECT_EQ(frame_row(s.frames[i + 1], r), frame_row(s.frames[i - 1], r)) << r;
}

}  // namespace
}  // namespace kx::testkit
