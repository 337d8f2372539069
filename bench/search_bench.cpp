// Description and code searches over the real code table, as the search
// screen runs them: the opening search (first accepted candidate), the whole
// enumeration a user walks with N, and the screen itself (draw, search,
// first page, detail) up to its first key. Exclusive (20 KB buffer) and
// shared (1 KB buffer) full-text handles; SQLite's trigram index on the same
// rows for comparison.
//
//   search_bench [repetitions]      (default 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/sqlite_peer.h"
#include "data/cfts_wrappers.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/fs/file_system.h"
#include "search/code_table_area.h"
#include "search/matcher.h"
#include "search/search_screen.h"
#include "testkit/tables/code_records.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns exactly w characters, cut or blank-filled: with w = 9, "KETOACIDOSIS" becomes
// "KETOACIDO" and "OPEN" gets five trailing blanks.
std::string pad(const std::string& s, size_t w) {
  std::string o = s.substr(0, std::min(s.size(), w));
  o.resize(w, ' ');
  return o;
}

// The records of the distribution files, as the tests read them.
std::vector<kx::bench::CodeRow> distribution_rows() {
  std::vector<kx::bench::CodeRow> out;
  for (const kx::testkit::CodeRecord& r : kx::testkit::distribution_records())
    out.push_back({r.code, r.r_no, r.desc});
  return out;
}

// Ends the process on a failed status, so each setup step in main can count on the ones before it.
void must(const kx::Status& st, const char* what) {
  if (!st) {
    std::fprintf(stderr, "%s: %s\n", what, st.message().c_str());
    std::exit(1);
  }
}

