// The SQLite side of peer_bench: the same rows, the same searches and seeks,
// timed the same way.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/distribution.h"
#include "common/peer_tasks.h"
#include "common/sqlite_peer.h"
#include "common/timing.h"

namespace kx::bench {

// Both separators are written even for empty keys, so a search on FRACTURE alone travels as
// "FRACTURE||". A key must not contain '|' itself, or search_from_arg() would cut it there.
std::string search_arg(const SearchKeys3& keys) { return keys.k1 + "|" + keys.k2 + "|" + keys.k3; }

SearchKeys3 search_from_arg(const std::string& arg) {
  SearchKeys3 k;
  // For "FRACTURE|FEMUR|", a is 8 and b is 14: k2 takes 5 characters from position 9, and k3 is
  // the empty rest from position 15. With a bar missing, the last key found runs to the end.
  const size_t a = arg.find('|'), b = a == std::string::npos ? a : arg.find('|', a + 1);
  k.k1 = arg.substr(0, a);
  if (a != std::string::npos) k.k2 = arg.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  if (b != std::string::npos) k.k3 = arg.substr(b + 1);
  return k;
}

int sqlite_load_task(FullText kind, const std::string& asc_dir, const std::string& db_path) {
  // Starts from no database, so that rows of an earlier run neither remain nor shift the record
  // numbers.
  std::filesystem::remove(db_path);
  SqlitePeer peer(db_path, kind);
  const auto t0 = SteadyClock::now();
  // File by file and row by row, with the load's own line splitting and
  // row rules, so no more than one file's lines is held at a time.
  size_t records = 0;
  peer.begin_rows();
  for (const std::string& name : asc_files(asc_dir)) {
    // A new converter for each file lets no state pass from one file to the next. Lines it gives
    // no record for are skipped and take no record number.
    maint::RowConverter conv;
    for (const std::string& line : maint::split_lines(read_file_bytes(asc_dir + "/" + name))) {
      if (auto rec = conv.convert(line)) {
        peer.add_row(rec->code, rec->r_no, rec->desc);
        ++records;
      }
    }
  }
  peer.end_rows();
  // Taken after end_rows(), so the figure includes the commit as well as reading and converting
  // the files.
  emit("insert_ms", ms_since(t0));
  const auto t1 = SteadyClock::now();
  peer.build_code_index();
  emit("index_ms", ms_since(t1));
  const auto t2 = SteadyClock::now();
  peer.build_fulltext_index();
  emit("fts_ms", ms_since(t2));
  emit("records", static_cast<double>(records));
  return 0;
}

int sqlite_search_task(FullText kind, const std::string& db_path, const SearchPlan& plan) {
  SqlitePeer peer(db_path, kind);
  const auto keys = read_keys(plan.seek_file);
  std::vector<uint32_t> found(keys.size());
  const auto seek_pass = [&] {
    for (size_t i = 0; i < keys.size(); ++i)
      found[i] = static_cast<uint32_t>(peer.seek_code(keys[i]));
  };
  // At least 1, so an empty key list does not divide by zero.
  const double n_keys = static_cast<double>(std::max<size_t>(1, keys.size()));
  // This pass must stay ahead of the searches and warm passes, which would fill the page cache.
  // Milliseconds become microseconds per key: 50 ms over 10,000 keys gives 5 us.
  emit("seek_cold_us", median(time_runs(1, seek_pass)) * 1000.0 / n_keys);
  trace_memory("after the cold seeks");
  for (size_t i = 0; i < plan.searches.size(); ++i) {
    const std::string tag = std::to_string(i);
    const SearchKeys3& s = plan.searches[i];
    int64_t first = 0;
    const auto first_ms =
        time_runs_within(plan.reps, plan.budget_ms, [&] { first = peer.first_match(s); });
    std::vector<int64_t> all;
    // Each run overwrites the list, so the one emitted below comes from the last run.
    const auto all_ms =
        time_runs_within(plan.reps, plan.budget_ms, [&] { all = peer.all_matches(s); });
    emit("first_ms." + tag, median(first_ms));
    emit("first_rec." + tag, static_cast<double>(first));
    emit("all_ms." + tag, median(all_ms));
    emit("runs." + tag, static_cast<double>(all_ms.size()));
    emit_list("all_list." + tag, std::vector<uint32_t>(all.begin(), all.end()));
    trace_memory(("after search " + tag).c_str());
  }
  emit("seek_us", median(time_runs(plan.seek_passes, seek_pass)) * 1000.0 / n_keys);
  emit_list("seek_list", found);
  trace_memory("after the warm seeks");
  return 0;
}

int sqlite_start_task(FullText kind, const std::string& db_path) {
  // The clock starts before the peer is constructed, so opening the database counts towards the
  // start-up.
  const auto t0 = SteadyClock::now();
  SqlitePeer peer(db_path, kind);
  const int64_t first = peer.first_in_code_order();
  emit("start_ms", ms_since(t0));
  emit("first_rec", static_cast<double>(first));
  // Row ids start at 1, so 0 means an empty table and is returned as a failure.
  return first > 0 ? 0 : 1;
}

}  // namespace kx::bench
