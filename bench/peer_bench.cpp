// KORVALEX against SQLite, side by side, on the real ICD-9-CM distribution
// files and on synthetic sets of 100,000, 1,000,000 and 5,000,000
// description lines:
//   load and index builds   the program's loader (TEMP1.DBF, row rules,
//                           appends) and its builds of ICD9.NTX / ICD9.IA;
//                           SQLite: insert, (code, r_no) index, FTS5 index
//   description search      first match and the whole N enumeration of a
//                           common and a rare key, a key of two words, key 1
//                           with key 2, and a three-key search that finds
//                           nothing (search screen's candidate loop), the
//                           rare key also on a shared (network) station;
//                           record numbers compared
//   code seek               soft seek on CODE+R_NO, first pass after the open
//                           (cold) and later passes (warm); SQLite code >= key
//   start-up                ICD9X to the MASTER MENU; SQLite open + first query
//   disk                    the table and index files after the load
//   peak memory             peak resident set (VmHWM) of each measuring child
// Two SQLite peers run on the same rows (common/sqlite_peer.h): an FTS5
// trigram table queried with LIKE (the program's substring match) and an
// FTS5 word table (unicode61, prefix indexes) queried with prefix queries;
// the ratio is KORVALEX against the better of the two on each row.
// Every measurement runs in a child process of this one (it executes itself
// with --child TASK ...); times are steady-clock medians of several runs.
//
//   peer_bench [--lines N[,N...]] [--quick] [--keep]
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

FullText full_text_kind(const std::string& a) {
  return a == "words" ? FullText::Words : FullText::Trigram;
}

SearchPlan plan_from(const std::vector<std::string>& a, size_t at) {
  // reps budget_ms seek_file passes search...
  SearchPlan p;
  p.reps = std::max(1, std::atoi(a.at(at).c_str()));
  p.budget_ms = std::atof(a.at(at + 1).c_str());
  p.seek_file = a.at(at + 2) == "-" ? std::string() : a.at(at + 2);
  p.seek_passes = std::max(1, std::atoi(a.at(at + 3).c_str()));
  for (size_t i = at + 4; i < a.size(); ++i) p.searches.push_back(search_from_arg(a[i]));
  return p;
}

int child_main(const std::vector<std::string>& a) {
  const std::string& task = a.at(0);
  if (task == "kx-load") return kx_load_task({a.at(1), a.at(2), a.at(3)});
  if (task == "kx-search")
    return kx_search_task({a.at(1), a.at(2), a.at(3)}, plan_from(a, 5), a.at(4) == "shared");
  if (task == "kx-start") return kx_start_task({a.at(1), a.at(2), a.at(3)});
  if (task == "sq-load") return sqlite_load_task(full_text_kind(a.at(1)), a.at(2), a.at(3));
  if (task == "sq-search")
    return sqlite_search_task(full_text_kind(a.at(1)), a.at(2), plan_from(a, 3));
  if (task == "sq-start") return sqlite_start_task(full_text_kind(a.at(1)), a.at(2));
  std::fprintf(stderr, "peer_bench: unknown task %s\n", task.c_str());
  return 2;
}

// ---- parent side ----------------------------------------------------------------

