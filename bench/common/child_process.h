#pragma once
// Measurements run in child processes: the benchmark executes itself again
// (fork + exec of /proc/self/exe) with a task on its command line, so every
// child starts from a fresh process image. Its peak resident set is the
// VmHWM it reports when its task is done (run_child_task), which counts its
// own work only; wait4's ru_maxrss is kept too, but on Linux it also holds
// the forked copy of the parent's pages from before the exec.
//
// A child reports its figures as "key value" lines on its standard output
// (emit*), which the parent collects. Anything it writes to standard error
// passes through.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kx::bench {

struct ChildResult {
  int exit_status = -1;  // exit code; 128 + signal when killed
  long max_rss_kb = 0;   // ru_maxrss from wait4 (includes the parent's pages at fork)
  long peak_kb = 0;      // VmHWM the child reported: its own peak
  double wall_ms = 0;    // fork to reaped
  std::map<std::string, std::string> values;  // the emitted lines

  bool ok() const { return exit_status == 0; }
  // The value of `key` as a number; `fallback` when absent or not a number.
  double num(const std::string& key, double fallback = 0) const;
  // The value of `key` as a list of record numbers.
  std::vector<uint32_t> list(const std::string& key) const;
  std::string str(const std::string& key) const;
};

// Runs this executable with `args` (argv[1]...), waits for it and returns
// what it reported. Throws std::runtime_error when it cannot be started.
ChildResult run_child(const std::vector<std::string>& args);

// In a child: runs the task and reports its exit code and peak resident
// set ("peak_kb") after it.
int run_child_task(int (*task)(const std::vector<std::string>&),
                   const std::vector<std::string>& args);

// In a child: one result line each. Keys contain no blank.
void emit(const std::string& key, double value);
void emit(const std::string& key, const std::string& value);
void emit_list(const std::string& key, const std::vector<uint32_t>& values);

}  // namespace kx::bench
