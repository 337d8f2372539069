// The ncursesw view of the cell buffer and the keyboard behind it.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "platform/console/curses_terminal.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/console/cp437.h"
#include "platform/console/terminal_keys.h"
#include "platform/console/terminal_look.h"
#include "platform/console/terminal_signals.h"
#include "platform/core/clock.h"
#include "platform/core/program_end.h"

namespace kx {
namespace {

constexpr int kChunkMs = 100;  // longest blocking read, so signals are seen promptly

// Line and block characters of the alternate character set, for terminals
// whose locale cannot show Unicode.
const cchar_t* acs_for(uint8_t ch) {
  switch (ch) {
    case 0xB3:
    case 0xBA:
      return WACS_VLINE;
    case 0xC4:
    case 0xCD:
      return WACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return WACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
      return WACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
      return WACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
      return WACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return WACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return WACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return WACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return WACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD8:
    case 0xD7:
      return WACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return WACS_CKBOARD;
    case 0xDB:
      return WACS_BLOCK;
    case 0xF8:
      return WACS_DEGREE;
    case 0xF1:
      return WACS_PLMINUS;
    case 0xF9:
    case 0xFA:
    case 0x07:
      return WACS_BULLET;
    case 0xF3:
      return WACS_LEQUAL;
    case 0xF2:
      return WACS_GEQUAL;
    case 0xE3:
      return WACS_PI;
    case 0x9C:
      return WACS_STERLING;
    case 0x18:
    case 0x1E:
      return WACS_UARROW;
    case 0x19:
    case 0x1F:
      return WACS_DARROW;
    case 0x1A:
    case 0x10:
      return WACS_RARROW;
    case 0x1B:
    case 0x11:
      return WACS_LARROW;
    default:
      return nullptr;
  }
}

// A cursor shape covering more than half the cell is a block; BIOS bit 5
// of the top line hides the cursor.
int cursor_mode(const VideoState& v) {
  if (!v.cursor_visible || (v.cursor_top & 0x20) != 0) return 0;
  return (v.cursor_bottom - v.cursor_top + 1) * 2 > v.cursor_bottom + 1 ? 2 : 1;
}

bool g_terminal_open = false;  // ncurses has one screen per process

}  // namespace

Result<std::unique_ptr<CursesTerminal>> CursesTerminal::open(const Environment& env) {
  if (g_terminal_open) return Status(Err::Busy, "the terminal is already in use");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return Status(Err::Unsupported, "standard input and output must be a terminal");
  }
  std::unique_ptr<CursesTerminal> t(new CursesTerminal());
  std::string error;
  if (!t->start(env, error)) return Status(Err::Unsupported, error);
  return t;
}

bool CursesTerminal::start(const Environment& env, std::string& error) {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    error = "cannot read the terminal settings";
    return false;
  }
  auto term_name = env.get("TERM");
  SCREEN* screen =
      newterm(term_name && !term_name->empty() ? term_name->c_str() : nullptr, stdout, stdin);
  if (screen == nullptr) {
    error = "unknown terminal type \"" + term_name.value_or("") + "\" (check TERM)";
    return false;
  }
  set_term(screen);
  open_ = true;
  g_terminal_open = true;

  int delay = 25;
  if (auto esc = env.get("ESCDELAY")) {
    char* end = nullptr;
    long v = std::strtol(esc->c_str(), &end, 10);
    if (end != esc->c_str() && *end == '\0' && v >= 0 && v <= 10000) delay = static_cast<int>(v);
  }
  set_escdelay(delay);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  term::install_key_fallbacks();

  auto no_color = env.get("NO_COLOR");
  colours_ = 0;
  if (!(no_color && !no_color->empty()) && has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS >= 256) {
      colours_ = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours_ = 8;
    }
  }
  if (colours_ > 0) {
    pairs_plus_one_ = COLOR_PAIRS > colours_ * colours_;
    for (int bg = 0; bg < colours_; ++bg) {
      for (int fg = 0; fg < colours_; ++fg) {
        int pair = term::pair_number(fg, bg, colours_, pairs_plus_one_);
        if (pair > 0)
          init_pair(static_cast<short>(pair), static_cast<short>(term::curses_colour(fg)),
                    static_cast<short>(term::curses_colour(bg)));
      }
    }
  }

  auto cap = [](const char* name) -> const char* {
    char* s = tigetstr(name);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
  };
  term::install(STDOUT_FILENO, saved, cap("sgr0"), cap("cnorm"), cap("rmcup"));

  for (auto& c : video_.cells) c = Cell{' ', 0x07};
  shown_palette_ = video_.palette;
  colour_map_ = term::colour_map(video_.palette);
  shown_blink_ = video_.blink;
  full_repaint_ = true;
  werase(stdscr);
  return true;
}

