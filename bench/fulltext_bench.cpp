// The full-text engine on the real data: building an index over the 20,804
// description lines of the distribution files, and 10,000 searches (set-up,
// the whole enumeration, verify type 4 on every candidate, as the search
// screen does), on an exclusive 20 KB handle and on a shared 1 KB one.
//
//   fulltext_bench [builds] [searches]      (defaults 20 and 10000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/cfts.h"
#include "platform/fs/file_system.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string rtrim(std::string s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// DESC lines of the four files, in load order (67-column rows; code lines
// give the text after the code, continuation rows themselves).
std::vector<std::string> desc_lines() {
  std::vector<std::string> out;
  for (const char* name : {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC"}) {
    std::ifstream in(std::string(KX_SHARED_DATA) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string line;
    while (std::getline(ss, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string row = line.substr(0, 67);
      row.resize(67, ' ');
      if (rtrim(row).size() <= 1) continue;
      std::string desc = row;
      if (row[0] == '"') {
        size_t q = row.find('"', 3);
        desc = q == std::string::npos ? std::string() : row.substr(std::min(q + 3, row.size()));
      }
      size_t quote = desc.find('"');
      if (quote != std::string::npos) desc.erase(quote);
      out.push_back(rtrim(desc));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int builds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int searches = argc > 2 ? std::atoi(argv[2]) : 10000;
  std::vector<std::string> lines = desc_lines();
  if (lines.empty()) {
    std::fprintf(stderr, "no data under %s\n", KX_SHARED_DATA);
    return 1;
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kx_fulltext_bench";
  std::filesystem::create_directories(dir);
  const std::string ia = (dir / "ICD9.IA").string();
  kx::FileSystem& fs = kx::posix_file_system();
  kx::cfts::Engine engine(fs);

  // Build: create, one add per line, close (header written).
  std::vector<double> build_ms;
  for (int b = 0; b < builds; ++b) {
    auto t0 = Clock::now();
    int h = engine.create(ia, 20, 1, true, 1);
    for (const auto& l : lines)
      if (engine.add(h, l) < 1) return 2;
    if (engine.close(h) != 1) return 2;
    build_ms.push_back(ms_since(t0));
  }
  std::sort(build_ms.begin(), build_ms.end());
  std::printf("build: %zu entries, %d builds, median %.2f ms, best %.2f ms (%.0f entries/s)\n",
              lines.size(), builds, build_ms[build_ms.size() / 2], build_ms.front(),
              lines.size() / (build_ms[build_ms.size() / 2] / 1000.0));

  // Queries: words and word pairs of the data, as users type them.
  std::mt19937 rng(42);
  std::vector<std::string> queries;
  while (queries.size() < static_cast<size_t>(searches)) {
    std::istringstream words(lines[rng() % lines.size()]);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    size_t i = rng() % w.size();
    std::string q = w[i];
    if (rng() % 3 == 0 && i + 1 < w.size()) q += " " + w[i + 1];
    queries.push_back(q);
  }

  for (int mode : {1, 2}) {
    int h = engine.open(ia, 20, mode);
    if (h < 0) return 3;
    uint64_t candidates = 0, verified = 0;
    std::vector<double> each;
    each.reserve(queries.size());
    auto t0 = Clock::now();
    for (const std::string& q : queries) {
      auto s0 = Clock::now();
      if (engine.set(h, q) != 1) return 4;
      for (int32_t r; (r = engine.next(h)) > 0;) {
        ++candidates;
        verified += engine.verify(h, lines[static_cast<size_t>(r - 1)], q, 4) == 1;
      }
      each.push_back(ms_since(s0));
    }
    double total = ms_since(t0);
    std::sort(each.begin(), each.end());
    std::printf(
        "%s handle (%u-record buffer): %d searches in %.1f ms: %.1f us each (median %.1f, p99 "
        "%.1f); "
        "%.1f candidates and %.1f verified per search\n",
        mode == 1 ? "exclusive" : "shared", engine.info(h).capacity, searches, total,
        1000.0 * total / searches, 1000.0 * each[each.size() / 2],
        1000.0 * each[each.size() * 99 / 100], static_cast<double>(candidates) / searches,
        static_cast<double>(verified) / searches);
    engine.close(h);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
