// Free memory, today's date and the time of day.
//
// Free memory is what this process could still obtain, in kilobytes: the
// smallest of the kernel's MemAvailable, the room left under RLIMIT_AS
// (the limit less the address space already mapped) and the room left in
// the process's cgroup (memory.max less memory.current, cgroup v2).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"

namespace kx::dos {
namespace {

// "MemAvailable:  123456 kB" from /proc/meminfo, in KB; -1 when absent.
int64_t meminfo_available_kb() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return value;
  }
  return -1;
}

// Bytes of address space the process maps now (/proc/self/statm, pages).
int64_t mapped_bytes() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0;
  if (!(in >> pages)) return -1;
  long page = sysconf(_SC_PAGESIZE);
  return pages * (page > 0 ? page : 4096);
}

// The cgroup v2 path of this process ("0::/path"), or "" when none.
std::string cgroup_path() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return "";
}

// A number read from a cgroup file; -1 for "max" or when unreadable.
int64_t read_cgroup_number(const std::string& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word) || word == "max") return -1;
  try {
    return std::stoll(word);
  } catch (...) {
    return -1;
  }
}

int64_t cgroup_room_bytes() {
  std::string rel = cgroup_path();
  if (rel.empty()) return -1;
  std::string dir = "/sys/fs/cgroup" + (rel == "/" ? std::string() : rel);
  int64_t max = read_cgroup_number(dir + "/memory.max");
  if (max < 0) return -1;
  int64_t cur = read_cgroup_number(dir + "/memory.current");
  if (cur < 0) return -1;
  return max > cur ? max - cur : 0;
}

void take_min(int64_t& best, int64_t candidate_kb) {
  if (candidate_kb < 0) return;
  if (best < 0 || candidate_kb < best) best = candidate_kb;
}

}  // namespace

int64_t Dos::free_memory_kb() const {
  int64_t kb = -1;
  take_min(kb, meminfo_available_kb());
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    int64_t used = mapped_bytes();
    if (used >= 0) {
      auto limit = static_cast<int64_t>(lim.rlim_cur);
      take_min(kb, limit > used ? (limit - used) / 1024 : 0);
    }
  }
  int64_t room = cgroup_room_bytes();
  if (room >= 0) take_min(kb, room / 1024);
  return kb;
}

Date Dos::today() {
  CivilTime t = clock_.local_time();
  return Date::from_ymd(t.year, t.month, t.day);
}

std::string Dos::time_of_day() {
  CivilTime t = clock_.local_time();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

}  // namespace kx::dos
