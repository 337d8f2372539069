/*
 * Starts a program with fork and execv, joined to the caller by pipes, and exchanges lines with it
 * or collects its output. send() writes to the child's input; read_some() appends output to buf_,
 * from which reply() cuts one line at a time, so surplus bytes wait for the next call. pid_ is
 * above zero only while there is a child to reap, and wait() and kill_now() both reset it, so a
 * reaped process id is not signalled or waited for again. run_capture() reads both outputs in its
 * own poll loop before it waits.
 */
#include "testkit/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace kx::testkit {

namespace {

// Marking the descriptor -1 makes a second close do nothing; otherwise it could hit an unrelated
// file that had since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shells' convention: a child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool capture_error) {
  if (argv.empty()) throw std::runtime_error("child process: no program");
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2] = {-1, -1};
  if (::pipe(in) != 0) throw std::runtime_error("child process: pipe failed");
  if (::pipe(out) != 0 || (capture_error && ::pipe(err) != 0)) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    throw std::runtime_error("child process: pipe failed");
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (capture_error) ::dup2(err[1], 2);
    // The child must drop its copies of the pipe ends. If it kept in[1] open, it would never see
    // the end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The parent gives up the child's ends for the same reason: while it held a write end, its reads
  // would not reach end of file after the child had gone.
  if (err[1] >= 0) ::close(err[1]);
  if (pid_ < 0) {
    for (int fd : {in[1], out[0], err[0]})
      if (fd >= 0) ::close(fd);
    throw std::runtime_error("child process: fork failed");
  }
  to_ = in[1];
  from_ = out[0];
  err_ = err[0];
}

ChildProcess::~ChildProcess() {
  close_fd(to_);
  close_fd(from_);
  close_fd(err_);
  kill_now();
}

bool ChildProcess::send(const std::string& line) {
  if (to_ < 0) return false;
  const std::string s = line + "\n";
  size_t done = 0;
  // A pipe may take only part of the data, so the loop goes on from the first unwritten byte.
  while (done < s.size()) {
    const ssize_t n = ::write(to_, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Lines already buffered are served without touching the pipe. The timeout holds for each poll, so
// output that arrives without a newline starts it afresh. An unfinished last line stays in buf_
// and can be read through output().
std::string ChildProcess::reply(int timeout_ms) {
  for (;;) {
    const size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    if (from_ < 0) return "";
    pollfd p{from_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "";
    if (!read_some()) return "";
  }
}

void ChildProcess::close_input() { close_fd(to_); }

bool ChildProcess::read_some() {
  if (from_ < 0) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(from_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

int ChildProcess::wait(rusage* usage) {
  // Comes before the wait, since a child that reads to the end of its input would otherwise not
  // finish and neither would this call.
  close_input();
  if (pid_ <= 0) return -1;
  int status = 0;
  rusage ru{};
  while (::wait4(pid_, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      return -1;
    }
  }
  pid_ = -1;
  if (usage) *usage = ru;
  return exit_code_of(status);
}

void ChildProcess::kill_now() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

RunResult run_capture(const std::vector<std::string>& argv) {
  RunResult r;
  try {
    ChildProcess child(argv, true);
    child.close_input();
    // Both pipes are polled together: if one were read to its end first, a child filling the other
    // would block and neither side could go on.
    pollfd fds[2] = {{child.output_fd(), POLLIN, 0}, {child.error_fd(), POLLIN, 0}};
    int open_fds = 2;
    char chunk[4096];
    while (open_fds > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          (i == 0 ? r.out : r.err).append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // poll() skips negative descriptors, so this takes the finished pipe out of the loop.
          // The descriptor itself still belongs to child, whose destructor closes it.
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
    r.exit_code = child.wait();
  } catch (const std::runtime_error&) {
    r.exit_code = -1;
  }
  return r;
}

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace kx::testkit
