// The ncursesw view of the cell buffer and the keyboard behind it.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "platform/console/curses_terminal.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

constexpr int kChunkMs = 100;        // longest blocking read, so signals are seen promptly
constexpr int kTooSmallStatus = 71;  // as for a terminal that cannot be used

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
  const std::string name = env.get("TERM").value_or("");
  // The description is read first, so that a terminal that cannot show the
  // screen is refused before anything reaches it.
  std::optional<term::TerminalInfo> info;
  if (!name.empty()) info = term::read_terminal_info(name);
  if (!info) {
    error = "unknown terminal type \"" + name + "\" (check TERM)";
    return false;
  }
  if (!info->addressable) {
    error = "terminal type \"" + name +
            "\" cannot place the cursor, so it cannot show the screen (check TERM)";
    return false;
  }
  SCREEN* screen = newterm(name.c_str(), stdout, stdin);
  if (screen == nullptr) {
    error = "unknown terminal type \"" + name + "\" (check TERM)";
    return false;
  }
  set_term(screen);
  open_ = true;
  g_terminal_open = true;

  const bool remote =
      !env.get("SSH_CONNECTION").value_or("").empty() || !env.get("SSH_TTY").value_or("").empty();
  decoder_.emplace(std::move(info->keys), utf8_, term::escape_wait_ms(env.get("ESCDELAY"), remote));
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);  // the keypad's transmit mode, which the key table is for
  typeahead(-1);         // keys are read here, never by the screen update
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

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
  } else {
    // A terminal without colours is the monochrome display: ISCOLOR() is
    // false and every scheme takes its monochrome string.
    video_.adapter = Adapter::MDA;
  }

  auto cap = [](const char* cap_name) -> std::string {
    char* s = tigetstr(cap_name);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? std::string() : std::string(s);
  };
  cursor_style_ = cap("Ss");
  cursor_reset_ = cap("Se");
  home_ = cap("home").empty() ? cap("cup").empty() ? "" : tiparm(cap("cup").c_str(), 0, 0)
                              : cap("home");
  alternate_screen_ = !cap("rmcup").empty();
  const std::string sgr0 = cap("sgr0"), clear = cap("clear"), cnorm = cap("cnorm"),
                    rmkx = cap("rmkx"), rmcup = cap("rmcup");
  term::install(STDOUT_FILENO, saved,
                {sgr0.c_str(), clear.c_str(), cnorm.c_str(), rmkx.c_str(), rmcup.c_str()},
                cursor_reset_.c_str());

  for (auto& c : video_.cells) c = Cell{' ', 0x07};
  shown_palette_ = video_.palette;
  colour_map_ = term::colour_map(video_.palette);
  shown_blink_ = video_.blink;
  full_repaint_ = true;
  werase(stdscr);
  // A window too small for the screen is asked to grow where the terminal
  // takes the window-size request.
  if (too_small() && name.compare(0, 5, "xterm") == 0) {
    std::fputs("\033[8;25;80t", stdout);
    std::fflush(stdout);
  }
  return true;
}

CursesTerminal::~CursesTerminal() { close(); }

void CursesTerminal::close() {
  if (!open_) return;
  open_ = false;
  // The screen is left clear, the cursor as the user had it: the clear is
  // sent before the view ends, or it would never reach the terminal.
  wattrset(stdscr, A_NORMAL);
  wbkgdset(stdscr, ' ');
  wclear(stdscr);
  wmove(stdscr, 0, 0);
  wnoutrefresh(stdscr);
  doupdate();
  if (cursor_shaped_ && !cursor_reset_.empty()) putp(cursor_reset_.c_str());
  term::uninstall();
  endwin();
  // Without an alternate screen the cursor goes to the top of the cleared
  // screen (endwin leaves it on the last row).
  if (!alternate_screen_ && !home_.empty()) {
    std::fputs(home_.c_str(), stdout);
    std::fflush(stdout);
  }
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
  const std::string text = term::too_small_message(cols, rows);
  const char* msg = text.c_str();
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  // Wrapped at the terminal's width, as many lines as fit.
  int len = static_cast<int>(text.size());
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
  if (look.underline) a |= A_UNDERLINE;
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
    show_cursor(mode);
    shown_cursor_ = mode;
  }
  int row = std::clamp(video_.cursor_row, 0, VideoState::kRows - 1);
  int col = std::clamp(video_.cursor_col, 0, VideoState::kCols - 1);
  wmove(stdscr, row, col);
  wnoutrefresh(stdscr);
  doupdate();
}

