// The first run: practice information form, initial build, installation
// type, and the configuration files it leaves, read back from their bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/console/keys.h"
#include "platform/core/value.h"
#include "shell/mem_file.h"
#include "shell/shell_fixture.h"
#include "testkit/temp_dir.h"

namespace kx::testkit {
namespace {

std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The practice information form's frame, as text at column 13.
void expect_practice_form(const ShellStation& s) {
  const VideoState& f = s.first_frame_with("< PRACTICE INFORMATION >");
  EXPECT_EQ(frame_text(f, 7, 13, 53), "\xC9" + std::string(14, '\xCD') +
                                          "< PRACTICE INFORMATION >" + std::string(13, '\xCD') +
                                          "\xBB");
  EXPECT_EQ(frame_text(f, 8, 13, 53), "\xBA" + std::string(51, ' ') + "\xBA");
  EXPECT_EQ(frame_text(f, 9, 13, 18), "\xBA  Practice name: ");
  EXPECT_EQ(frame_text(f, 10, 13, 17), "\xBA      Address..:");
  EXPECT_EQ(frame_text(f, 13, 13, 37), "\xBA      State....:               Zip.:");
  EXPECT_EQ(frame_text(f, 16, 13, 43), "\xBA        Disk drive to hold ICD-9-CM file: ");
  EXPECT_EQ(frame_text(f, 16, 56, 10), "C        \xBA");  // the drive field, preset C
  EXPECT_EQ(frame_text(f, 18, 13, 53), "\xC8" + std::string(9, '\xCD') +
                                           "< Information correct (Y/N):   >" +
                                           std::string(10, '\xCD') + "\xBC");
  EXPECT_EQ(f.at(7, 13).attr, 0x17);  // COLOR_N
}

// The installation-type menu, SINGLE USER highlighted (no network).
void expect_installation_type_menu(const ShellStation& s) {
  const VideoState& inst = s.last_frame_with("System installed for:");
  EXPECT_EQ(frame_text(inst, 11, 30, 21), "System installed for:");
  EXPECT_EQ(frame_text(inst, 12, 26, 28), "\xC7" + std::string(26, '\xC4') + "\xB6");
  EXPECT_EQ(frame_text(inst, 13, 27, 26), "        SINGLE USER       ");
  EXPECT_EQ(frame_text(inst, 14, 27, 26), "    MULTI-USER 'NETBIOS'  ");
  EXPECT_EQ(inst.at(13, 27).attr, 0x57);  // highlighted (COLOR_M): no network
  EXPECT_EQ(inst.at(14, 27).attr, 0x17);
}

// KORVALEX.MEM: every MMD variable, typed as the layout says.
void expect_practice_variables(const ShellStation& s) {
  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  auto text_of = [&](const char* name) {
    const MemRecord* r = find_mem(mmd, name);
    EXPECT_NE(r, nullptr) << name;
    return r && r->type == 'C' ? r->text : std::string("<missing>");
  };
  EXPECT_EQ(text_of("MMDPNAME"), padded("Good Health Clinic", 32));
  EXPECT_EQ(text_of("MMDPADD1"), std::string(32, ' '));
  EXPECT_EQ(text_of("MMDPCITY"), std::string(20, ' '));
  EXPECT_EQ(text_of("MMDPST"), std::string(12, ' '));
  EXPECT_EQ(text_of("MMDPZIP"), padded("AB1 2CD", 10));  // upper case
  EXPECT_EQ(text_of("MMDDSK"), "C");                     // typed "c"
  EXPECT_EQ(text_of("MMDMONO"), "N");
  EXPECT_EQ(text_of("MMDNCLR"), "W/B,N/BG,N+,,BG+/N");
  EXPECT_EQ(text_of("MMDSPCLR"), "W/R,GR+/N,N+,,BG+/N");
  EXPECT_EQ(text_of("MMDNPRT"), " ");
  const MemRecord* date = find_mem(mmd, "MMDINITDT");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->type, 'D');
  EXPECT_EQ(date->number, static_cast<double>(Date::from_ymd(2026, 12, 20).jdn));
  EXPECT_EQ(date->width, 1);
  const MemRecord* fmt = find_mem(mmd, "MMDDATE");
  ASSERT_NE(fmt, nullptr);
  EXPECT_EQ(fmt->type, 'N');
  EXPECT_EQ(fmt->number, 1);
  for (const MemRecord& r : mmd) EXPECT_EQ(r.name.rfind("MMD", 0), 0u) << r.name;
}

// ICDMVBLS.MEM: every ICD variable, the handle included.
void expect_installation_variables(const ShellStation& s) {
  const auto icd = read_mem_file(s.work("ICDMVBLS.MEM"));
  ASSERT_EQ(icd.size(), 3u);
  ASSERT_NE(find_mem(icd, "ICD_USERS"), nullptr);
  EXPECT_EQ(find_mem(icd, "ICD_USERS")->text, "1");
  ASSERT_NE(find_mem(icd, "ICD_VER"), nullptr);
  EXPECT_EQ(find_mem(icd, "ICD_VER")->text, "1.03");
  ASSERT_NE(find_mem(icd, "ICD_HNDL"), nullptr);
  EXPECT_EQ(find_mem(icd, "ICD_HNDL")->type, 'N');
}

// The MASTER MENU, exactly.
void expect_master_menu(const ShellStation& s) {
  const VideoState& m = s.last_frame_with("MASTER MENU");
  EXPECT_EQ(frame_text(m, 1, 0, 34), "\xC9" + std::string(32, '\xCD') + "\xBB");
  EXPECT_EQ(frame_text(m, 2, 0, 34), "\xBA          MASTER MENU           \xBA");
  EXPECT_EQ(frame_text(m, 3, 0, 34), "\xC7" + std::string(32, '\xC4') + "\xB6");
  EXPECT_EQ(frame_text(m, 4, 0, 34), "\xBA (S)earch AMA master files.     \xBA");
  EXPECT_EQ(frame_text(m, 5, 0, 34), "\xBA (U)tilities.                   \xBA");
  EXPECT_EQ(frame_text(m, 6, 0, 34), "\xBA <ESC>=Quit to DOS              \xBA");
  EXPECT_EQ(frame_text(m, 7, 0, 34), "\xC8" + std::string(32, '\xCD') + "\xBC");
  EXPECT_EQ(m.at(4, 1).attr, 0x57);  // option 1 highlighted in COLOR_M
  EXPECT_EQ(m.at(5, 1).attr, 0x17);  // the others in COLOR_N
  EXPECT_FALSE(m.cursor_visible);
}

TEST(FirstRun, FormBuildInstallationTypeTitleMenuAndExit) {
  ShellStation s;
  s.practice_form_keys("Good Health Clinic", "ab1 2cd", "c");
  s.keys({kEnter});      // installation type: SINGLE USER (no network)
  s.keys({kEnter});      // date correct
  s.later({kEsc, 'Y'});  // MASTER MENU: Esc, Yes
  EXPECT_EQ(s.run(), 0);

  expect_practice_form(s);
  expect_installation_type_menu(s);
  expect_practice_variables(s);
  expect_installation_variables(s);
  // The initial build made the code table; the first open its indexes.
  EXPECT_TRUE(std::filesystem::exists(s.work("ICD9.DBF")));
  EXPECT_TRUE(std::filesystem::exists(s.work("ICD9.NTX")));
  EXPECT_TRUE(std::filesystem::exists(s.work("ICD9.IA")));

  expect_master_menu(s);

  // Shut-down: screen cleared, normal cursor shown, every table closed.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(s.console.row_text(r), std::string(80, ' ')) << r;
  EXPECT_TRUE(s.console.video().cursor_visible);
  EXPECT_EQ(s.console.video().cursor_top, 12);
  ASSERT_TRUE(s.app->db.select(15));
  EXPECT_FALSE(s.app->db.used());
}

TEST(FirstRun, NameAndZipCannotBeLeftBlank) {
  ShellStation s;
  s.keys({kEnter, kEnter});  // refused twice on the empty name
  s.text("A");
  s.keys({kEnter, kEnter, kEnter, kEnter, kEnter});
  s.keys({kEnter});  // the empty ZIP code is refused too
  s.text("9");
  s.keys({kEnter, kEnter});  // ZIP, drive
  s.text("Y");
  s.keys({kEnter, kEsc});  // confirmed; Esc in the installation type
  EXPECT_EQ(s.run(), 0);
  // Had an Enter left a blank field, "A" and "9" would have landed in the
  // next fields.
  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_NE(find_mem(mmd, "MMDPNAME"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDPNAME")->text, padded("A", 32));
  ASSERT_NE(find_mem(mmd, "MMDPZIP"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDPZIP")->text, padded("9", 10));
}

TEST(FirstRun, AnswerNEditsAgainWithTheValuesAsTyped) {
  ShellStation s;
  s.text("FIRST");
  s.keys({kEnter, kEnter, kEnter, kEnter, kEnter});
  s.text("11111");
  s.keys({kEnter, kEnter, kEnter});  // ZIP, drive, answer N (preset)
  // Second pass: the name field still holds FIRST; change its first letter.
  s.text("W");
  s.keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});
  s.text("Y");
  s.keys({kEnter, kEsc});
  EXPECT_EQ(s.run(), 0);
  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_NE(find_mem(mmd, "MMDPNAME"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDPNAME")->text, padded("WIRST", 32));
}

TEST(FirstRun, EscInTheFormThenEscAtTheAnswerQuitsAndWritesNothing) {
  ShellStation s;
  s.text("HALF");
  s.keys({kEsc, kEsc});
  EXPECT_EQ(s.run(), 0);
  EXPECT_FALSE(std::filesystem::exists(s.work("KORVALEX.MEM")));
  EXPECT_FALSE(std::filesystem::exists(s.work("ICDMVBLS.MEM")));
  EXPECT_FALSE(std::filesystem::exists(s.work("ICD9.DBF")));
  for (int r = 0; r < 25; ++r) EXPECT_EQ(s.console.row_text(r), std::string(80, ' ')) << r;
  EXPECT_EQ(s.console.video().cursor_top, 12);
}

TEST(FirstRun, YesWithABlankNameGoesBackToTheFields) {
  // Esc leaves the fields with the name still blank; "Y" must not store a
  // configuration without a practice name.
  ShellStation s;
  s.keys({kEsc});
  s.text("Y");
  s.keys({kEnter});
  s.text("LATER");
  s.keys({kEnter, kEnter, kEnter, kEnter, kEnter});
  s.text("5");
  s.keys({kEnter, kEnter});
  s.text("Y");
  s.keys({kEnter, kEsc});
  EXPECT_EQ(s.run(), 0);
  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_NE(find_mem(mmd, "MMDPNAME"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDPNAME")->text, padded("LATER", 32));
}

TEST(FirstRun, DriveThatDoesNotExistCannotBeChosen) {
  // Every data file lives on the chosen drive and the form is shown only
  // once: a drive that does not exist would leave a configuration on which
  // no later start gets past the initial build.
  ShellStation s;
  s.text("DRIVES");
  s.keys({kEnter, kEnter, kEnter, kEnter, kEnter});
  s.text("1");
  s.keys({kEnter});
  s.text("q");
  s.keys({kEnter});  // refused: there is no drive Q
  s.keys({kEsc});    // Esc leaves the fields with Q still typed ...
  s.text("Y");
  s.keys({kEnter});  // ... and "Y" goes back to the fields
  s.keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});
  s.text("c");
  s.keys({kEnter});
  s.text("Y");
  s.keys({kEnter, kEsc});  // confirmed; Esc in the installation type
  EXPECT_EQ(s.run(), 0);
  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_NE(find_mem(mmd, "MMDDSK"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDDSK")->text, "C");
}

// The form says on row 24 why it holds the cursor, and the message goes
// with the next field left; "Y" on an incomplete form blanks its answer.
TEST(FirstRun, FormSaysWhyItHoldsTheCursor) {
  ShellStation s;
  s.keys({kEsc});  // leaves the fields with the name empty ...
  s.text("Y");
  s.keys({kEnter});  // ... so "Y" goes back to them
  s.keys({kEnter});  // refused: the name is empty
  s.text("NAMED");
  s.keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});  // ... ZIP refused
  s.text("7");
  s.keys({kEnter});
  s.text("q");
  s.keys({kEnter});  // refused: there is no drive Q
  s.text("c");
  s.keys({kEnter});
  s.text("Y");
  s.keys({kEnter, kEsc});
  EXPECT_EQ(s.run(), 0);
  const std::string name_msg = "** THE PRACTICE NAME CANNOT BE LEFT EMPTY **";
  const std::string zip_msg = "** THE ZIP CODE CANNOT BE LEFT EMPTY **";
  const std::string drive_msg = "** THERE IS NO DRIVE Q: ON THIS MACHINE **";
  const VideoState& n = s.first_frame_with(name_msg);
  EXPECT_EQ(frame_text(n, 24, 18, 44), name_msg);
  EXPECT_NE(n.at(24, 18).attr, 0x07);
  EXPECT_EQ(frame_text(s.first_frame_with(zip_msg), 24, 20, 39), zip_msg);
  EXPECT_EQ(frame_text(s.first_frame_with(drive_msg), 24, 19, 42), drive_msg);
  // Once the field is left the message is gone.
  bool cleared = false, blank_answer = false;
  for (size_t i = 0; i + 1 < s.screens.size(); ++i) {
    if (s.screens[i].find(drive_msg) != std::string::npos &&
        s.screens[i + 1].find(drive_msg) == std::string::npos &&
        frame_text(s.frames[i + 1], 24, 0, 80) == std::string(80, ' '))
      cleared = true;
    if (s.screens[i].find(name_msg) != std::string::npos &&
        frame_text(s.frames[i], 18, 13, 42) ==
            "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD< Information correct (Y/N):   >")
      blank_answer = true;
  }
  EXPECT_TRUE(cleared);
  EXPECT_TRUE(blank_answer);
  const auto mmd = read_mem_file(s.work("KORVALEX.MEM"));
  ASSERT_NE(find_mem(mmd, "MMDPNAME"), nullptr);
  EXPECT_EQ(find_mem(mmd, "MMDPNAME")->text, padded("NAMED", 32));
  EXPECT_EQ(find_mem(mmd, "MMDDSK")->text, "C");
}

TEST(FirstRun, InstallationTypePreselectsMultiUserOnANetwork) {
  ShellStation s(Env{{"KORVALEX_NETWORK", "1"}});
  s.practice_form_keys("NET CLINIC", "1", "C");
  s.keys({kEnter, kEsc});  // MULTI-USER preselected and taken; Esc at the date
  EXPECT_EQ(s.run(), 0);
  const VideoState& inst = s.last_frame_with("System installed for:");
  EXPECT_EQ(inst.at(14, 27).attr, 0x57);
  const auto icd = read_mem_file(s.work("ICDMVBLS.MEM"));
  ASSERT_NE(find_mem(icd, "ICD_USERS"), nullptr);
  EXPECT_EQ(find_mem(icd, "ICD_USERS")->text, "?");
  EXPECT_TRUE(s.app->vars.logical("NETWORKED"));
}

TEST(FirstRun, SuppliedCodeTableIsAppendedByTheInitialBuild) {
  ShellStation s;
  {
    // ICD9TEMP.DBF in the current directory, as the installation supplies it.
    ShellStation maker;
    maker.make_code_table({{"401.9", "1", "Essential hypertension"},
                           {"250.00", "1", "Diabetes mellitus"},
                           {"250.00", "2", "type II"}});
    std::filesystem::copy_file(maker.work("ICD9.DBF"), s.work("ICD9TEMP.DBF"));
  }
  s.practice_form_keys("X", "1", "C");
  s.keys({kEnter, kEsc});
  EXPECT_EQ(s.run(), 0);
  xbase::Engine db(posix_file_system(), system_clock());
  ASSERT_TRUE(db.select(1));
  ASSERT_TRUE(db.use(s.work("ICD9.DBF")));
  EXPECT_EQ(db.lastrec(), 3u);
}

}  // namespace
}  // namespace kx::testkit
