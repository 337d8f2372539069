/*
 * Turns steady-clock readings into milliseconds and medians, reads this process's memory figures
 * from Linux's /proc, and warms the file cache. The functions share no state, and each memory call
 * reads /proc afresh. Failures are not reported: a file that cannot be opened is passed over, and
 * the peak falls back to getrusage, then to 0.
 */
#include "common/timing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kx::bench {

double ms_since(SteadyClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

// Sorts its own copy, so the caller's order stays. For 4, 1, 3, 2 it returns index 2 of the sorted
// values, 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long self_peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // std::stol skips the blanks after the label and stops before the "kB" unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
  return ru.ru_maxrss;  // kilobytes on Linux
}

void trace_memory(const char* phase) {
  if (!std::getenv("KX_BENCH_TRACE")) return;
  std::string line, out = phase;
  std::ifstream status("/proc/self/status");
  while (std::getline(status, line))
    for (const char* key : {"VmHWM:", "VmRSS:", "RssAnon:", "RssFile:"})
      if (line.rfind(key, 0) == 0)
        out += std::string("  ") + key + " " +
               line.substr(line.find_first_not_of(" \t", std::string(key).size()));
  std::fprintf(stderr, "%s\n", out.c_str());
  std::ifstream maps("/proc/self/smaps");
  std::string mapping;
  while (std::getline(maps, line)) {
    const size_t dash = line.find('-'), space = line.find(' ');
    // A mapping's header starts with an address range, so its dash precedes the first space. It is
    // kept to name the mapping when its Rss line follows.
    if (dash != std::string::npos && space != std::string::npos && dash < space) {
      mapping = line;
    } else if (line.rfind("Rss:", 0) == 0) {
      const long kb = std::atol(line.c_str() + 4);
      if (kb >= 256) std::fprintf(stderr, "  %7ld kB  %s\n", kb, mapping.c_str());
    }
  }
}

void read_through(const std::vector<std::string>& paths) {
  std::vector<char> buf(size_t{1} << 20);
  for (const std::string& p : paths) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // The bytes are discarded; end of file or a read error ends the loop.
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
}

}  // namespace kx::bench
