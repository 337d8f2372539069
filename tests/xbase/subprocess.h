#pragma once
// Child processes for the table engine tests: one-shot commands whose
// output is captured (the independent readers), and a line-driven peer
// station (tools/xbase_peer).
#include <string>
#include <vector>

namespace kx::xbase::test {

struct RunResult {
  int exit_code = -1;  // -1 when the program could not be started
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs argv[0] (a path) with the arguments, waits, captures both outputs.
RunResult run_capture(const std::vector<std::string>& argv);

// True when the file exists and is executable.
bool executable(const std::string& path);

// A child reading commands on its stdin and answering one line each.
class Peer {
 public:
  explicit Peer(const std::string& program);
  ~Peer();  // sends "quit" and waits
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool started() const { return pid_ > 0; }
  void send(const std::string& line);
  std::string receive();  // the next answer line ("" when the child is gone)
  std::string call(const std::string& line) {
    send(line);
    return receive();
  }

 private:
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

// The peer program built next to the tests.
std::string peer_program();

}  // namespace kx::xbase::test