CursesTerminal::~CursesTerminal() { close(); }

void CursesTerminal::close() {
  if (!open_) return;
  open_ = false;
  term::uninstall();
  endwin();
  SCREEN* screen = set_term(nullptr);
  if (screen != nullptr) delscreen(screen);
  g_terminal_open = false;
}

Clock& CursesTerminal::clock() { return system_clock(); }

bool CursesTerminal::too_small() const {
  return getmaxy(stdscr) < VideoState::kRows || getmaxx(stdscr) < VideoState::kCols;
}

void CursesTerminal::draw_too_small() {
  int rows = getmaxy(stdscr), cols = getmaxx(stdscr);
  char msg[96];
  std::snprintf(msg, sizeof msg, "KORVALEX needs 80x25: this terminal is %dx%d. Please enlarge it.",
                cols, rows);
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  // Wrapped at the terminal's width, as many lines as fit.
  int len = static_cast<int>(std::strlen(msg));
  for (int r = 0, at = 0; r < rows && at < len && cols > 0; ++r, at += cols) {
    mvwaddnstr(stdscr, r, 0, msg + at, std::min(cols, len - at));
  }
  curs_set(0);
  shown_cursor_ = 0;
  wnoutrefresh(stdscr);
  doupdate();
  small_shown_ = true;
}

int CursesTerminal::attr_pair(uint8_t attr, unsigned& curses_attrs) const {
  term::ColourMode mode = colours_ == 16  ? term::ColourMode::Sixteen
                          : colours_ == 8 ? term::ColourMode::Eight
                                          : term::ColourMode::Mono;
  term::CellLook look = term::cell_look(attr, video_.blink, mode, colour_map_);
  attr_t a = A_NORMAL;
  if (look.bold) a |= A_BOLD;
  if (look.blink) a |= A_BLINK;
  if (look.reverse) a |= A_REVERSE;
  if (look.hidden) a |= A_INVIS;
  curses_attrs = static_cast<unsigned>(a);
  if (colours_ == 0) return 0;
  return term::pair_number(look.fg, look.bg, colours_, pairs_plus_one_);
}

void CursesTerminal::paint_cell(int row, int col, const Cell& cell) {
  unsigned a = 0;
  auto pair = static_cast<short>(attr_pair(cell.attr, a));
  wchar_t text[CCHARW_MAX + 1] = {};
  attr_t extra = 0;
  if (utf8_) {
    text[0] = static_cast<wchar_t>(cp437_to_unicode(cell.ch));
  } else if (const cchar_t* acs = acs_for(cell.ch)) {
    attr_t acs_attr = 0;
    short acs_pair = 0;
    getcchar(acs, text, &acs_attr, &acs_pair, nullptr);
    extra = acs_attr;
  } else {
    text[0] = static_cast<wchar_t>(cp437_to_ascii(cell.ch));
  }
  cchar_t cc;
  setcchar(&cc, text, static_cast<attr_t>(a) | extra, pair, nullptr);
  mvwadd_wch(stdscr, row, col, &cc);
}

