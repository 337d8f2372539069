// Files this user may only read, by their real modes. The tests run as
// root, which writes a file whatever its mode says, so each case runs as an
// unprivileged user (testkit/unprivileged.h) and reports what it saw.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/core/program_end.h"
#include "shell/shell_fixture.h"
#include "testkit/temp_dir.h"
#include "testkit/unprivileged.h"

namespace kx::testkit {
namespace {

// At how many key reads a text was on the screen.
int reads_showing(const ShellStation& s, const std::string& text) {
  int n = 0;
  for (const std::string& screen : s.screens)
    if (screen.find(text) != std::string::npos) ++n;
  return n;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// Runs the program to its end, or to a fatal ending: "status N" or
// "ended: MESSAGE".
std::string ending(ShellStation& s) {
  try {
    return "status " + std::to_string(s.run());
  } catch (const ProgramEnd& e) {
    return "ended: " + e.message;
  }
}

// A CHGTABLE.DBF this user may only read, or may not read at all, is
// noticed when the tables open: the box names the file and says what cannot
// be done, the log keeps the line, and the program goes on; a transfer says
// the same and writes nothing; the file is as it was.
TEST(ReadOnlyFiles, PracticeTableIsNoticedAtTheOpenAndOnlyTheTransferIsOut) {
  struct Case {
    mode_t mode;
    std::string why;
  } cases[] = {
      {0444, "CHGTABLE.DBF: cannot be written"},
      {0, "CHGTABLE.DBF: cannot be read; let this user read it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string report = run_unprivileged([&c] {
      ShellStation s;
      s.configure();
      s.make_code_table({{"401.9", "1", "Essential hypertension"}});
      s.make_practice_table();
      const std::string before = read_file(s.work("CHGTABLE.DBF"));
      ::chmod(s.work("CHGTABLE.DBF").c_str(), c.mode);
      // Start-up's box, then a code search, T on the code and its box.
      s.keys({kEnter});
      s.later({kEnter, 'S', 'C'});
      s.later_text("401.9");
      s.later({kEnter, 'T', kEnter, kEsc, kEsc, kEsc, kEsc, 'Y'});
      std::string out = ending(s) + "\n";
      out += "boxes " + std::to_string(reads_showing(s, c.why + "; no transfers")) + "\n";
      out += "search shown " + std::to_string(s.seen(">>>401.9")) + "\n";
      const std::string log = read_file(s.work("F_ERROR.LOG"));
      out += "log lines " + std::to_string(count_of(log, ", open error C:CHGTABLE.DBF " + c.why)) +
             "\n";
      ::chmod(s.work("CHGTABLE.DBF").c_str(), 0644);
      out +=
          std::string("unchanged ") + (read_file(s.work("CHGTABLE.DBF")) == before ? "yes" : "no");
      return out;
    });
    EXPECT_EQ(report,
              "status 0\n"
              "boxes 2\n"
              "search shown 1\n"
              "log lines 2\n"
              "unchanged yes");
  }
}

// A code table this user may only read cannot be kept to the station for
// the utilities: the keep, like the exclusive open, needs the file open for
// writing, and without it other stations could get in while the utilities
// rebuild the indexes under them. The utilities are refused in the error
// box naming the file, the log keeps the line, the program goes on at the
// MASTER MENU with the tables open again, and the file is untouched.
TEST(ReadOnlyFiles, CodeTableThisUserMayOnlyReadRefusesTheUtilities) {
  const std::string report = run_unprivileged([] {
    ShellStation s;
    s.configure();
    s.make_code_table({{"401.9", "1", "Essential hypertension"}});
    ::chmod(s.work("ICD9.DBF").c_str(), 0444);
    const std::string before = read_file(s.work("ICD9.DBF"));
    s.keys({kEnter});
    s.later({'U', kEnter, 'S', 'C'});
    s.later_text("401.9");
    s.later({kEnter, kEsc, kEsc, kEsc, 'Y'});
    std::string out = ending(s) + "\n";
    out += "utilities " + std::to_string(reads_showing(s, "UTILITIES")) + "\n";
    out += "boxes " +
           std::to_string(reads_showing(
               s, "ICD9.DBF: cannot be written (this user may only read it); no utilities")) +
           "\n";
    out += "search shown " + std::to_string(s.seen(">>>401.9")) + "\n";
    out += "log lines " +
           std::to_string(count_of(read_file(s.work("F_ERROR.LOG")),
                                   ", open error C:ICD9.DBF ICD9.DBF: cannot be written (this user "
                                   "may only read it)")) +
           "\n";
    out += std::string("unchanged ") + (read_file(s.work("ICD9.DBF")) == before ? "yes" : "no");
    return out;
  });
  EXPECT_EQ(report,
            "status 0\n"
            "utilities 0\n"
            "boxes 1\n"
            "search shown 1\n"
            "log lines 1\n"
            "unchanged yes");
}

// The first run where this user may not write: the practice form's file in
// a read-only current directory, the code table on a read-only data
// drive. The program ends naming the file that cannot be written (not the
// hidden name it is first written under), why, and the way out; nothing is
// left half-written.
TEST(ReadOnlyFiles, FirstRunWhereNothingCanBeWrittenNamesTheFileAndTheWayOut) {
  struct Case {
    const char* what;
    const char* drive;       // the data drive typed in the form
    bool read_only_current;  // else the data drive's directory is read-only
    std::string ending;      // what follows "line N, "
    std::string left;        // the current directory's files afterwards
  } cases[] = {
      {"current directory read-only", "C", true,
       "write error KORVALEX.MEM: cannot be written (this user may not write in its directory); "
       "let this user write there and start again",
       ""},
      {"data drive read-only", "D", false,
       "write error ICD9.DBF: cannot be written (this user may not write in its directory); "
       "let this user write there and start again",
       "F_ERROR.LOG KORVALEX.MEM TEMP.DBF "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = run_unprivileged([&c] {
      TempDir drive_d;
      ShellStation s(
          Env{{"KORVALEX_DRIVE_D", drive_d.path()}, {"KORVALEX_DISKSPACE_D", "50000000"}});
      ::chmod((c.read_only_current ? s.work_dir : drive_d.path()).c_str(), 0555);
      s.practice_form_keys("CLINIC", "1", c.drive);
      s.keys({kEnter});
      std::string out = ending(s);
      const size_t from = out.find(", ");
      out = from == std::string::npos ? out : out.substr(from + 2);
      out += "\n";
      for (const char* name : {"F_ERROR.LOG", "ICDMVBLS.MEM", "KORVALEX.MEM", "TEMP.DBF"})
        if (::access(s.work(name).c_str(), F_OK) == 0) out += std::string(name) + " ";
      out += "\ndrive D:";
      for (const char* name : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"})
        if (::access((drive_d.path() + "/" + name).c_str(), F_OK) == 0)
          out += std::string(" ") + name;
      ::chmod(s.work_dir.c_str(), 0755);
      ::chmod(drive_d.path().c_str(), 0755);
      return out;
    });
    EXPECT_EQ(report, c.ending + "\n" + c.left + "\ndrive D:");
  }
}

}  // namespace
}  // namespace kx::testkit
