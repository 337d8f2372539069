// A small program for the end-to-end terminal check: shows a known cell
// buffer through the real terminal view and echoes the PC codes of the keys
// it reads on row 12.
//
//   q     quits with status 0
//   x     ends with ProgramEnd{3, "demo fatal message"} (message on stderr)
//   b     toggles the blink bit (bit 7 blinks / brightens the background)
//   c     toggles the cursor shape (underline / block)
//   v     toggles cursor visibility (starts hidden)
//
// Fixed cells (tests rely on them):
//   row 0  "KORVALEX TERMINAL CHECK" at column 0, attribute 0x1F
//   rows 2-4, columns 0-9: a double-line box, attribute 0x1E
//   rows 2-4, columns 12-21: a single-line box, attribute 0x70
//   row 6  at column 0: bytes 0x01 0x18 0x19 0x1A 0x1B 0xB0 0xDB 0xE1 0x82 0xF8, attribute 0x07
//   row 7  at column 0: "BLINK" in attribute 0x8E; at column 10 "RED" in 0x4F
//   row 8  at column 0: "0123456789ABCDEF", character n in foreground n on black (0x0n)
//   row 12 "keys:" and the codes read, newest last
//   row 23 "pid N": this process, for tests that send it signals
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console/curses_terminal.h"
#include "platform/core/environment.h"
#include "platform/core/program_end.h"

namespace {

using kx::Cell;
using kx::VideoState;

void put(VideoState& v, int row, int col, const std::string& bytes, uint8_t attr) {
  for (size_t i = 0; i < bytes.size() && col + static_cast<int>(i) < VideoState::kCols; ++i) {
    v.at(row, col + static_cast<int>(i)) = Cell{static_cast<uint8_t>(bytes[i]), attr};
  }
}

void box(VideoState& v, int top, int left, int bottom, int right, const std::string& f,
         uint8_t attr) {
  // f: top-left, horizontal, top-right, vertical, bottom-right, bottom-left
  for (int c = left + 1; c < right; ++c) {
    put(v, top, c, f.substr(1, 1), attr);
    put(v, bottom, c, f.substr(1, 1), attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    put(v, r, left, f.substr(3, 1), attr);
    put(v, r, right, f.substr(3, 1), attr);
    for (int c = left + 1; c < right; ++c) put(v, r, c, " ", attr);
  }
  put(v, top, left, f.substr(0, 1), attr);
  put(v, top, right, f.substr(2, 1), attr);
  put(v, bottom, right, f.substr(4, 1), attr);
  put(v, bottom, left, f.substr(5, 1), attr);
}

void draw(VideoState& v) {
  put(v, 0, 0, "KORVALEX TERMINAL CHECK", 0x1F);
  box(v, 2, 0, 4, 9, "\xC9\xCD\xBB\xBA\xBC\xC8", 0x1E);
  box(v, 2, 12, 4, 21, "\xDA\xC4\xBF\xB3\xD9\xC0", 0x70);
  put(v, 6, 0, "\x01\x18\x19\x1A\x1B\xB0\xDB\xE1\x82\xF8", 0x07);
  put(v, 7, 0, "BLINK", 0x8E);
  put(v, 7, 10, "RED", 0x4F);
  for (int n = 0; n < 16; ++n)
    put(v, 8, n, std::string(1, "0123456789ABCDEF"[n]), static_cast<uint8_t>(n));
  put(v, 23, 0, "pid " + std::to_string(getpid()), 0x07);
  put(v, 24, 0, "q quit  x fatal  b blink  c cursor shape  v cursor", 0x07);
}

void run(kx::Console& con) {
  VideoState& v = con.video();
  v.cursor_visible = false;
  v.cursor_row = 12;
  v.cursor_col = 0;
  draw(v);
  std::string codes = "keys:";
  for (;;) {
    put(v, 12, 0, codes + std::string(80, ' '), 0x07);
    int k = con.wait_key(-1);
    if (k == 'q') return;
    if (k == 'x') throw kx::ProgramEnd{3, "demo fatal message"};
    if (k == 'b') v.blink = !v.blink;
    if (k == 'c') v.cursor_top = v.cursor_top == 12 ? 1 : 12;
    if (k == 'v') v.cursor_visible = !v.cursor_visible;
    codes += " " + std::to_string(k);
    while (codes.size() > 79) codes.erase(5, codes.find(' ', 6) - 5);  // keep the newest that fit
  }
}

}  // namespace

int main() { return kx::run_on_terminal(kx::process_environment(), run); }