struct Options {
  std::vector<size_t> lines = {100'000, 1'000'000, 5'000'000};
  bool quick = false;
  bool keep = false;
};

struct Dataset {
  std::string title;
  std::string tag;
  std::string asc;
  int load_runs = 3;
  int reps = 20;
  // Start-ups are cheap (a few ms each, whole child included) and noisy by
  // a tenth or more from one to the next: enough of them for a steady median.
  int start_runs = 21;
  double budget_ms = 3000;  // per search and side: fewer runs beyond it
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

// One row: the same name at every size (growth is read across sizes by
// name); `count` is shown after it, e.g. the number of matches.
struct Row {
  std::string name;
  std::string count;
  double kx, tri, word;
  const char* unit;
  int decimals;
  std::string label() const { return count.empty() ? name : name + " (" + count + ")"; }
  double best() const { return std::min(tri, word); }
};

std::string figure(double v, const char* unit, int decimals) {
  char b[48];
  std::snprintf(b, sizeof b, "%.*f %s", decimals, v, unit);
  return b;
}

void print_table(const std::string& title, const std::vector<Row>& rows) {
  std::printf("\n%s\n", title.c_str());
  std::printf("%-62s %13s %13s %13s %8s\n", "measure", "KORVALEX", "SQLite trgm", "SQLite word",
              "KX/best");
  std::printf("%s\n", std::string(113, '-').c_str());
  for (const Row& r : rows) {
    char ratio[32];
    if (r.best() > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f", r.kx / r.best());
    else
      std::snprintf(ratio, sizeof ratio, "-");
    std::printf("%-62s %13s %13s %13s %8s\n", r.label().c_str(),
                figure(r.kx, r.unit, r.decimals).c_str(), figure(r.tri, r.unit, r.decimals).c_str(),
                figure(r.word, r.unit, r.decimals).c_str(), ratio);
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

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A search as the rows name it.
struct NamedSearch {
  std::string name;  // e.g. search common "FRACTURE"
  SearchKeys3 keys;
  bool first_row = true;  // a search that finds nothing shows its whole run only
};

std::vector<std::string> with_searches(std::vector<std::string> args,
                                       const std::vector<NamedSearch>& searches) {
  for (const auto& s : searches) args.push_back(search_arg(s.keys));
  return args;
}

std::vector<Row> run_dataset(const Dataset& ds, const fs::path& root) {
  const fs::path base = root / ds.tag;
  fs::create_directories(base);
  std::vector<NamedSearch> searches;
  std::vector<size_t> expected;
  const std::string seek_file = (base / "seek_keys.txt").string();
  const size_t seek_n = 10'000;
  size_t n_records = 0;
  {
    const auto records = read_records(ds.asc);
    n_records = records.size();
    const std::string rare = pick_rare_key(records, 3);
    searches = {
        {"search common " + quoted("FRACTURE"), {"FRACTURE", "", ""}},
        {"search rare " + quoted(rare), {rare, "", ""}},
        {"search two words " + quoted("OPEN WOUND"), {"OPEN WOUND", "", ""}},
        {"search key 1 + key 2 " + quoted("FRACTURE") + " + " + quoted("FEMUR"),
         {"FRACTURE", "FEMUR", ""}},
        {"search three keys " + quoted("FRACTURE") + " + " + quoted("FEMUR") + " + " +
             quoted("KNUCKLE") + ", none",
         {"FRACTURE", "FEMUR", "KNUCKLE"},
         false},
    };
    for (const auto& s : searches)
      expected.push_back(count_matches(records, s.keys.k1, s.keys.k2, s.keys.k3));
    write_keys(seek_file, seek_keys(records, seek_n, 0x5EEC));
  }
  const int seek_passes = 5;

  KxDirs dirs{(base / "kx_work").string(), (base / "kx_data").string(), ds.asc};
  const std::string db_tri = (base / "peer_trigram.sqlite").string();
  const std::string db_word = (base / "peer_words.sqlite").string();

  std::vector<ChildResult> kx_loads, tri_loads, word_loads;
  for (int i = 0; i < ds.load_runs; ++i) {
    fs::remove_all(dirs.data);
    fs::remove_all(dirs.work);
    fs::create_directories(dirs.data);
    fs::create_directories(dirs.work);
    kx_loads.push_back(must_run({"--child", "kx-load", dirs.work, dirs.data, dirs.asc}));
    tri_loads.push_back(must_run({"--child", "sq-load", "trigram", ds.asc, db_tri}));
    word_loads.push_back(must_run({"--child", "sq-load", "words", ds.asc, db_word}));
  }

  // Files on disk after the load: ICD9.DBF, ICD9.NTX and ICD9.IA / the database.
  double kx_bytes = 0;
  for (const char* f : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"})
    kx_bytes += static_cast<double>(fs::file_size(fs::path(dirs.data) / f));

  // Each side's files are read through just before its measurements, so
  // that none starts with its files pushed out of the system's file cache
  // by the loads that ran after its own (at 5,000,000 lines they no longer
  // all fit beside the other work of the machine): a cold pass is then the
  // program's own first pass after its open, on either side.
  std::vector<std::string> kx_files;
  for (const auto& e : fs::directory_iterator(dirs.data))
    if (e.is_regular_file()) kx_files.push_back(e.path().string());
  const std::string reps = std::to_string(ds.reps), budget = std::to_string(ds.budget_ms),
                    passes = std::to_string(seek_passes);
  read_through(kx_files);
  const ChildResult kx_search =
      must_run(with_searches({"--child", "kx-search", dirs.work, dirs.data, dirs.asc, "exclusive",
                              reps, budget, seek_file, passes},
                             searches));
  read_through({db_tri});
  const ChildResult tri_search = must_run(with_searches(
      {"--child", "sq-search", "trigram", db_tri, reps, budget, seek_file, passes}, searches));
  read_through({db_word});
  const ChildResult word_search = must_run(with_searches(
      {"--child", "sq-search", "words", db_word, reps, budget, seek_file, passes}, searches));
  // The rare key on a station of a networked installation (shared handles).
  read_through(kx_files);
  const ChildResult kx_shared = must_run(with_searches(
      {"--child", "kx-search", dirs.work, dirs.data, dirs.asc, "shared", reps, budget, "-", passes},
      {searches[1]}));

  write_kx_config(dirs.work);
  read_through(kx_files);
  read_through({db_tri, db_word});
  std::vector<ChildResult> kx_starts, tri_starts, word_starts;
  for (int i = 0; i < ds.start_runs; ++i) {
    kx_starts.push_back(must_run({"--child", "kx-start", dirs.work, dirs.data, dirs.asc}));
    tri_starts.push_back(must_run({"--child", "sq-start", "trigram", db_tri}));
    word_starts.push_back(must_run({"--child", "sq-start", "words", db_word}));
  }

  const auto total = [](const std::vector<ChildResult>& rs, const char* a, const char* b,
                        const char* c) {
    std::vector<double> v;
    for (const auto& r : rs) v.push_back(r.num(a) + r.num(b) + r.num(c));
    return median(v);
  };
  std::vector<Row> rows = {
      {"load: distribution rows -> table", "", median_of(kx_loads, "load_ms"),
       median_of(tri_loads, "insert_ms"), median_of(word_loads, "insert_ms"), "ms", 1},
      {"index build: code (CODE+R_NO)", "", median_of(kx_loads, "ntx_ms"),
       median_of(tri_loads, "index_ms"), median_of(word_loads, "index_ms"), "ms", 1},
      {"index build: full text (.IA / FTS5 trigram)", "", median_of(kx_loads, "ia_ms"),
       median_of(tri_loads, "fts_ms"), median_of(word_loads, "fts_ms"), "ms", 1},
      {"load + both index builds", "", total(kx_loads, "load_ms", "ntx_ms", "ia_ms"),
       total(tri_loads, "insert_ms", "index_ms", "fts_ms"),
       total(word_loads, "insert_ms", "index_ms", "fts_ms"), "ms", 1},
  };
  std::vector<std::string> checks;
  // The KORVALEX figures of search `kx_tag` of `kx`, SQLite's of search `tag`.
  const auto search_rows = [&](const NamedSearch& s, const std::string& name, const ChildResult& kx,
                               const std::string& kx_tag, const std::string& tag, size_t count) {
    if (s.first_row)
      rows.push_back({name + ": first match", "", kx.num("first_ms." + kx_tag),
                      tri_search.num("first_ms." + tag), word_search.num("first_ms." + tag), "ms",
                      3});
    rows.push_back({name + ": all N", thousands(static_cast<double>(count)),
                    kx.num("all_ms." + kx_tag), tri_search.num("all_ms." + tag),
                    word_search.num("all_ms." + tag), "ms", 3});
  };
  for (size_t i = 0; i < searches.size(); ++i) {
    const std::string t = std::to_string(i);
    const auto kx_list = kx_search.list("all_list." + t);
    const auto tri_list = tri_search.list("all_list." + t);
    const auto word_list = word_search.list("all_list." + t);
    search_rows(searches[i], searches[i].name, kx_search, t, t, kx_list.size());
    if (i == 1)
      search_rows(searches[i], searches[i].name + ", shared handle", kx_shared, "0", t,
                  kx_shared.list("all_list.0").size());
    const bool first_same = kx_search.num("first_rec." + t) == tri_search.num("first_rec." + t);
    std::string c =
        searches[i].name + ": KORVALEX " + thousands(static_cast<double>(kx_list.size())) +
        " matches, SQLite trigram " + thousands(static_cast<double>(tri_list.size())) +
        ", scan of the rows " + thousands(static_cast<double>(expected[i])) + "; first match " +
        (first_same ? "same record" : "DIFFERENT") + " (" +
        thousands(kx_search.num("first_rec." + t)) + "); all: " + compare(kx_list, tri_list);
    if (i == 1) c += "; shared handle: " + compare(kx_shared.list("all_list.0"), kx_list);
    c += "; SQLite word prefixes " + thousands(static_cast<double>(word_list.size())) + ": " +
         (word_list == tri_list ? "the same rows" : "other rows (word starts only)");
    checks.push_back(c);
  }
  rows.push_back({"code seek (" + thousands(seek_n) + " random keys), per seek", "",
                  kx_search.num("seek_us"), tri_search.num("seek_us"), word_search.num("seek_us"),
                  "us", 2});
  rows.push_back({"code seek, cold: first pass after the open, per seek", "",
                  kx_search.num("seek_cold_us"), tri_search.num("seek_cold_us"),
                  word_search.num("seek_cold_us"), "us", 2});
  rows.push_back({"start-up: MASTER MENU / open + first query", "",
                  median_of(kx_starts, "start_ms"), median_of(tri_starts, "start_ms"),
                  median_of(word_starts, "start_ms"), "ms", 2});
  rows.push_back({"disk: table and both indexes", "", kx_bytes / 1048576.0,
                  static_cast<double>(fs::file_size(db_tri)) / 1048576.0,
                  static_cast<double>(fs::file_size(db_word)) / 1048576.0, "MB", 1});
  rows.push_back({"peak memory: load + index builds", "", peak_mb(kx_loads), peak_mb(tri_loads),
                  peak_mb(word_loads), "MB", 1});
  rows.push_back({"peak memory: searches + seeks", "", peak_mb({kx_search}), peak_mb({tri_search}),
                  peak_mb({word_search}), "MB", 1});
  rows.push_back({"peak memory: start-up", "", peak_mb(kx_starts), peak_mb(tri_starts),
                  peak_mb(word_starts), "MB", 1});

  const auto kx_seek = kx_search.list("seek_list");
  std::string seek_check;
  for (const auto& [peer, r] :
       {std::pair{"trigram", &tri_search}, std::pair{"word", &word_search}}) {
    const auto sq_seek = r->list("seek_list");
    size_t diff = 0;
    for (size_t i = 0; i < std::min(kx_seek.size(), sq_seek.size()); ++i)
      diff += kx_seek[i] != sq_seek[i];
    diff += std::max(kx_seek.size(), sq_seek.size()) - std::min(kx_seek.size(), sq_seek.size());
    seek_check += std::string(seek_check.empty() ? "" : ", ") +
                  thousands(static_cast<double>(seek_n - diff)) + " of " +
                  thousands(static_cast<double>(seek_n)) + " keys land on the same record as " +
                  "SQLite " + peer;
  }

  print_table(ds.title + ": " + thousands(static_cast<double>(n_records)) + " records (KORVALEX " +
                  thousands(median_of(kx_loads, "records")) + ", SQLite " +
                  thousands(median_of(tri_loads, "records")) + " and " +
                  thousands(median_of(word_loads, "records")) + ")",
              rows);
  std::printf(
      "runs (median): loads %d, searches up to %d per search (fewer beyond %.0f ms), seeks 1 cold "
      "+ %d warm passes, start-ups %d\n",
      ds.load_runs, ds.reps, ds.budget_ms, seek_passes, ds.start_runs);
  for (const auto& c : checks) std::printf("check %s\n", c.c_str());
  std::printf("check code seeks: %s\n", seek_check.c_str());
  std::fflush(stdout);
  return rows;
}

// Each row's figures at every size and the factor from one size to the next.
void print_growth(const std::vector<size_t>& sizes, const std::vector<std::vector<Row>>& tables,
                  bool kx) {
  std::printf("\nGrowth, %s: the figure at each size, and x = the factor from the size before\n",
              kx ? "KORVALEX" : "the better SQLite peer");
  std::printf("%-62s", "measure");
  for (size_t i = 0; i < sizes.size(); ++i)
    std::printf(" %12s%s", thousands(static_cast<double>(sizes[i])).c_str(), i ? "      x" : "");
  std::printf("\n%s\n", std::string(62 + sizes.size() * 20, '-').c_str());
  // Rows by position: every size has the same rows (the rare key, chosen
  // from each set, may differ; the largest set's name is shown).
  for (size_t r = 0; r < tables.back().size(); ++r) {
    const Row& named = tables.back()[r];
    std::printf("%-62s", named.name.c_str());
    double before = 0;
    for (size_t i = 0; i < tables.size(); ++i) {
      const double v = r < tables[i].size() ? (kx ? tables[i][r].kx : tables[i][r].best()) : 0;
      std::printf(" %12s", figure(v, named.unit, named.decimals).c_str());
      if (i) {
        if (before > 0)
          std::printf(" %6.2f", v / before);
        else
          std::printf(" %6s", "-");
      }
      before = v;
    }
    std::printf("\n");
  }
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
        opt.lines = {100'000};
      } else if (args[i] == "--keep") {
        opt.keep = true;
      } else if (args[i] == "--lines" && i + 1 < args.size()) {
        opt.lines.clear();
        const std::string list = args[++i];
        for (size_t at = 0; at <= list.size();) {
          const size_t comma = std::min(list.find(',', at), list.size());
          const long long n = std::atoll(list.substr(at, comma - at).c_str());
          if (n > 0) opt.lines.push_back(static_cast<size_t>(n));
          at = comma + 1;
        }
        if (opt.lines.empty()) throw std::runtime_error("--lines: no size given");
      } else {
        std::fprintf(stderr, "usage: peer_bench [--lines N[,N...]] [--quick] [--keep]\n");
        return 2;
      }
    }
    const auto t0 = SteadyClock::now();
    const fs::path root = fs::temp_directory_path() / ("kx_peer_bench_" + std::to_string(getpid()));
    fs::create_directories(root);
    std::printf(
        "KORVALEX against SQLite %s (FTS5 trigram / FTS5 unicode61 with prefix indexes 2 3 4, "
        "defaults), %ld CPUs; work files under %s\n",
        sqlite3_libversion(), sysconf(_SC_NPROCESSORS_ONLN), root.string().c_str());
    std::printf(
        "Times: steady clock, median of the runs shown; each side measured in child processes of "
        "this one. KX/best: KORVALEX against the better SQLite peer of the row.\n");

    Dataset real{"Real data set (the four ICD-9-CM distribution files)", "real", KX_SHARED_DATA};
    if (opt.quick) {
      real.load_runs = 1;
      real.reps = 3;
      real.start_runs = 2;
    }
    run_dataset(real, root);

    std::vector<std::vector<Row>> tables;
    for (const size_t lines : opt.lines) {
      Dataset syn{"Synthetic data set of " + thousands(static_cast<double>(lines)) +
                      " lines (distribution layout, seed fixed)",
                  "synthetic_" + std::to_string(lines), (root / "synthetic_asc").string()};
      syn.reps = 10;
      if (lines > 2'000'000) {
        syn.load_runs = 1;
      }
      if (opt.quick) {
        syn.load_runs = 1;
        syn.reps = 3;
        syn.start_runs = 2;
      }
      fs::remove_all(syn.asc);
      const auto g0 = SteadyClock::now();
      const size_t n =
          write_synthetic(read_records(KX_SHARED_DATA), syn.asc, SyntheticShape{lines});
      std::printf(
          "\nsynthetic set: %s description lines written in %.0f ms (words, line and code shapes "
          "drawn from the real files)\n",
          thousands(static_cast<double>(n)).c_str(), ms_since(g0));
      tables.push_back(run_dataset(syn, root));
      if (!opt.keep) fs::remove_all(root / syn.tag);
    }
    if (tables.size() > 1) {
      print_growth(opt.lines, tables, true);
      print_growth(opt.lines, tables, false);
    }

    if (!opt.keep) fs::remove_all(root);
    std::printf("\ntotal %.1f s\n", ms_since(t0) / 1000.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
