#pragma once
// The I/O-error sweep: one operation of the program run again and again
// over a fresh copy of the same installation, failing the n-th file
// operation (every kind the file seam counts: opens, reads, writes,
// truncations, syncs, renames, removes) once, and then that one and every
// later one, for n = 1 .. N, N being the count of a clean run.
//
// After each run, however it ended, the installation is checked from the
// files and through the program's normal next start:
//   - the records on disk satisfy the operation's own rule against the
//     snapshot taken before it (nothing that was there lost or altered);
//   - the next start reaches the MASTER MENU (rebuilding missing indexes)
//     and ends normally;
//   - every table opens and every .NTX agrees with its table, and ICD9.IA
//     holds one entry per record of ICD9.DBF, equal to a fresh build.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fault/fault_station.h"
#include "fault/integrity.h"

namespace kx::faulttest {

// The tables as they were before the operation.
struct Snapshot {
  TableImage code_table;      // ICD9.DBF
  TableImage practice_table;  // CHGTABLE.DBF (ok false when absent)
};

struct Scenario {
  std::string name;
  // Directory holding the data files every run starts from.
  std::string master_dir;
  // Unarmed: brings the station to where the operation starts (and may put
  // files on the installation's source diskette).
  std::function<void(Station&, const Installation&)> before;
  // Armed: the operation, with its keys queued.
  std::function<int(Station&)> act;
  // "" when the records after the run keep the rule; else what broke it.
  std::function<std::string(const Snapshot&, const Installation&, const Outcome&)> records;
  // Failure points tried at most per mode (a stride is used beyond).
  uint64_t max_points = 400;
  // The modes swept: the n-th operation failing once, and failing with
  // every later one.
  bool once = true, persistent = true;
};

struct SweepReport {
  uint64_t operations = 0;  // counted in the clean run
  uint64_t stride = 1;
  uint64_t runs = 0;   // failure points tried (both modes)
  uint64_t fired = 0;  // runs in which the fault was met
  uint64_t ended = 0, returned = 0, script_out = 0;
  uint64_t checks_passed = 0, checks_failed = 0;
  std::vector<std::string> failures;  // the first few, with their run
  std::string summary() const;
};

// Runs the clean count and the sweep.
SweepReport sweep(const Scenario& sc);

// One run: n = 0 counts only (returns the count in ops).
struct RunResult {
  Outcome outcome;
  uint64_t ops = 0;
  bool fired = false;
  std::vector<std::string> problems;  // empty when every check passed
  int checks = 0;
};
RunResult run_once(const Scenario& sc, uint64_t n, bool persistent);

}  // namespace kx::faulttest
