#pragma once
// The real screen and keyboard: a view of the VideoState drawn with
// ncursesw, and the terminal's keys decoded into PC key codes.
//
// View: the 25 x 80 cells at the top left of the terminal; code page 437
// through its Unicode mapping (line drawing from the terminal's alternate
// character set, and ASCII stand-ins, when the locale is not UTF-8); the
// 16 PC colours (bright ones as A_BOLD on 8-colour terminals; mono with
// bold / reverse / blink under NO_COLOR or without colour support);
// attribute bit 7 as blink or bright background as video().blink says;
// EGA palette registers honoured by nearest PC colour; the cursor as
// block or underline (curs_set(2)/(1)) at its position, or hidden. A
// terminal smaller than 80 x 25 shows "needs 80x25" with its size until it
// is resized large enough, then the screen is drawn again in full; keys
// typed while it is too small are dropped.
//
// Keys (keys.h): arrows, Home, End, PgUp, PgDn, Ins 22, Del 7, Backspace 8,
// Tab 9, Shift-Tab kShiftTab, Enter 13, Esc 27 (after at most 25 ms unless
// ESCDELAY is set), F1 28, F2..F10 -1..-9, F11 -40, F12 -41, Shift-F1..F10
// -10..-19, Ctrl-F1..F10 -20..-29, Alt-F1..F10 -30..-39, Ctrl+arrows/Home/
// End/PgUp/PgDn as keys.h; control keys keep their ASCII codes (Ctrl-E 5,
// Ctrl-X 24, Ctrl-C 3); printable characters as their CP437 byte. Keys the
// terminal sends that have no PC code are dropped.
//
// Ways out. The terminal is restored (endwin, original termios) when the
// CursesTerminal is destroyed or close()d, so every way out through main
// restores it. SIGSEGV, SIGBUS, SIGFPE and SIGABRT are caught only to write
// the saved reset strings (sgr0, cnorm, rmcup) and restore the saved
// termios, then re-raised with the default action. SIGTERM, SIGHUP and
// SIGINT set a flag; the next key read (poll_key, wait_key, key_waiting) throws
// ProgramEnd{128 + signal number, ""} (143 for SIGTERM, 129 for SIGHUP, 130
// for SIGINT) so the program unwinds through main and ends cleanly. A
// second such signal before that restores the terminal at once and ends
// the process with the default action. (Ctrl-C in raw mode is key 3, not
// SIGINT.)
//
// Only one CursesTerminal may be open at a time: ncurses and the signal
// handlers have one terminal per process. The signal-safe copy of the reset
// strings is the one piece of file-level state in the program, since a
// signal handler can reach nothing else.
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"
#include "platform/core/environment.h"
#include "platform/core/status.h"

namespace kx {

class CursesTerminal final : public Console {
 public:
  // Starts the full-screen view on the process's terminal. Fails (without
  // touching the terminal) when standard input/output is not a terminal,
  // when TERM is unknown, or when another CursesTerminal is open.
  // `env` supplies ESCDELAY, NO_COLOR and TERM.
  static Result<std::unique_ptr<CursesTerminal>> open(const Environment& env);

  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // Ends the full-screen view and restores the terminal; idempotent. After
  // it the object must not be used except to be destroyed.
  void close();

  // --- Console ---------------------------------------------------------
  VideoState& video() override { return video_; }
  // Repaints the cells that changed since the last present() (everything
  // after a resize, a blink or palette change) and places the cursor.
  // Never throws. poll_key() and wait_key() call it first.
  void present() override;
  int poll_key() override;
  int wait_key(double timeout_ticks) override;
  bool key_waiting() override;
  void discard_typeahead() override;
  int last_key() const override { return last_key_; }
  Clock& clock() override;

  // How the view draws: for diagnostics and the terminal test program.
  bool utf8() const { return utf8_; }
  int colours() const { return colours_; }  // 16, 8, or 0 (mono)

 private:
  CursesTerminal() = default;
  bool start(const Environment& env, std::string& error);
  void check_signal();
  std::optional<int> read_key(int timeout_ms);
  void show_cursor(int mode);
  void handle_resize();
  bool too_small() const;
  void draw_too_small();
  void paint_cell(int row, int col, const Cell& cell);
  int attr_pair(uint8_t attr, unsigned& curses_attrs) const;

  VideoState video_;
  std::array<Cell, VideoState::kRows * VideoState::kCols> shown_{};
  bool full_repaint_ = true;
  bool shown_blink_ = true;
  std::array<uint8_t, 16> shown_palette_{};
  std::array<uint8_t, 16> colour_map_{};  // attribute colour -> PC colour
  std::deque<int> typeahead_;
  int last_key_ = 0;
  bool open_ = false;
  bool utf8_ = true;
  int colours_ = 16;
  bool pairs_plus_one_ = true;  // pair = 1 + bg*n + fg, else 0/7 swapped
  bool small_shown_ = false;
  int shown_cursor_ = -1;  // cursor mode last shown (0 hidden, 1 normal, 2 block)
  std::optional<term::KeyDecoder> decoder_;
  std::string cursor_style_;  // terminfo Ss (DECSCUSR), or ""
  std::string cursor_reset_;  // terminfo Se, the user's own cursor
  bool cursor_shaped_ = false;
  std::string home_;  // cursor to the top left
  bool alternate_screen_ = false;
};

// Opens the terminal view, or reports why not.
Result<std::unique_ptr<CursesTerminal>> open_terminal(const Environment& env);

// Writes "korvalex: <message>" and a newline on standard error; for the
// fatal line after the terminal is restored. Does nothing for "".
void print_fatal(const std::string& message);

// Runs `body` on the terminal and returns the process exit status: 0 when
// body returns, ProgramEnd::status when it throws ProgramEnd (its message
// printed on stderr after the terminal is restored), 70 with the text of
// any other exception, 71 when the terminal cannot be opened.
int run_on_terminal(const Environment& env, const std::function<void(Console&)>& body);

}  // namespace kx
