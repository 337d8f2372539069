#pragma once
// One station for the shell tests: a scripted console over a virtual clock,
// the real file system, and an App whose current directory (drive C, which
// is also the data drive: MMDDSK "C") is a temporary directory. The
// environment fixes the station name, the network (absent unless asked) and
// a comfortable free-space figure, so nothing depends on the machine.
//
// Every key read records the screen, so a test can ask whether a text was
// ever shown, and find the screen shown at the read before a given key.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/station.h"

namespace kx::testkit {

inline constexpr int kEnter = 13, kEsc = 27, kUp = 5, kDown = 24, kF10 = -9;

struct CodeLine {
  std::string code, r_no, desc;
};

using Env = std::map<std::string, std::string>;

class ShellStation : public Station {
 public:
  explicit ShellStation(const Env& env = {});

  // Writes KORVALEX.MEM (practice "TEST PRACTICE", ZIP "12345", drive C)
  // and ICDMVBLS.MEM (ICD_USERS as given), as a configured installation.
  void configure(const std::string& icd_users = "1");
  // ICD9.DBF (and nothing else) in the layout of the code table.
  void make_code_table(const std::vector<CodeLine>& lines);
  // CHGTABLE.DBF with CHG_TABLE C2, CHG_CODE C8, CHG_DESC C40, LUPDATE D.
  void make_practice_table();

  // Queues keys: codes, or the bytes of a text.
  void keys(const std::vector<int>& codes) { console.push_keys(codes); }
  void text(const std::string& s) { console.push_text(s); }
  // Keys typed later (after a pause of virtual time), so they survive the
  // type-ahead discard before the tables open.
  void later(const std::vector<int>& codes);
  void later_text(const std::string& s);
  // The first-run practice form filled in and confirmed.
  void practice_form_keys(const std::string& name, const std::string& zip,
                          const std::string& drive);

  // Runs ICD9X; an exhausted script fails the test and returns -1. A fatal
  // ending (ProgramEnd) passes to the caller.
  int run(const std::string& arg = "");

  // Screens recorded at every key read (rows joined by '\n', code page 437
  // bytes), and the attributes with them.
  std::vector<std::string> screens;
  std::vector<VideoState> frames;
  bool seen(const std::string& text) const;
  // The screen of the first / last read at which `text` was shown; fails
  // when never.
  const VideoState& first_frame_with(const std::string& text) const;
  const VideoState& last_frame_with(const std::string& text) const;
  // An extra hook run at every read after the screen was recorded.
  std::function<void(ScriptedConsole&)> on_read;

 private:
  int64_t later_ms_ = 100'000;
};

// Row r of a frame as text / the attribute at r, c.
std::string frame_row(const VideoState& v, int r);
std::string frame_text(const VideoState& v, int r, int c, int len);

}  // namespace kx::testkit