// The cursor hidden (0), as the user's own (1), or a block (2): the shape
// through the terminal's cursor-style capability where it has one (the
// user's own cursor, with its blinking, is put back with its reset), else
// the very visible cursor.
void CursesTerminal::show_cursor(int mode) {
  if (cursor_style_.empty()) {
    if (curs_set(mode) == ERR && mode == 2) curs_set(1);
    return;
  }
  curs_set(mode == 0 ? 0 : 1);
  if (mode == 2 && !cursor_shaped_) {
    putp(tiparm(cursor_style_.c_str(), 2));
    cursor_shaped_ = true;
    term::note_cursor_shaped();
  } else if (mode == 1 && cursor_shaped_ && !cursor_reset_.empty()) {
    putp(cursor_reset_.c_str());
    cursor_shaped_ = false;
  }
}

void CursesTerminal::handle_resize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  full_repaint_ = true;
  small_shown_ = false;  // the message is drawn again for the new size
  present();
}

void CursesTerminal::check_signal() {
  if (int sig = term::pending()) throw ProgramEnd{128 + sig, ""};
}

// The next key within timeout_ms, or nullopt. Keys typed while the window is
// too small are dropped, except those that leave the program.
std::optional<int> CursesTerminal::read_key(int timeout_ms) {
  Clock& c = clock();
  const int64_t until = c.now_ms() + std::max(timeout_ms, 0);
  for (;;) {
    if (term::take_resize()) handle_resize();
    int64_t now = c.now_ms();
    if (std::optional<int> k = decoder_->next(now)) {
      if (!too_small()) return k;
      if (term::leaves_small_terminal(*k))
        throw ProgramEnd{kTooSmallStatus, term::too_small_ending(getmaxx(stdscr), getmaxy(stdscr))};
      continue;
    }
    int64_t wait = until - now;
    if (int64_t d = decoder_->deadline(); d >= 0 && d - now < wait) wait = d - now;
    if (wait < 0) wait = 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(wait));
    if (r > 0) {
      char buf[4096];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        decoder_->feed(std::string_view(buf, static_cast<size_t>(n)), c.now_ms());
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The terminal is gone (hung up): the program ends as on SIGHUP.
      throw ProgramEnd{128 + SIGHUP, ""};
    }
    if (r < 0 && errno == EINTR) {
      check_signal();
      continue;
    }
    if (c.now_ms() >= until) {
      if (std::optional<int> k = decoder_->next(c.now_ms()); k && !too_small()) return k;
      return std::nullopt;
    }
  }
}

int CursesTerminal::poll_key() {
  present();
  check_signal();
  if (!typeahead_.empty()) {
    last_key_ = typeahead_.front();
    typeahead_.pop_front();
    return last_key_;
  }
  std::optional<int> k = read_key(0);
  return k ? (last_key_ = *k) : 0;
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
    if (k) return last_key_ = *k;
    if (deadline >= 0 && c.now_ms() >= deadline) return 0;
  }
}

bool CursesTerminal::key_waiting() {
  check_signal();
  if (!typeahead_.empty()) return true;
  std::optional<int> k = read_key(0);
  if (!k) return false;
  typeahead_.push_back(*k);
  return true;
}

void CursesTerminal::discard_typeahead() {
  typeahead_.clear();
  if (!open_) return;
  tcflush(STDIN_FILENO, TCIFLUSH);
  decoder_->clear();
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
