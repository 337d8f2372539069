/*
 * Puts the terminal back in order when a signal ends the program, and passes on requests to stop
 * or redraw. install copies all that a handler needs into one static block before it sets the
 * handlers, since a handler can neither take arguments nor safely allocate. Fatal signals restore
 * the terminal and die at once; the first terminating signal and window changes only set flags,
 * which the main code reads through pending() and take_resize(). uninstall must come before
 * another install, which is refused until then.
 */
#include "platform/console/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace kx::term {
namespace {

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
constexpr int kTerminate[] = {SIGTERM, SIGHUP, SIGINT};

// Everything a handler may touch: fixed-size, written before the handlers
// are installed and not changed while they are.
struct RestoreBlock {
  bool installed = false;
  int fd = 1;
  termios saved{};
  char reset[512] = {};
  size_t reset_len = 0;
  char cursor[64] = {};
  size_t cursor_len = 0;
  struct sigaction old_fatal[4];
  struct sigaction old_terminate[3];
  struct sigaction old_winch;
};
RestoreBlock g_block;
// Flags shared by handlers and normal code; volatile sig_atomic_t is the type that C++ lets a
// handler write and the interrupted code read.
volatile sig_atomic_t g_pending = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_cursor_shaped = 0;

void append(const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  // A string that does not fit is left out whole, so the terminal is never sent half an escape
  // sequence. Later, shorter strings may still be added.
  if (g_block.reset_len + n >= sizeof g_block.reset) return;
  std::memcpy(g_block.reset + g_block.reset_len, s, n);
  g_block.reset_len += n;
}

void die_with(int sig) {
  emergency_restore();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);  // delivered when this handler returns
}

void on_fatal(int sig) { die_with(sig); }

void on_winch(int) { g_resized = 1; }

void on_terminate(int sig) {
  // A second terminating signal means the first has not been acted on yet, so the program ends
  // here instead of waiting for the main code.
  if (g_pending != 0) {
    die_with(sig);
    return;
  }
  g_pending = sig;
}

void write_all(const char* s, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t w = write(g_block.fd, s + done, len - done);
    // Continues after a partial write but gives up on an error, so a dead descriptor cannot keep a
    // handler looping.
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}

}  // namespace

void emergency_restore() {
  // Without an installed view there are no saved settings, and applying the blank termios would
  // upset the terminal.
  if (!g_block.installed) return;
  if (g_cursor_shaped != 0) write_all(g_block.cursor, g_block.cursor_len);
  write_all(g_block.reset, g_block.reset_len);
  tcsetattr(g_block.fd, TCSANOW, &g_block.saved);
}

bool install(int fd, const termios& saved, std::initializer_list<const char*> reset,
             const char* cursor_reset) {
  // A second install would save these handlers as the previous ones, and uninstall could then no
  // longer bring back the original ones.
  if (g_block.installed) return false;
  g_block.fd = fd;
  g_block.saved = saved;
  g_block.reset_len = 0;
  for (const char* s : reset) append(s);
  g_block.cursor_len = 0;
  g_cursor_shaped = 0;
  if (cursor_reset != nullptr && cursor_reset != reinterpret_cast<const char*>(-1)) {
    size_t n = std::strlen(cursor_reset);
    if (n < sizeof g_block.cursor) {
      std::memcpy(g_block.cursor, cursor_reset, n);
      g_block.cursor_len = n;
    }
  }
  g_pending = 0;
  g_resized = 0;
  // Set once the block is complete and before the first handler goes in, so a signal arriving
  // between the calls below already finds everything to restore.
  g_block.installed = true;

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_fatal;
  // The action falls back to the default on entry, so the same signal cannot run this handler
  // twice.
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < 4; ++i) sigaction(kFatal[i], &sa, &g_block.old_fatal[i]);
  struct sigaction st {};
  sigemptyset(&st.sa_mask);
  st.sa_handler = on_terminate;
  st.sa_flags = 0;  // no SA_RESTART: a blocked key read returns at once
  for (size_t i = 0; i < 3; ++i) sigaction(kTerminate[i], &st, &g_block.old_terminate[i]);
  struct sigaction sw {};
  sigemptyset(&sw.sa_mask);
  sw.sa_handler = on_winch;
  sw.sa_flags = 0;  // a blocked key read returns at once to redraw
  sigaction(SIGWINCH, &sw, &g_block.old_winch);
  return true;
}

void uninstall() {
  // Handlers go back first and the block is released last, so a signal in between can still
  // restore the terminal. The pending signal is not cleared here; only the next install does that.
  if (!g_block.installed) return;
  for (size_t i = 0; i < 4; ++i) sigaction(kFatal[i], &g_block.old_fatal[i], nullptr);
  for (size_t i = 0; i < 3; ++i) sigaction(kTerminate[i], &g_block.old_terminate[i], nullptr);
  sigaction(SIGWINCH, &g_block.old_winch, nullptr);
  g_block.installed = false;
  g_block.reset_len = 0;
}

int pending() { return g_pending; }

void note_cursor_shaped() { g_cursor_shaped = 1; }

bool take_resize() {
  if (g_resized == 0) return false;
  // Several size changes before one call are reported as a single one, so the caller should read
  // the current size.
  g_resized = 0;
  return true;
}

}  // namespace kx::term
