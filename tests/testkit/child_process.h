#pragma once
// Programs run as real child processes (fork + execv of a path) with pipes
// to their standard input and output: a peer station talked to line by line
// (send, reply, ask), an outside reader whose whole output is captured
// (run_capture), or many stations read together (output_fd, read_some,
// output). Every suite and benchmark that needs a second process uses this
// one helper. It needs nothing but POSIX, so the benchmarks link it too.
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace kx::testkit {

class ChildProcess {
 public:
  // Starts argv[0] with the arguments. Standard error is inherited unless
  // `capture_error` (then read through error_fd). Throws std::runtime_error
  // when no process can be made; a program that cannot be executed ends at
  // once with exit code 127. Writing to a child that has gone fails instead
  // of raising SIGPIPE.
  explicit ChildProcess(const std::vector<std::string>& argv, bool capture_error = false);
  // Closes the pipes; a child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Writes one command line; false when the child no longer reads.
  bool send(const std::string& line);
  // The next output line without its newline; "" on timeout or at the end
  // of the output, so a broken helper fails the test instead of hanging it.
  std::string reply(int timeout_ms = 10000);
  std::string ask(const std::string& line, int timeout_ms = 10000) {
    send(line);
    return reply(timeout_ms);
  }
  // Ends the child's standard input (it sees end of file).
  void close_input();

  // For a caller polling several children: the descriptors to poll, one
  // read of what is there (false at the end of the output), and everything
  // read so far that reply() has not consumed.
  int output_fd() const { return from_; }
  int error_fd() const { return err_; }
  bool read_some();
  const std::string& output() const { return buf_; }

  // Closes the input and waits for the child to end: its exit code, or 128
  // plus the signal that killed it (-1 when already reaped). `usage`
  // receives the child's resource use.
  int wait(rusage* usage = nullptr);
  // Kills the child at once (a "crashed station") and reaps it.
  void kill_now();

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int err_ = -1;
  std::string buf_;
};

// One-shot run: both outputs captured, waited for.
struct RunResult {
  int exit_code = -1;  // -1 when the program could not be started
  std::string out;     // standard output
  std::string err;     // standard error
};
RunResult run_capture(const std::vector<std::string>& argv);

// True when the file exists and is executable.
bool executable(const std::string& path);

}  // namespace kx::testkit
