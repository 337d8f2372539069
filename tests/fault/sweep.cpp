/*
 * Measures how a scenario survives file errors by replaying it on fresh copies of its data. A
 * clean run first counts the file operations. That count sets the range and spacing of the failure
 * points, and each point then gets a run of its own with the fault armed. A run prepares the
 * station, takes a snapshot, performs the operation and checks the files left behind. The outcomes
 * and problems of the runs are added up in one report.
 */
#include "fault/sweep.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/fs/faulty_file_system.h"

namespace kx::faulttest {

namespace fs = std::filesystem;

std::string SweepReport::summary() const {
  return std::to_string(operations) + " operations in a clean run, stride " +
         std::to_string(stride) + "; " + std::to_string(runs) + " failure points tried (" +
         std::to_string(fired) + " met the fault): " + std::to_string(ended) +
         " ended by the program, " + std::to_string(returned) + " returned, " +
         std::to_string(script_out) + " waited for keys; integrity checks " +
         std::to_string(checks_passed) + " passed, " + std::to_string(checks_failed) + " failed";
}

namespace {

// How many failures a report keeps (KX_SWEEP_FAILURES, default 12).
size_t max_failures() {
  const char* v = std::getenv("KX_SWEEP_FAILURES");
  return v ? static_cast<size_t>(std::strtoul(v, nullptr, 10)) : 12;
}

// The kinds of operation swept: every kind, or those of KX_SWEEP_MASK (the
// bits of FaultyFileSystem::OpMask) when set, to look at one kind alone.
unsigned sweep_mask() {
  // Base 0 lets the mask be written in decimal, in hex with 0x, or in octal with a leading 0.
  const char* v = std::getenv("KX_SWEEP_MASK");
  return v ? static_cast<unsigned>(std::strtoul(v, nullptr, 0)) : FaultyFileSystem::kAll;
}

// Every check of the installation after a run; problems appended.
int check_installation(const Scenario& sc, const Snapshot& snap, const Installation& inst,
                       const Outcome& o, std::vector<std::string>& problems) {
  int checks = 0;
  auto note = [&](const std::string& what, const std::string& problem) {
    ++checks;
    if (!problem.empty()) problems.push_back(what + ": " + problem);
  };
  // The order matters: the next start may rebuild missing indexes, so it runs before the index
  // files are compared with their tables.
  note("records", sc.records(snap, inst, o));
  note("next start", next_start(inst));
  note("ICD9.NTX", check_ntx(inst.file("ICD9.DBF"), inst.file("ICD9.NTX")));
  note("ICD9.IA",
       check_ia(inst.file("ICD9.DBF"), inst.file("ICD9.IA"), inst.tmp.file("expected.ia")));
  // Without a readable practice table before the operation there is nothing to hold its two
  // indexes to, so they are not checked.
  if (snap.practice_table.ok) {
    note("CHGTABLE.NTX", check_ntx(inst.file("CHGTABLE.DBF"), inst.file("CHGTABLE.NTX")));
    note("CHGTABL2.NTX", check_ntx(inst.file("CHGTABLE.DBF"), inst.file("CHGTABL2.NTX")));
  }
  // Work tables left behind must still be readable tables.
  for (const auto& e : fs::directory_iterator(inst.dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".DBF" || name == "ICD9.DBF" || name == "CHGTABLE.DBF") continue;
    TableImage img = read_table(e.path().string());
    note(name, img.ok ? "" : img.error);
  }
  return checks;
}

}  // namespace

RunResult run_once(const Scenario& sc, uint64_t n, bool persistent) {
  RunResult r;
  Installation inst;
  inst.copy_data_from(sc.master_dir);
  Snapshot snap;
  {
    FaultyFileSystem faulty(posix_file_system());
    Station st(inst, faulty);
    st.startup_state();
    // Preparation runs with no fault armed. If it does not return, the run stops here with one
    // problem and no checks made.
    Outcome prep = st.run([&] {
      sc.before(st, inst);
      return 0;
    });
    if (prep.kind != Outcome::Returned) {
      r.problems.push_back("the operation could not be prepared: " + prep.describe());
      return r;
    }
    // Read after the preparation and before arming, so whatever the preparation changed belongs to
    // the state the records rule compares with.
    snap.code_table = read_table(inst.file("ICD9.DBF"));
    snap.practice_table = read_table(inst.file("CHGTABLE.DBF"));
    if (n == 0)
      faulty.count_only(sweep_mask());
    else
      faulty.fail_at(n, sweep_mask(), persistent);
    r.outcome = st.run([&] { return sc.act(st); });
    r.ops = faulty.operations();
    r.fired = faulty.fired();
    // The station is destroyed at the closing brace, before the file system it uses; disarming
    // first keeps the fault out of that teardown.
    faulty.disarm();
  }
  r.checks = check_installation(sc, snap, inst, r.outcome, r.problems);
  return r;
}

SweepReport sweep(const Scenario& sc) {
  SweepReport rep;
  RunResult clean = run_once(sc, 0, false);
  rep.operations = clean.ops;
  for (const std::string& p : clean.problems) rep.failures.push_back("clean run: " + p);
  if (clean.outcome.kind != Outcome::Returned)
    rep.failures.push_back("clean run did not complete: " + clean.outcome.describe());
  // A clean run that fails gives no sound count to sweep over, so the report ends with zero runs.
  if (!rep.failures.empty()) return rep;
  // Rounded up so that a mode never exceeds max_points: 1000 operations with 400 points give
  // stride 3, hence points 1, 4, ... 1000, which is 334 runs.
  rep.stride =
      rep.operations > sc.max_points ? (rep.operations + sc.max_points - 1) / sc.max_points : 1;
  for (const bool persistent : {false, true}) {
    if (persistent ? !sc.persistent : !sc.once) continue;
    for (uint64_t n = 1; n <= rep.operations; n += rep.stride) {
      RunResult r = run_once(sc, n, persistent);
      if (std::getenv("KX_SWEEP_TRACE"))  // every run's ending, to look at one sweep
        std::fprintf(stderr, "[ trace    ] %s %llu%s: %s\n", sc.name.c_str(),
                     static_cast<unsigned long long>(n), persistent ? "+" : "",
                     r.outcome.describe().c_str());
      ++rep.runs;
      if (r.fired) ++rep.fired;
      switch (r.outcome.kind) {
        case Outcome::Returned:
          ++rep.returned;
          break;
        case Outcome::Ended:
          ++rep.ended;
          break;
        case Outcome::ScriptOut:
          ++rep.script_out;
          break;
      }
      rep.checks_passed += static_cast<uint64_t>(r.checks) - r.problems.size();
      rep.checks_failed += r.problems.size();
      for (const std::string& p : r.problems) {
        // Only the list of texts is capped; the sweep goes on and checks_failed still counts every
        // problem.
        if (rep.failures.size() >= max_failures()) break;
        rep.failures.push_back("operation " + std::to_string(n) +
                               (persistent ? " and after" : " once") + " (" + r.outcome.describe() +
                               "): " + p);
      }
    }
  }
  return rep;
}

}  // namespace kx::faulttest
