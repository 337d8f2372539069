/*
 * Sets up a station's files, feeds scripted keys to ICD9X and keeps a copy of the screen at each
 * key read, so that tests can search what was displayed. The constructor fills the environment
 * before start() and then installs the read hook; a test writes its files and queues its keys
 * before run(). The hook adds one entry to screens and one to frames per read, so an index found
 * by searching the text in one selects the cells in the other.
 */
#include "shell/shell_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "shell/mem_file.h"
#include "shell/startup.h"

namespace kx::testkit {

namespace {

std::string screen_of(const VideoState& v) {
  std::string s;
  for (int r = 0; r < VideoState::kRows; ++r) s += frame_row(v, r) + "\n";
  return s;
}

void check(const Status& st) {
  if (!st) throw std::runtime_error("fixture: " + st.message());
}

}  // namespace

std::string frame_row(const VideoState& v, int r) { return frame_text(v, r, 0, VideoState::kCols); }

// Stops at the right edge, so the result can be shorter than len: on an 80-column screen, column
// 76 with len 10 gives four characters. The caller keeps r and c on the screen.
std::string frame_text(const VideoState& v, int r, int c, int len) {
  std::string s;
  for (int i = c; i < c + len && i < VideoState::kCols; ++i) s += static_cast<char>(v.at(r, i).ch);
  return s;
}

ShellStation::ShellStation(const Env& vars) {
  env.set("KORVALEX_STATION", "ANNA");
  env.set("KORVALEX_NETWORK", "0");
  env.set("KORVALEX_DISKSPACE_C", "50000000");
  // Set after the defaults, so a test's own value for the same name takes their place.
  for (const auto& [k, v] : vars) env.set(k, v);
  start();
  console.set_read_hook([this](ScriptedConsole& c) {
    // Recorded before on_read runs, so that hook finds the current screen at the back of both
    // vectors.
    frames.push_back(c.video());
    screens.push_back(screen_of(c.video()));
    if (on_read) on_read(c);
  });
}

void ShellStation::configure(const std::string& icd_users) {
  write_mem_file(
      work("KORVALEX.MEM"),
      {mem_char("MMDPNAME", "TEST PRACTICE" + std::string(19, ' ')),
       mem_char("MMDPZIP", "12345     "), mem_char("MMDDSK", "C"), mem_num("MMDDATE", 1)});
  write_mem_file(work("ICDMVBLS.MEM"), {mem_char("ICD_USERS", icd_users),
                                        mem_char("ICD_VER", "1.03"), mem_num("ICD_HNDL", 0)});
}

void ShellStation::make_code_table(const std::vector<CodeLine>& lines) {
  xbase::Engine db(posix_file_system(), system_clock());
  db.set_exclusive(true);
  const std::string path = work("ICD9.DBF");
  check(db.create_table(path,
                        {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}));
  check(db.select(1).status());
  check(db.use(path));
  for (const CodeLine& l : lines) {
    check(db.append_blank());
    check(db.replace("CODE", Value(l.code)));
    check(db.replace("R_NO", Value(l.r_no)));
    check(db.replace("DESC", Value(l.desc)));
  }
  check(db.commit());
  db.close_all();
}

void ShellStation::make_practice_table() {
  xbase::Engine db(posix_file_system(), system_clock());
  db.set_exclusive(true);
  const std::string path = work("CHGTABLE.DBF");
  check(db.create_table(path, {{"CHG_TABLE", 'C', 2, 0, 0},
                               {"CHG_CODE", 'C', 8, 0, 0},
                               {"CHG_DESC", 'C', 40, 0, 0},
                               {"LUPDATE", 'D', 8, 0, 0}}));
  check(db.select(1).status());
  check(db.use(path));
  check(db.append_blank());
  check(db.replace("CHG_TABLE", Value("99")));
  check(db.replace("CHG_DESC", Value("ICD-9-CM DIAGNOSTIC CODES")));
  check(db.commit());
  db.close_all();
}

void ShellStation::practice_form_keys(const std::string& name, const std::string& zip,
                                      const std::string& drive) {
  text(name);
  keys({kEnter, kEnter, kEnter, kEnter, kEnter});  // name, two address lines, city, state
  text(zip);
  keys({kEnter});
  text(drive);
  keys({kEnter});
  text("Y");
  keys({kEnter});
}

// The time carries over between calls, which keeps the keys in order: two keys go out at 100000
// and 100010 ms, and the next call starts at 100020.
void ShellStation::later(const std::vector<int>& codes) {
  for (int k : codes) {
    console.push_key_at(later_ms_, k);
    later_ms_ += 10;
  }
}

void ShellStation::later_text(const std::string& s) {
  // Going through unsigned char keeps bytes above 127 positive; as negative numbers they could be
  // taken for function keys such as kF10, which is -9.
  for (unsigned char c : s) later({static_cast<int>(c)});
}

int ShellStation::run(const std::string& arg) {
  try {
    return shell::ICD9X(*app, arg);
  } catch (const ScriptOutOfKeys& e) {
    ADD_FAILURE() << e.message;
    return -1;
  }
}

bool ShellStation::seen(const std::string& text) const {
  for (const std::string& s : screens) {
    if (s.find(text) != std::string::npos) return true;
  }
  return false;
}

// The reference points into frames, and a further key read may reallocate that vector, so use it
// after run() has returned.
const VideoState& ShellStation::first_frame_with(const std::string& text) const {
  for (size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].find(text) != std::string::npos) return frames[i];
  }
  ADD_FAILURE() << "never shown: " << text;
  // ADD_FAILURE does not end the test, so the caller still needs an object to refer to.
  static VideoState none;
  return none;
}

const VideoState& ShellStation::last_frame_with(const std::string& text) const {
  // Compares before it decrements, so the unsigned index never wraps in the body: three screens
  // give 2, 1, 0 and an empty list gives nothing.
  for (size_t i = screens.size(); i-- > 0;) {
    if (screens[i].find(text) != std::string::npos) return frames[i];
  }
  ADD_FAILURE() << "never shown: " << text;
  static VideoState none;
  return none;
}

}  // namespace kx::testkit