struct Figures {
  std::vector<double> ms;
  // Sorts the samples in place, so the order of the runs is lost. With an even count it takes the
  // upper of the two middle values: for 20 runs that is ms[10], the eleventh smallest.
  double median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  // Scans the samples instead of taking the last one, so the result holds whether or not median
  // has sorted them. That matters in the printf calls below, whose arguments are evaluated in no
  // fixed order.
  double max() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Times every run on its own rather than the loop as a whole, because the median and the maximum
// need single samples. Whatever fn does is inside the figure, including the padding of its keys.
template <class Fn>
Figures time_it(int reps, Fn fn) {
  Figures f;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    fn();
    f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return f;
}

// The keys are kept unpadded, with "" for an unused one; the timed lambdas pad them to nine
// characters.
struct Query {
  const char* label;
  const char* k1;
  const char* k2;
  const char* k3;
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and the lower bound turns that into one run, so there
  // is a sample to report.
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() /
      ("kx_search_bench_" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const std::string d = dir.string();

  const auto rows = distribution_rows();
  kx::ScriptedConsole console;
  kx::MapEnvironment env;
  kx::App app(console, kx::posix_file_system(), env, d);
  app.vars.set("MMDDSK", kx::Value("C"));
  app.vars.set("NETWORKED", kx::Value(false));
  app.db.set_deleted(true);

  const auto b0 = Clock::now();
  must(app.db.create_table(
           d + "/ICD9.DBF",
           {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}),
       "create");
  {
    // The fields are written with nothing between them, so code and r_no must already fill their 6
    // and 1 characters for the columns to line up with the table's. The enclosing block closes the
    // stream, and so flushes it, before append_from_text reads the file.
    std::ofstream sdf(d + "/ICD9.SDF", std::ios::binary);
    for (const auto& r : rows) sdf << r.code << r.r_no << r.desc << "\r\n";
  }
  // Selected before use, so that the table opens in area 15.
  must(app.db.select(15).status(), "select");
  must(app.db.use(d + "/ICD9.DBF"), "use");
  must(app.db.append_from_text(d + "/ICD9.SDF"), "append");
  must(app.db.index_on("CODE+R_NO", d + "/ICD9.NTX"), "index");
  const int h = kx::cfts::CFTS_INDEX(app, d + "/ICD9.IA", 20);
  // Covers creating the table, writing and loading the text file and building both indexes;
  // reading the distribution rows came before b0 and is left out.
  const double build_ms = std::chrono::duration<double, std::milli>(Clock::now() - b0).count();
  std::printf("code table: %zu records, built (table, code index, full-text index) in %.0f ms\n",
              rows.size(), build_ms);

  kx::bench::SqlitePeer peer(d + "/peer.sqlite", kx::bench::FullText::Trigram);
  peer.load(rows);

  const Query queries[] = {
      {"common  FRACTURE", "FRACTURE", "", ""},
      {"common  FRACTURE/FEMUR/OPEN", "FRACTURE", "FEMUR", "OPEN"},
      {"common  DIABETES/KETOACIDOSIS", "DIABETES", "KETOACIDOSIS", ""},
      {"rare    WELCHII", "WELCHII", "", ""},
      {"rare    BOTULISM", "BOTULISM", "", ""},
      {"rare    PERFRINGENS/WELCHII", "PERFRINGENS", "WELCHII", ""},
      {"none    QQQQ", "QQQQ", "", ""},
      {"none    FRACTURE/QQQQ", "FRACTURE", "QQQQ", ""},
  };

  kx::search::AreaCodeTable table(app);
  kx::search::IndexCandidates cands(app);
  // 27 is the key code of Esc.
  kx::search::EscCheck esc = [&] { return console.poll_key() == 27; };

  for (bool shared : {false, true}) {
    // The handle of the previous pass is closed before the same index is opened in the other mode.
    // On the first pass h, the handle from building the index, stands in, as main has not set
    // ICD_HNDL yet.
    kx::cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL", h)));
    app.vars.set("NETWORKED", kx::Value(shared));
    app.vars.set("ICD_HNDL", kx::Value(kx::cfts::CFTS_OPEN(app, d + "/ICD9.IA", 20, !shared)));
    std::printf("\n%s full-text handle, %d repetitions, milliseconds (median / max)\n",
                shared ? "shared (1 KB buffer)" : "exclusive (20 KB buffer)", reps);
    std::printf("%-32s %8s %17s %17s %17s %13s\n", "query", "matches", "first match", "all matches",
                "screen to key", "sqlite first");
    for (const Query& q : queries) {
      size_t matches = 0;
      // The keys are built anew in each run, here and in the lambdas below, so no run starts from
      // strings another has used.
      Figures first = time_it(reps, [&] {
        std::string a = pad(q.k1, 9), b = pad(q.k2, 9), c = pad(q.k3, 9);
        kx::search::open_search(table, cands, 1, a, b, c, esc);
      });
      Figures all = time_it(reps, [&] {
        std::string a = pad(q.k1, 9), b = pad(q.k2, 9), c = pad(q.k3, 9);
        auto r = kx::search::open_search(table, cands, 1, a, b, c, esc);
        // Record number 0 means no match, so the count starts at 1 only if the opening search
        // found something. next_match then moves rec along, adding one for each accepted record:
        // three matches are 1 from here and 2 from the loop. Assigning instead of adding keeps the
        // repetitions from piling up.
        matches = r.list_start ? 1 : 0;
        const kx::search::SearchKeys keys{a, b, c};
        uint32_t rec = r.list_start;
        while (rec != 0 && kx::search::next_match(table, cands, keys, esc, rec) ==
                               kx::search::MatchResult::Accepted)
          ++matches;
      });
      Figures screen = time_it(reps, [&] {
        int mode = 1;
        std::string a = pad(q.k1, 9), b = pad(q.k2, 9), c = pad(q.k3, 9);
        // Esc typed after the list is up (a key already waiting would be
        // taken by the search's keyboard check and end it).
        console.push_key_at(console.virtual_clock().now_ms() + 1, 27);
        kx::search::ICD91100(app, mode, a, b, c);
      });
      // Only the first key goes to SQLite, unpadded, so on the row FRACTURE/FEMUR/OPEN this column
      // times a lookup of FRACTURE alone.
      Figures peer_first = time_it(reps, [&] { peer.first_match({q.k1, "", ""}); });
      std::printf("%-32s %8zu %8.2f /%7.2f %8.2f /%7.2f %8.2f /%7.2f %13.2f\n", q.label, matches,
                  first.median(), first.max(), all.median(), all.max(), screen.median(),
                  screen.max(), peer_first.median());
    }
    // The code search runs in mode 2 with the code padded to 6, the width of CODE, and two blank
    // keys. It is timed through the screen only, so the other columns of its row are printed
    // empty.
    Figures code = time_it(reps, [&] {
      int mode = 2;
      std::string a = pad("V91.9", 6), b(9, ' '), c(9, ' ');
      console.push_key_at(console.virtual_clock().now_ms() + 1, 27);
      kx::search::ICD91100(app, mode, a, b, c);
    });
    std::printf("%-32s %8s %17s %17s %8.2f /%7.2f\n", "code    V91.9", "", "", "", code.median(),
                code.max());
  }
  // The tables are closed before the directory that holds their files is removed.
  app.db.close_all();
  fs::remove_all(dir);
  return 0;
}
