// KORVALEX against SQLite, side by side, on the real ICD-9-CM distribution
// files and on a synthetic set of 1,000,000 description lines:
//   load and index builds   the program's loader (TEMP1.DBF, row rules,
//                           appends) and its builds of ICD9.NTX / ICD9.IA;
//                           SQLite: insert, (code, r_no) index, FTS5 trigram
//   description search      first match and the whole N enumeration of a
//                           common and a rare key (search screen's candidate
//                           loop; SQLite LIKE '%key%'), record numbers compared
//   code seek               soft seek on CODE+R_NO; SQLite code >= key
//   start-up                ICD9X to the MASTER MENU; SQLite open + first query
//   disk                    the table and index files after the load
//   peak memory             peak resident set (VmHWM) of each measuring child
// Every measurement runs in a child process of this one (it executes itself
// with --child TASK ...); times are steady-clock medians of several runs.
//
//   peer_bench [--lines N] [--quick] [--keep]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/distribution.h"
#include "common/peer_tasks.h"
#include "common/timing.h"

namespace fs = std::filesystem;
using namespace kx::bench;

namespace {

// ---- child side ---------------------------------------------------------------

SearchPlan plan_from(const std::vector<std::string>& a, size_t at) {
  // reps seek_file passes key...
  SearchPlan p;
  p.reps = std::max(1, std::atoi(a.at(at).c_str()));
  p.seek_file = a.at(at + 1);
  p.seek_passes = std::max(1, std::atoi(a.at(at + 2).c_str()));
  p.keys.assign(a.begin() + static_cast<long>(at + 3), a.end());
  return p;
}

int child_main(const std::vector<std::string>& a) {
  const std::string& task = a.at(0);
  if (task == "kx-load") return kx_load_task({a.at(1), a.at(2), a.at(3)});
  if (task == "kx-search") return kx_search_task({a.at(1), a.at(2), a.at(3)}, plan_from(a, 4));
  if (task == "kx-start") return kx_start_task({a.at(1), a.at(2), a.at(3)});
  if (task == "sq-load") return sqlite_load_task(a.at(1), a.at(2));
  if (task == "sq-search") return sqlite_search_task(a.at(1), plan_from(a, 2));
  if (task == "sq-start") return sqlite_start_task(a.at(1));
  std::fprintf(stderr, "peer_bench: unknown task %s\n", task.c_str());
  return 2;
}

// ---- parent side ----------------------------------------------------------------

struct Options {
  size_t lines = 1'000'000;
  bool quick = false;
  bool keep = false;
};

struct Dataset {
  std::string title;
  std::string tag;
  std::string asc;
  int load_runs = 3;
  int reps = 20;
  int start_runs = 5;
};

ChildResult must_run(const std::vector<std::string>& args) {
  ChildResult r = run_child(args);
  if (!r.ok())
    throw std::runtime_error("child " + args.at(1) + " failed with status " +
                             std::to_string(r.exit_status));
  return r;
}

double median_of(const std::vector<ChildResult>& rs, const std::string& key) {
  std::vector<double> v;
  for (const auto& r : rs) v.push_back(r.num(key));
  return median(v);
}

double peak_mb(const std::vector<ChildResult>& rs) {
  long kb = 0;
  for (const auto& r : rs) kb = std::max(kb, r.peak_kb);
  return static_cast<double>(kb) / 1024.0;
}

struct Row {
  std::string label;
  double kx, sq;
  const char* unit;
  int decimals;
};

void print_table(const std::string& title, const std::vector<Row>& rows) {
  std::printf("\n%s\n", title.c_str());
  std::printf("%-46s %13s %13s %9s\n", "measure", "KORVALEX", "SQLite", "KX/SQLite");
  std::printf("%s\n", std::string(84, '-').c_str());
  for (const Row& r : rows) {
    char a[32], b[32], ratio[32];
    std::snprintf(a, sizeof a, "%.*f %s", r.decimals, r.kx, r.unit);
    std::snprintf(b, sizeof b, "%.*f %s", r.decimals, r.sq, r.unit);
    if (r.sq > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f", r.kx / r.sq);
    else
      std::snprintf(ratio, sizeof ratio, "-");
    std::printf("%-46s %13s %13s %9s\n", r.label.c_str(), a, b, ratio);
  }
}

// "same" or a short account of the differences.
std::string compare(const std::vector<uint32_t>& kx, const std::vector<uint32_t>& sq) {
  if (kx == sq) return "same record numbers";
  std::vector<uint32_t> only_kx, only_sq;
  std::set_difference(kx.begin(), kx.end(), sq.begin(), sq.end(), std::back_inserter(only_kx));
  std::set_difference(sq.begin(), sq.end(), kx.begin(), kx.end(), std::back_inserter(only_sq));
  auto some = [](const std::vector<uint32_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size() && i < 5; ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s + (v.size() > 5 ? ",..." : "");
  };
  return "DIFFERENT: " + std::to_string(only_kx.size()) + " only in KORVALEX (" + some(only_kx) +
         "), " + std::to_string(only_sq.size()) + " only in SQLite (" + some(only_sq) + ")";
}

std::string thousands(double v) {
  std::string s = std::to_string(static_cast<long long>(v));
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

void run_dataset(const Dataset& ds, const fs::path& root) {
  const fs::path base = root / ds.tag;
  fs::create_directories(base);
  const auto records = read_records(ds.asc);
  const std::vector<std::string> keys = {"FRACTURE", pick_rare_key(records, 3)};
  std::vector<size_t> expected;
  for (const auto& k : keys) expected.push_back(count_matches(records, k));
  const std::string seek_file = (base / "seek_keys.txt").string();
  const size_t seek_n = 10'000;
  write_keys(seek_file, seek_keys(records, seek_n, 0x5EEC));
  const int seek_passes = 5;

  KxDirs dirs{(base / "kx_work").string(), (base / "kx_data").string(), ds.asc};
  const std::string db = (base / "peer.sqlite").string();

  std::vector<ChildResult> kx_loads, sq_loads;
  for (int i = 0; i < ds.load_runs; ++i) {
    fs::remove_all(dirs.data);
    fs::remove_all(dirs.work);
    fs::create_directories(dirs.data);
    fs::create_directories(dirs.work);
    kx_loads.push_back(must_run({"--child", "kx-load", dirs.work, dirs.data, dirs.asc}));
    sq_loads.push_back(must_run({"--child", "sq-load", ds.asc, db}));
  }

  // Files on disk after the load: ICD9.DBF, ICD9.NTX and ICD9.IA / the database.
  double kx_bytes = 0;
  for (const char* f : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"})
    kx_bytes += static_cast<double>(fs::file_size(fs::path(dirs.data) / f));
  const double sq_bytes = static_cast<double>(fs::file_size(db));

  std::vector<std::string> search_args = {"--child", "kx-search",
                                          dirs.work, dirs.data,
                                          dirs.asc,  std::to_string(ds.reps),
                                          seek_file, std::to_string(seek_passes)};
  search_args.insert(search_args.end(), keys.begin(), keys.end());
  const ChildResult kx_search = must_run(search_args);
  std::vector<std::string> sq_args = {
      "--child", "sq-search", db, std::to_string(ds.reps), seek_file, std::to_string(seek_passes)};
  sq_args.insert(sq_args.end(), keys.begin(), keys.end());
  const ChildResult sq_search = must_run(sq_args);

  write_kx_config(dirs.work);
  std::vector<ChildResult> kx_starts, sq_starts;
  for (int i = 0; i < ds.start_runs; ++i) {
    kx_starts.push_back(must_run({"--child", "kx-start", dirs.work, dirs.data, dirs.asc}));
    sq_starts.push_back(must_run({"--child", "sq-start", db}));
  }

  const double kx_load = median_of(kx_loads, "load_ms"), kx_ntx = median_of(kx_loads, "ntx_ms"),
               kx_ia = median_of(kx_loads, "ia_ms");
  const double sq_ins = median_of(sq_loads, "insert_ms"), sq_idx = median_of(sq_loads, "index_ms"),
               sq_fts = median_of(sq_loads, "fts_ms");
  std::vector<double> kx_tot, sq_tot;
  for (const auto& r : kx_loads)
    kx_tot.push_back(r.num("load_ms") + r.num("ntx_ms") + r.num("ia_ms"));
  for (const auto& r : sq_loads)
    sq_tot.push_back(r.num("insert_ms") + r.num("index_ms") + r.num("fts_ms"));

  std::vector<Row> rows = {
      {"load: distribution rows -> table", kx_load, sq_ins, "ms", 1},
      {"index build: code (CODE+R_NO)", kx_ntx, sq_idx, "ms", 1},
      {"index build: full text (.IA / FTS5 trigram)", kx_ia, sq_fts, "ms", 1},
      {"load + both index builds", median(kx_tot), median(sq_tot), "ms", 1},
  };
  std::vector<std::string> checks;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string t = std::to_string(i);
    const auto kx_list = kx_search.list("all_list." + t), sq_list = sq_search.list("all_list." + t);
    const std::string kind = i == 0 ? "common" : "rare";
    rows.push_back({"search " + kind + " \"" + keys[i] + "\": first match",
                    kx_search.num("first_ms." + t), sq_search.num("first_ms." + t), "ms", 3});
    rows.push_back({"search " + kind + " \"" + keys[i] + "\": all N (" +
                        thousands(static_cast<double>(kx_list.size())) + ")",
                    kx_search.num("all_ms." + t), sq_search.num("all_ms." + t), "ms", 3});
    const bool first_same = kx_search.num("first_rec." + t) == sq_search.num("first_rec." + t);
    checks.push_back(
        "\"" + keys[i] + "\": KORVALEX " + thousands(static_cast<double>(kx_list.size())) +
        " matches, SQLite " + thousands(static_cast<double>(sq_list.size())) +
        ", scan of the rows " + thousands(static_cast<double>(expected[i])) + "; first match " +
        (first_same ? "same record" : "DIFFERENT") + " (" +
        thousands(kx_search.num("first_rec." + t)) + "); all: " + compare(kx_list, sq_list));
  }
  rows.push_back({"code seek (" + thousands(seek_n) + " random keys), per seek",
                  kx_search.num("seek_us"), sq_search.num("seek_us"), "us", 2});
  rows.push_back({"start-up: MASTER MENU / open + first query", median_of(kx_starts, "start_ms"),
                  median_of(sq_starts, "start_ms"), "ms", 2});
  rows.push_back(
      {"disk: table and both indexes", kx_bytes / 1048576.0, sq_bytes / 1048576.0, "MB", 1});
  rows.push_back(
      {"peak memory: load + index builds", peak_mb(kx_loads), peak_mb(sq_loads), "MB", 1});
  rows.push_back(
      {"peak memory: searches + seeks", peak_mb({kx_search}), peak_mb({sq_search}), "MB", 1});
  rows.push_back({"peak memory: start-up", peak_mb(kx_starts), peak_mb(sq_starts), "MB", 1});

  const auto kx_seek = kx_search.list("seek_list"), sq_seek = sq_search.list("seek_list");
  size_t seek_diff = 0;
  for (size_t i = 0; i < std::min(kx_seek.size(), sq_seek.size()); ++i)
    seek_diff += kx_seek[i] != sq_seek[i];
  seek_diff += std::max(kx_seek.size(), sq_seek.size()) - std::min(kx_seek.size(), sq_seek.size());

  print_table(ds.title + ": " + thousands(static_cast<double>(records.size())) +
                  " records (KORVALEX " + thousands(median_of(kx_loads, "records")) + ", SQLite " +
                  thousands(median_of(sq_loads, "records")) + ")",
              rows);
  std::printf("runs (median): loads %d, searches %d per key, seeks %d passes, start-ups %d\n",
              ds.load_runs, ds.reps, seek_passes, ds.start_runs);
  for (const auto& c : checks) std::printf("check %s\n", c.c_str());
  std::printf("check code seeks: %s of %s keys land on the same record\n",
              thousands(static_cast<double>(seek_n - seek_diff)).c_str(),
              thousands(static_cast<double>(seek_n)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "--child")
      return run_child_task(child_main, {args.begin() + 1, args.end()});
    Options opt;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--quick") {
        opt.quick = true;
        opt.lines = 100'000;
      } else if (args[i] == "--keep") {
        opt.keep = true;
      } else if (args[i] == "--lines" && i + 1 < args.size()) {
        opt.lines = static_cast<size_t>(std::atoll(args[++i].c_str()));
      } else {
        std::fprintf(stderr, "usage: peer_bench [--lines N] [--quick] [--keep]\n");
        return 2;
      }
    }
    const auto t0 = SteadyClock::now();
    const fs::path root = fs::temp_directory_path() / ("kx_peer_bench_" + std::to_string(getpid()));
    fs::create_directories(root);
    std::printf(
        "KORVALEX against SQLite %s (FTS5 trigram, defaults), %ld CPUs; work files under %s\n",
        sqlite3_libversion(), sysconf(_SC_NPROCESSORS_ONLN), root.string().c_str());
    std::printf(
        "Times: steady clock, median of the runs shown; each side measured in child processes of "
        "this one.\n");

    Dataset real{"Real data set (the four ICD-9-CM distribution files)", "real", KX_SHARED_DATA};
    Dataset syn{"Synthetic data set (distribution layout, seed fixed)", "synthetic",
                (root / "synthetic_asc").string()};
    syn.load_runs = 3;
    syn.reps = 10;
    if (opt.quick) {
      real.load_runs = syn.load_runs = 1;
      real.reps = syn.reps = 3;
      real.start_runs = syn.start_runs = 2;
    }
    run_dataset(real, root);

    const auto g0 = SteadyClock::now();
    const size_t n =
        write_synthetic(read_records(KX_SHARED_DATA), syn.asc, SyntheticShape{opt.lines});
    std::printf(
        "\nsynthetic set: %s description lines written in %.0f ms (words, line and code shapes "
        "drawn from the real files)\n",
        thousands(static_cast<double>(n)).c_str(), ms_since(g0));
    run_dataset(syn, root);

    if (!opt.keep) fs::remove_all(root);
    std::printf("\ntotal %.1f s\n", ms_since(t0) / 1000.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
