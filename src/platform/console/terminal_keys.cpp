// Builds the table that turns a terminal's escape sequences into PC key codes, and reads a
// terminal's description without touching the terminal. read_terminal_info loads the description
// through terminfo, wraps its string lookup in a small function and hands that to key_table.
// Taking the lookup as a parameter lets key_table run without terminfo. Loading swaps the global
// cur_term, so each way out after the load puts the earlier one back.
#define NCURSES_WIDECHAR 1
// Both defines must stand before the curses headers to have effect. This one makes ncurses calls
// real functions instead of macros, which could clash with C++ names.
#define NCURSES_NOMACROS 1
#include "platform/console/terminal_keys.h"

#include <fcntl.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include "platform/console/keys.h"

namespace kx::term {

// The order of the three passes matters because the first definition of a sequence counts: named
// capabilities, then numbered function keys, then the fallbacks.
KeyTable key_table(const CapabilityLookup& cap) {
  KeyTable t;
  struct Named {
    const char* cap;
    int code;
  };
  static const Named kNamed[] = {
      {"kcuu1", keys::kUp},
      {"kcud1", keys::kDown},
      {"kcub1", keys::kLeft},
      {"kcuf1", keys::kRight},
      {"khome", keys::kHome},
      {"kend", keys::kEnd},
      {"kpp", keys::kPgUp},
      {"knp", keys::kPgDn},
      {"kich1", keys::kIns},
      {"kdch1", keys::kDel},
      {"kcbt", keys::kShiftTab},
      {"kent", keys::kEnter},
      {"ka1", keys::kHome},
      {"kc1", keys::kEnd},
      {"ka3", keys::kPgUp},
      {"kc3", keys::kPgDn},
      {"kb2", 0},
      {"kLFT5", keys::kCtrlLeft},
      {"kRIT5", keys::kCtrlRight},
      {"kHOM5", keys::kCtrlHome},
      {"kEND5", keys::kCtrlEnd},
      {"kPRV5", keys::kCtrlPgUp},
      {"kNXT5", keys::kCtrlPgDn},
  };
  auto add_cap = [&](const char* name, int code) {
    const std::string s = cap(name);
    // Absent capabilities come back empty and are skipped. One that does not begin with ESC, such
    // as a keypad Enter that sends a plain carriage return, is left to the decoder's handling of
    // ordinary characters.
    if (!s.empty() && s[0] == '\x1B') t.add(s, code);
  };
  for (const Named& k : kNamed) add_cap(k.cap, k.code);
  // Numbers 13 to 22 are the shifted keys, 25 to 34 Ctrl and 49 to 58 Alt, so kf13 gives -10, kf27
  // gives -22 and kf58 gives -39. The gaps, 23, 24 and 35 to 48, keep code 0: their sequences are
  // still added, so they are read whole and ignored, and no fallback can redefine them.
  for (int n = 1; n <= 58; ++n) {
    int code = 0;
    if (n <= 12) {
      code = keys::fkey(n);
    } else if (n <= 22) {
      code = -10 - (n - 13);  // Shift-F1..F10
    } else if (n >= 25 && n <= 34) {
      code = -20 - (n - 25);  // Ctrl-F1..F10
    } else if (n >= 49) {
      code = -30 - (n - 49);  // Alt-F1..F10
    }
    const std::string name = "kf" + std::to_string(n);
    add_cap(name.c_str(), code);
  }
  struct Seq {
    const char* seq;
    int code;
  };
  // Either cursor-key mode, the VT220 and console editing keys, and the
  // VT100 function keys, as terminals send them whatever TERM says.
  static const Seq kFallbacks[] = {
      {"\033[A", keys::kUp},           {"\033[B", keys::kDown},
      {"\033[C", keys::kRight},        {"\033[D", keys::kLeft},
      {"\033OA", keys::kUp},           {"\033OB", keys::kDown},
      {"\033OC", keys::kRight},        {"\033OD", keys::kLeft},
      {"\033[H", keys::kHome},         {"\033[F", keys::kEnd},
      {"\033OH", keys::kHome},         {"\033OF", keys::kEnd},
      {"\033[1~", keys::kHome},        {"\033[4~", keys::kEnd},
      {"\033[7~", keys::kHome},        {"\033[8~", keys::kEnd},
      {"\033[2~", keys::kIns},         {"\033[3~", keys::kDel},
      {"\033[5~", keys::kPgUp},        {"\033[6~", keys::kPgDn},
      {"\033OP", keys::fkey(1)},       {"\033OQ", keys::fkey(2)},
      {"\033OR", keys::fkey(3)},       {"\033OS", keys::fkey(4)},
      {"\033[11~", keys::fkey(1)},     {"\033[12~", keys::fkey(2)},
      {"\033[13~", keys::fkey(3)},     {"\033[14~", keys::fkey(4)},
      {"\033[15~", keys::fkey(5)},     {"\033[17~", keys::fkey(6)},
      {"\033[18~", keys::fkey(7)},     {"\033[19~", keys::fkey(8)},
      {"\033[20~", keys::fkey(9)},     {"\033[21~", keys::fkey(10)},
      {"\033[23~", keys::fkey(11)},    {"\033[24~", keys::fkey(12)},
      {"\033[[A", keys::fkey(1)},      {"\033[[B", keys::fkey(2)},
      {"\033[[C", keys::fkey(3)},      {"\033[[D", keys::fkey(4)},
      {"\033[[E", keys::fkey(5)},      {"\033[Z", keys::kShiftTab},
      {"\033OM", keys::kEnter},        {"\033[1;5D", keys::kCtrlLeft},
      {"\033[1;5C", keys::kCtrlRight}, {"\033[1;5H", keys::kCtrlHome},
      {"\033[1;5F", keys::kCtrlEnd},   {"\033[5;5~", keys::kCtrlPgUp},
      {"\033[6;5~", keys::kCtrlPgDn},
  };
  // Added last, so a fallback only fills in a sequence the description has not already claimed.
  for (const Seq& s : kFallbacks) t.add(s.seq, s.code);
  return t;
}

std::optional<TerminalInfo> read_terminal_info(const std::string& name) {
  // The description is read on /dev/null, so that nothing reaches the
  // terminal and its settings stay as they are; the current description
  // (an open terminal view's) is put back afterwards.
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  TERMINAL* const previous = cur_term;
  int err = 0;
  // Passing &err makes setupterm report a failure through its result; with a null pointer it would
  // print a message and exit the program.
  const int r = setupterm(name.c_str(), fd, &err);
  ::close(fd);
  // When cur_term has not moved there is no new description, and carrying on would free the
  // caller's one at the end.
  if (r != OK || cur_term == previous) {
    set_curterm(previous);
    return std::nullopt;
  }
  TERMINAL* const read = cur_term;
  // tigetstr returns null for an absent capability and (char*)-1 for a name that is not a string
  // capability; both become "". The text is copied because its storage belongs to the description
  // freed below.
  auto cap = [](const char* n) -> std::string {
    char* s = tigetstr(n);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? std::string() : std::string(s);
  };
  TerminalInfo info;
  info.addressable = !cap("cup").empty();
  info.colours = tigetnum("colors");
  info.keys = key_table(cap);
  // The previous description becomes current before the other is freed, so cur_term is not left on
  // freed memory. The key table holds its own copies of the sequences.
  set_curterm(previous);
  del_curterm(read);
  return info;
}

}  // namespace kx::term
