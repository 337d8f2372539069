/*
 * Runs a test body in a forked child and carries its text back over a pipe. The child drops its
 * privileges first, then runs the body, writes the result and leaves with _exit, so it does not
 * return into the test runner. The parent reads to end of file, then reaps the child; if a signal
 * ended it, a message saying so replaces whatever text had arrived.
 */
#include "testkit/unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace kx::testkit {
namespace {

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string drop_privileges() {
  if (::geteuid() != 0) return "";
  // Groups go first: once setuid has given up root, the process may no longer change them.
  if (::setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
  if (::setgid(kUnprivilegedId) != 0) return std::string("setgid: ") + std::strerror(errno);
  if (::setuid(kUnprivilegedId) != 0) return std::string("setuid: ") + std::strerror(errno);
  if (::geteuid() == 0) return "still root";
  return "";
}

}  // namespace

std::string run_unprivileged(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::string("child: pipe: ") + std::strerror(errno);
  // Buffered output is flushed first, or the child would inherit a copy that could be printed
  // twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return std::string("child: fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = drop_privileges();
    if (!out.empty()) {
      out = "child: " + out;
    } else {
      try {
        out = body();
        // A fatal assertion returns instead of throwing, so it has to be asked for.
        if (::testing::Test::HasFatalFailure()) out = "child: an assertion failed; " + out;
      } catch (const std::exception& e) {
        out = std::string("child: ") + e.what();
      } catch (...) {
        out = "child: an exception";
      }
    }
    write_all(fds[1], out);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  // Read before waitpid: a child with more text than the pipe holds would block in write and not
  // exit.
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return "child: ended by signal " + std::to_string(WTERMSIG(status));
  return text;
}

}  // namespace kx::testkit
