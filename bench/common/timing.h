#pragma once
// Timing and peak-memory helpers of the benchmarks. Every figure is taken
// with the steady clock; a benchmark that repeats a measurement reports the
// median of its runs.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::bench {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds from t0 to now.
double ms_since(SteadyClock::time_point t0);

// Median of the values (the upper middle one for an even count); 0 for none.
double median(std::vector<double> values);

// Runs fn `runs` times and returns the milliseconds of each run.
template <class Fn>
std::vector<double> time_runs(int runs, Fn&& fn) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto t0 = SteadyClock::now();
    fn();
    ms.push_back(ms_since(t0));
  }
  return ms;
}

// Runs fn up to `runs` times, stopping early once the runs so far took
// `budget_ms` together (at least one run); the milliseconds of each run.
template <class Fn>
std::vector<double> time_runs_within(int runs, double budget_ms, Fn&& fn) {
  std::vector<double> ms;
  double total = 0;
  for (int i = 0; i < runs && (i == 0 || total < budget_ms); ++i) {
    const auto t0 = SteadyClock::now();
    fn();
    ms.push_back(ms_since(t0));
    total += ms.back();
  }
  return ms;
}

// Peak resident set of this process image so far, in kilobytes: VmHWM of
// /proc/self/status (getrusage's ru_maxrss where that cannot be read). A
// process started by fork + exec counts only what it touched after the
// exec, whereas ru_maxrss (and wait4's) also keeps the forked copy of the
// parent's pages.
long self_peak_rss_kb();

// With KX_BENCH_TRACE set, writes to stderr this process's peak and
// current resident set at `phase`, split into anonymous and file-backed
// pages, and each mapping holding 256 kB or more, so that a peak can be
// traced to what holds it.
void trace_memory(const char* phase);

// Reads each file through once, so that both sides of a comparison start
// with their files in the system's file cache, whatever ran before.
void read_through(const std::vector<std::string>& paths);

}  // namespace kx::bench
