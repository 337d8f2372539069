#pragma once
// The measurements of peer_bench, each run in a child process (common/
// child_process.h) and reporting its figures with emit(). Both sides do the
// same work on the same rows and time it the same way (steady clock; a
// repeated measurement reports the median of its runs).
//
// Keys emitted:
//   load:    load_ms, ntx_ms, ia_ms (SQLite: insert_ms, index_ms, fts_ms), records
//   search:  first_ms.I, first_rec.I, all_ms.I, all_list.I, runs.I for
//            search I; seek_cold_us (the first pass after the open, per
//            seek), seek_us (warm passes, per seek), seek_list
//   start:   start_ms
#include <string>
#include <vector>

#include "common/sqlite_peer.h"

namespace kx::bench {

// Directories of one KORVALEX station: the working directory (drive C,
// where the configuration files live), the data drive D (ICD9.DBF,
// ICD9.NTX, ICD9.IA) and the source drive A (the .ASC files).
struct KxDirs {
  std::string work, data, asc;
};

struct SearchPlan {
  int reps = 5;                       // runs per search, median reported
  double budget_ms = 3000;            // fewer runs once a search has taken this long
  std::vector<SearchKeys3> searches;  // description searches (keys 1 to 3)
  std::string seek_file;              // one code seek key per line; empty: no seeks
  int seek_passes = 3;                // warm passes over the seek keys, median reported
};

// A search on a command line: "key 1|key 2|key 3".
std::string search_arg(const SearchKeys3& keys);
SearchKeys3 search_from_arg(const std::string& arg);

// KORVALEX: every .ASC file of dirs.asc through the load's own conversion
// (TEMP1.DBF, row rules, appends to ICD9.DBF on drive D, in file-name
// order), then ICD9.NTX by ICD9_FX1 (with its progress bar) and ICD9.IA by
// CFTS_INDEX, a single-station installation.
int kx_load_task(const KxDirs& dirs);
// KORVALEX: opens the code table as the program does (OPEN_ICD9), then per
// key the description search of the search screen over the real engines:
// the first accepted candidate (CFTS_SET, CFTS_NEXT, CFTS_VERI type 4 on
// DESC read from the table), and the whole enumeration a user walks with N;
// then the code seeks (soft seek on CODE+R_NO): one cold pass right after
// the open, before any search, then the warm passes. `shared`: a station of
// a networked installation, the table and its indexes opened shared (the
// full-text index through its 1 KB shared buffer).
int kx_search_task(const KxDirs& dirs, const SearchPlan& plan, bool shared);
// KORVALEX: the real start-up ICD9X over a scripted console (Enter at the
// date question) on a prepared installation, stopped when the MASTER MENU
// is on the screen. Timed from the App's construction.
int kx_start_task(const KxDirs& dirs);
// Writes KORVALEX.MEM (data drive D) and ICDMVBLS.MEM (single user) into
// the working directory with the table engine's memory-file writer.
void write_kx_config(const std::string& work_dir);

// SQLite: reads and converts the same files (the load's row rules), inserts
// the rows in one transaction, builds the (code, r_no) index and the FTS5
// index of `kind`.
int sqlite_load_task(FullText kind, const std::string& asc_dir, const std::string& db_path);
// SQLite: per search its first row and all rows; then the code seeks (a
// cold pass, then the warm ones).
int sqlite_search_task(FullText kind, const std::string& db_path, const SearchPlan& plan);
// SQLite: opens the database and runs the first query (first row in code
// order). Timed from before the open.
int sqlite_start_task(FullText kind, const std::string& db_path);

}  // namespace kx::bench
