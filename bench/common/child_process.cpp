/*
 * Starts this executable again as a child, reads its standard output to the end, reaps it and
 * turns the printed lines into a ChildResult. The child's half is here too: run_child_task() runs
 * the task, and the emit functions print the lines that parse_lines() splits in the parent. Both
 * halves must keep to one format: a key without blanks, one blank, then the value up to the line
 * end.
 */
#include "common/child_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "common/timing.h"
#include "testkit/child_process.h"

namespace kx::bench {

namespace {

std::string self_executable() {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find this executable (/proc/self/exe)");
  return std::string(buf, static_cast<size_t>(n));
}

void parse_lines(const std::string& out, std::map<std::string, std::string>& values) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t sp = line.find(' ');
    if (sp == std::string::npos || sp == 0) continue;
    // The split is at the first blank, so a value may hold blanks itself; a key printed twice
    // keeps its last value.
    values[line.substr(0, sp)] = line.substr(sp + 1);
  }
}

}  // namespace

double ChildResult::num(const std::string& key, double fallback) const {
  auto it = values.find(key);
  if (it == values.end()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(it->second.c_str(), &end);
  // strtod leaves end at the start when it finds no number; text after a number is ignored, so "12
  // kb" reads as 12.
  return end == it->second.c_str() ? fallback : v;
}

std::vector<uint32_t> ChildResult::list(const std::string& key) const {
  std::vector<uint32_t> out;
  auto it = values.find(key);
  if (it == values.end()) return out;
  std::istringstream in(it->second);
  for (unsigned long v; in >> v;) out.push_back(static_cast<uint32_t>(v));
  return out;
}

std::string ChildResult::str(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

ChildResult run_child(const std::vector<std::string>& args) {
  std::vector<std::string> argv{self_executable()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto t0 = SteadyClock::now();
  testkit::ChildProcess child(argv);
  child.close_input();
  // Output is drained before the wait, since a child blocked on a full pipe would not exit.
  while (child.read_some()) {
  }
  ChildResult r;
  rusage ru{};
  r.exit_status = child.wait(&ru);
  r.wall_ms = ms_since(t0);
  r.max_rss_kb = ru.ru_maxrss;
  parse_lines(child.output(), r.values);
  // Stays 0 when the child died before reporting it.
  r.peak_kb = static_cast<long>(r.num("peak_kb"));
  return r;
}

int run_child_task(int (*task)(const std::vector<std::string>&),
                   const std::vector<std::string>& args) {
  const int status = task(args);
  emit("peak_kb", static_cast<double>(self_peak_rss_kb()));
  return status;
}

void emit(const std::string& key, double value) {
  std::printf("%s %.6f\n", key.c_str(), value);
  std::fflush(stdout);
}

void emit(const std::string& key, const std::string& value) {
  std::printf("%s %s\n", key.c_str(), value.c_str());
  std::fflush(stdout);
}

void emit_list(const std::string& key, const std::vector<uint32_t>& values) {
  std::string line;
  line.reserve(values.size() * 8);
  for (uint32_t v : values) {
    if (!line.empty()) line += ' ';
    line += std::to_string(v);
  }
  // An empty list is sent as "-", at which list() stops reading and returns an empty vector.
  emit(key, line.empty() ? std::string("-") : line);
}

}  // namespace kx::bench
