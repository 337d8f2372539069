#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "platform/console/terminal_keys.h"

#include <ncursesw/curses.h>

#include "platform/console/cp437.h"
#include "platform/console/keys.h"

namespace kx::term {

void install_key_fallbacks() {
  struct Seq {
    const char* seq;
    int code;
  };
  static const Seq kSeqs[] = {
      {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[H", KEY_HOME},
      {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
      {"\033[7~", KEY_HOME},   {"\033[8~", KEY_END},    {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
      {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},  {"\033[2~", KEY_IC},
      {"\033[3~", KEY_DC},     {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},
      {"\033[C", KEY_RIGHT},   {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},
      {"\033OB", KEY_DOWN},    {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},
      {"\033[Z", KEY_BTAB},    {"\033OM", KEY_ENTER},
  };
  for (const Seq& s : kSeqs) {
    // 0: not bound and no prefix conflict with a bound sequence.
    if (key_defined(s.seq) == 0) define_key(s.seq, s.code);
  }
}

int decode_function_key(int code, const std::string& name) {
  switch (code) {
    case KEY_UP:
      return keys::kUp;
    case KEY_DOWN:
      return keys::kDown;
    case KEY_LEFT:
      return keys::kLeft;
    case KEY_RIGHT:
      return keys::kRight;
    case KEY_HOME:
    case KEY_A1:
      return keys::kHome;
    case KEY_END:
    case KEY_C1:
      return keys::kEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return keys::kPgUp;
    case KEY_NPAGE:
    case KEY_C3:
      return keys::kPgDn;
    case KEY_IC:
      return keys::kIns;
    case KEY_DC:
      return keys::kDel;
    case KEY_BACKSPACE:
      return keys::kBackspace;
    case KEY_ENTER:
      return keys::kEnter;
    case KEY_BTAB:
      return keys::kShiftTab;
    default:
      break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    int n = code - KEY_F0;
    if (n <= 12) return keys::fkey(n);
    if (n <= 22) return -10 - (n - 13);             // Shift-F1..F10
    if (n >= 25 && n <= 34) return -20 - (n - 25);  // Ctrl-F1..F10
    if (n >= 49 && n <= 58) return -30 - (n - 49);  // Alt-F1..F10
    return 0;
  }
  // Extended keys: xterm-style names with modifier 5 (Ctrl).
  if (name == "kLFT5") return keys::kCtrlLeft;
  if (name == "kRIT5") return keys::kCtrlRight;
  if (name == "kHOM5") return keys::kCtrlHome;
  if (name == "kEND5") return keys::kCtrlEnd;
  if (name == "kPRV5") return keys::kCtrlPgUp;
  if (name == "kNXT5") return keys::kCtrlPgDn;
  return 0;
}

int decode_char(unsigned wch) {
  if (wch == 127) return keys::kBackspace;
  if (wch < 0x80) return static_cast<int>(wch);
  int b = unicode_to_cp437(static_cast<char32_t>(wch));
  // Only the upper half: a typed U+263A must not become Home (0x01).
  return b >= 0x80 ? b : 0;
}

}  // namespace kx::term
