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
  struct sigaction old_fatal[4];
  struct sigaction old_terminate[3];
};
RestoreBlock g_block;
volatile sig_atomic_t g_pending = 0;

void append(const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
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

void on_terminate(int sig) {
  if (g_pending != 0) {
    die_with(sig);
    return;
  }
  g_pending = sig;
}

}  // namespace

void emergency_restore() {
  if (!g_block.installed) return;
  size_t done = 0;
  while (done < g_block.reset_len) {
    ssize_t w = write(g_block.fd, g_block.reset + done, g_block.reset_len - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  tcsetattr(g_block.fd, TCSANOW, &g_block.saved);
}

bool install(int fd, const termios& saved, const char* sgr0, const char* cnorm, const char* rmcup) {
  if (g_block.installed) return false;
  g_block.fd = fd;
  g_block.saved = saved;
  g_block.reset_len = 0;
  append(sgr0);
  append(cnorm);
  append(rmcup);
  g_pending = 0;
  g_block.installed = true;

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_fatal;
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < 4; ++i) sigaction(kFatal[i], &sa, &g_block.old_fatal[i]);
  struct sigaction st {};
  sigemptyset(&st.sa_mask);
  st.sa_handler = on_terminate;
  st.sa_flags = 0;  // no SA_RESTART: a blocked key read returns at once
  for (size_t i = 0; i < 3; ++i) sigaction(kTerminate[i], &st, &g_block.old_terminate[i]);
  return true;
}

void uninstall() {
  if (!g_block.installed) return;
  for (size_t i = 0; i < 4; ++i) sigaction(kFatal[i], &g_block.old_fatal[i], nullptr);
  for (size_t i = 0; i < 3; ++i) sigaction(kTerminate[i], &g_block.old_terminate[i], nullptr);
  g_block.installed = false;
  g_block.reset_len = 0;
}

int pending() { return g_pending; }

}  // namespace kx::term
