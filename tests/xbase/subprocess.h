#pragma once
// Child processes for the table engine tests: one-shot commands whose
// output is captured (the independent readers), and a line-driven peer
// station (tools/xbase_peer), both on the shared child-process helper.
#include <string>

#include "testkit/child_process.h"

namespace kx::xbase::test {

using testkit::executable;
using testkit::run_capture;
using testkit::RunResult;

// A peer station reading commands on its stdin and answering one line
// each; told "quit" and waited for at the end.
class Peer {
 public:
  explicit Peer(const std::string& program) : child_({program}) {}
  ~Peer() {
    child_.send("quit");
    child_.wait();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool started() const { return child_.running(); }
  void send(const std::string& line) { child_.send(line); }
  // The next answer line ("" when the child is gone or takes longer than
  // any command of the peer can).
  std::string receive() { return child_.reply(kAnswerMs); }
  std::string call(const std::string& line) {
    send(line);
    return receive();
  }

 private:
  static constexpr int kAnswerMs = 120'000;
  testkit::ChildProcess child_;
};

// The outside readers and writers the tests compare against, and whether
// this machine has them (a test skips without them).
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kPerl = "/usr/bin/perl";
bool has_python_module(const std::string& module);
bool has_perl_xbase();

// The peer program built next to the tests.
std::string peer_program();

}  // namespace kx::xbase::test