void CursesTerminal::present() {
  if (!open_) return;
  if (too_small()) {
    if (!small_shown_) draw_too_small();
    return;
  }
  if (small_shown_) {
    small_shown_ = false;
    full_repaint_ = true;
  }
  if (video_.blink != shown_blink_ || video_.palette != shown_palette_) {
    shown_blink_ = video_.blink;
    shown_palette_ = video_.palette;
    colour_map_ = term::colour_map(video_.palette);
    full_repaint_ = true;
  }
  if (full_repaint_) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  for (int r = 0; r < VideoState::kRows; ++r) {
    for (int c = 0; c < VideoState::kCols; ++c) {
      auto i = static_cast<size_t>(r * VideoState::kCols + c);
      const Cell& cell = video_.cells[i];
      if (full_repaint_ || !(cell == shown_[i])) {
        paint_cell(r, c, cell);
        shown_[i] = cell;
      }
    }
  }
  full_repaint_ = false;
  int mode = cursor_mode(video_);
  if (mode != shown_cursor_) {
    if (curs_set(mode) == ERR && mode == 2) curs_set(1);
    shown_cursor_ = mode;
  }
  int row = std::clamp(video_.cursor_row, 0, VideoState::kRows - 1);
  int col = std::clamp(video_.cursor_col, 0, VideoState::kCols - 1);
  wmove(stdscr, row, col);
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesTerminal::handle_resize() {
  full_repaint_ = true;
  small_shown_ = false;  // the message is drawn again for the new size
  present();
}

void CursesTerminal::check_signal() {
  if (int sig = term::pending()) throw ProgramEnd{128 + sig, ""};
}

// One read of at most timeout_ms: nullopt when nothing arrived, 0 for a key
// without a PC code (or typed while the terminal is too small), else the key.
std::optional<int> CursesTerminal::read_key(int timeout_ms) {
  wtimeout(stdscr, timeout_ms);
  wint_t wch = 0;
  int r = wget_wch(stdscr, &wch);
  if (r == ERR) return std::nullopt;
  int code = 0;
  if (r == KEY_CODE_YES) {
    if (wch == KEY_RESIZE) {
      handle_resize();
      return 0;
    }
    const char* name = keyname(static_cast<int>(wch));
    code = term::decode_function_key(static_cast<int>(wch), name ? name : "");
  } else {
    code = term::decode_char(static_cast<unsigned>(wch));
  }
  if (too_small()) return 0;
  return code;
}

int CursesTerminal::poll_key() {
  present();
  check_signal();
  if (!typeahead_.empty()) {
    last_key_ = typeahead_.front();
    typeahead_.pop_front();
    return last_key_;
  }
  for (;;) {
    std::optional<int> k = read_key(0);
    if (!k) return 0;
    if (*k != 0) return last_key_ = *k;
  }
}

int CursesTerminal::wait_key(double timeout_ticks) {
  present();
  if (!typeahead_.empty()) {
    check_signal();
    last_key_ = typeahead_.front();
    typeahead_.pop_front();
    return last_key_;
  }
  Clock& c = clock();
  int64_t deadline = timeout_ticks < 0 ? -1 : c.now_ms() + ticks_to_ms(timeout_ticks);
  for (;;) {
    check_signal();
    int wait = kChunkMs;
    if (deadline >= 0)
      wait = static_cast<int>(std::clamp<int64_t>(deadline - c.now_ms(), 0, kChunkMs));
    std::optional<int> k = read_key(wait);
    if (k && *k != 0) return last_key_ = *k;
    if (deadline >= 0 && c.now_ms() >= deadline) {
      // One last look, so a key that arrived with the deadline is not lost.
      k = read_key(0);
      return (k && *k != 0) ? (last_key_ = *k) : 0;
    }
  }
}

bool CursesTerminal::key_waiting() {
  check_signal();
  if (!typeahead_.empty()) return true;
  for (;;) {
    std::optional<int> k = read_key(0);
    if (!k) return false;
    if (*k != 0) {
      typeahead_.push_back(*k);
      return true;
    }
  }
}

void CursesTerminal::discard_typeahead() {
  typeahead_.clear();
  if (open_) flushinp();
}

Result<std::unique_ptr<CursesTerminal>> open_terminal(const Environment& env) {
  return CursesTerminal::open(env);
}

void print_fatal(const std::string& message) {
  if (message.empty()) return;
  std::fprintf(stderr, "korvalex: %s\n", message.c_str());
  std::fflush(stderr);
}

int run_on_terminal(const Environment& env, const std::function<void(Console&)>& body) {
  auto opened = open_terminal(env);
  if (!opened) {
    print_fatal(opened.status().message());
    return 71;
  }
  std::unique_ptr<CursesTerminal> terminal = std::move(opened).value();
  int status = 0;
  std::string message;
  try {
    body(*terminal);
  } catch (const ProgramEnd& end) {
    status = end.status;
    message = end.message;
  } catch (const std::exception& e) {
    status = 70;
    message = std::string("internal error: ") + e.what();
  } catch (...) {
    status = 70;
    message = "internal error";
  }
  terminal->close();
  print_fatal(message);
  return status;
}

}  // namespace kx
