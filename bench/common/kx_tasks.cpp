// The KORVALEX side of peer_bench: the program's own loader, index builds,
// search and start-up over the real engines and files.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "common/child_process.h"
#include "common/distribution.h"
#include "common/peer_tasks.h"
#include "common/quiet_console.h"
#include "common/timing.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/open_lock.h"
#include "maintenance/load_convert.h"
#include "maintenance/table_steps.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"
#include "search/code_table_area.h"
#include "search/matcher.h"
#include "shell/startup.h"
#include "ui/form.h"

namespace kx::bench {

namespace {

// The environment of one bench station: drives A (sources), C (working
// directory) and D (data), a single-user installation, a fixed station
// name and a fixed free-space answer (no warning box waits for a key).
void station_env(MapEnvironment& env, const KxDirs& dirs, bool networked = false) {
  // Drive A is needed for loading; a task that gives no source directory leaves it unset.
  if (!dirs.asc.empty()) env.set("KORVALEX_DRIVE_A", dirs.asc);
  env.set("KORVALEX_DRIVE_D", dirs.data);
  env.set("KORVALEX_NETWORK", networked ? "1" : "0");
  env.set("KORVALEX_STATION", "BENCH");
  env.set("KORVALEX_DISKSPACE_C", "900000000");
  env.set("KORVALEX_DISKSPACE_D", "900000000");
}

// The public state the start-up leaves for the procedures used here.
void program_state(App& app, bool networked = false) {
  app.vars.set("MMDDSK", Value("D"));
  // The same flag goes into KORVALEX_NETWORK in station_env(), so a caller must pass both
  // functions the same value.
  app.vars.set("NETWORKED", Value(networked));
  app.vars.set("MSTATUS_S", Value(113));
  app.db.set_deleted(true);
  ui::set_confirm(app.ui, true);
}

int fail(const char* what) {
  // Messages go to standard error because standard output carries the result lines. The 1 is
  // returned so that a task can pass it on as its exit status.
  std::fprintf(stderr, "peer_bench: %s\n", what);
  return 1;
}

std::string padded(const std::string& s, size_t width) {
  // Cuts or fills to exactly width characters: "RENAL" at 9 gets four blanks, and a word of 12
  // letters loses its last three.
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Thrown by the read hook when the MASTER MENU is on the screen.
struct MenuShown {};

}  // namespace

// Runs the stages in the order their data needs: the rows first, then the two indexes over the
// finished table. Each stage has its own clock, and emit() flushes at once, so the figures of
// finished stages survive when a later one ends the program.
int kx_load_task(const KxDirs& dirs) {
  ScriptedConsole console;
  MapEnvironment env;
  station_env(env, dirs);
  App app(console, posix_file_system(), env, dirs.work);
  program_state(app);
  try {
    const auto t0 = SteadyClock::now();
    // The same file order as in read_records(), without which the record numbers of the two could
    // not be compared.
    for (const std::string& name : asc_files(dirs.asc))
      maint::convert_distribution_file(app, "A:" + name);
    emit("load_ms", ms_since(t0));

    const auto t1 = SteadyClock::now();
    // Selecting the area and opening the table fall inside ntx_ms; the closing calls at the end
    // are in none of the figures.
    if (!app.db.select(data::kCodeArea)) return fail("select");
    if (!data::OPENFILE(app, "D:ICD9", true)) return fail("OPENFILE D:ICD9");
    data::ICD9_FX1(app);
    emit("ntx_ms", ms_since(t1));

    const auto t2 = SteadyClock::now();
    const int h = cfts::CFTS_INDEX(app, maint::data_path(app, "ICD9.IA"), data::kIaBufferKb);
    emit("ia_ms", ms_since(t2));
    app.vars.set("ICD_HNDL", Value(h));
    // The count has to be read while the table is still open, so it comes before close_all().
    emit("records", static_cast<double>(app.db.lastrec()));
    cfts::CFTS_CLOSE(app, h);
    app.db.close_all();
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "peer_bench: the program ended: %s\n", e.message.c_str());
    return 1;
  }
  return 0;
}

int kx_search_task(const KxDirs& dirs, const SearchPlan& plan, bool shared) {
  QuietConsole console;
  MapEnvironment env;
  station_env(env, dirs, shared);
  App app(console, posix_file_system(), env, dirs.work);
  program_state(app, shared);
  try {
    trace_memory("before the open");
    if (!data::OPEN_ICD9(app, !shared)) return fail("OPEN_ICD9");
    trace_memory("after the open");
    search::AreaCodeTable table(app);
    search::IndexCandidates cands(app);
    // The screen's keyboard check: one waiting key taken, Esc abandons.
    const search::EscCheck esc = [&app] { return app.console.poll_key() == 27; };

    const auto keys =
        plan.seek_file.empty() ? std::vector<std::string>{} : read_keys(plan.seek_file);
    // Each pass overwrites these results, so the list reported at the end is that of the last warm
    // pass. A 0 marks a seek that ran past the last record.
    std::vector<uint32_t> found(keys.size());
    const auto seek_pass = [&] {
      for (size_t i = 0; i < keys.size(); ++i) {
        table.soft_seek(keys[i]);
        found[i] = table.eof() ? 0 : table.recno();
      }
    };
    const double n_keys = static_cast<double>(std::max<size_t>(1, keys.size()));
    // One run, because a second would find the data already read. Milliseconds for the pass become
    // microseconds per key: 1000 keys in 50 ms give 50. This must stay ahead of the searches,
    // which read the same table.
    if (!keys.empty()) emit("seek_cold_us", median(time_runs(1, seek_pass)) * 1000.0 / n_keys);
    trace_memory("after the cold seeks");

    for (size_t i = 0; i < plan.searches.size(); ++i) {
      const std::string tag = std::to_string(i);
      const SearchKeys3& s = plan.searches[i];
      // The screen's fields: 9 characters each (a longer key 1 is passed whole).
      const auto fields = [&s] {
        // A key 1 of 16 letters keeps all 16, while keys 2 and 3 are cut at 9.
        return std::array<std::string, 3>{padded(s.k1, std::max<size_t>(9, s.k1.size())),
                                          padded(s.k2, 9), padded(s.k3, 9)};
      };
      uint32_t first = 0;
      const auto first_ms = time_runs_within(plan.reps, plan.budget_ms, [&] {
        // Each run builds its own fields, so it does not depend on what an earlier run did to
        // them. Building them is part of the measured time.
        auto f = fields();
        first = search::open_search(table, cands, search::kDescriptionMode, f[0], f[1], f[2], esc)
                    .list_start;
      });
      std::vector<uint32_t> all;
      const auto all_ms = time_runs_within(plan.reps, plan.budget_ms, [&] {
        // Cleared inside the run, so that the list holds one enumeration instead of one per
        // repetition.
        all.clear();
        auto f = fields();
        const auto r =
            search::open_search(table, cands, search::kDescriptionMode, f[0], f[1], f[2], esc);
        // Taken from f after open_search() has returned, so next_match() works with the keys as
        // that call left them.
        const search::SearchKeys sk{f[0], f[1], f[2]};
        uint32_t rec = r.list_start;
        // The first match is already accepted and is stored before the next one is asked for. A
        // start of 0 means there is none and gives an empty list; a result other than Accepted
        // ends the walk.
        while (rec != 0) {
          all.push_back(rec);
          if (search::next_match(table, cands, sk, esc, rec) != search::MatchResult::Accepted)
            break;
        }
      });
      emit("first_ms." + tag, median(first_ms));
      emit("first_rec." + tag, static_cast<double>(first));
      emit("all_ms." + tag, median(all_ms));
      // Can be lower than plan.reps when the time budget ran out first. It counts the full
      // enumerations, not the first-match runs.
      emit("runs." + tag, static_cast<double>(all_ms.size()));
      emit_list("all_list." + tag, all);
      trace_memory(("after search " + tag).c_str());
    }

    if (!keys.empty()) {
      // The same pass as the cold one, now after the searches; the median is taken over whole
      // passes and then divided by the number of keys.
      emit("seek_us", median(time_runs(plan.seek_passes, seek_pass)) * 1000.0 / n_keys);
      emit_list("seek_list", found);
      trace_memory("after the warm seeks");
    }
    // The handle is read from the public variable ICD_HNDL, as this function holds no copy of its
    // own.
    cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
    app.db.close_all();
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "peer_bench: the program ended: %s\n", e.message.c_str());
    return 1;
  }
  return 0;
}

int kx_start_task(const KxDirs& dirs) {
  MapEnvironment env;
  station_env(env, dirs);
  // The clock starts before the console and the App are built, so their construction counts as
  // start-up time.
  const auto t0 = SteadyClock::now();
  ScriptedConsole console;
  App app(console, posix_file_system(), env, dirs.work);
  console.push_key(13);  // the date is correct
  // The clock stops when the menu is seen, before the throw that ends the
  // run: unwinding out of the program is the benchmark's own cost.
  double start_ms = 0;
  console.set_read_hook([&](ScriptedConsole& c) {
    // Looks through all screen rows, so the check does not depend on where the menu title is
    // placed.
    for (int r = 0; r < VideoState::kRows; ++r)
      if (c.row_text(r).find("MASTER MENU") != std::string::npos) {
        start_ms = ms_since(t0);
        throw MenuShown{};
      }
  });
  try {
    shell::ICD9X(app, "");
  } catch (const MenuShown&) {
    // Printed here rather than in the hook, so output is no part of the measured time.
    emit("start_ms", start_ms);
    return 0;
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "peer_bench: start-up ended before the menu: %s\n%s\n", e.message.c_str(),
                 console.dump().c_str());
    return 1;
  }
  // A normal return means the menu was not seen, so it counts as a failure; the screen dump shows
  // where start-up stopped.
  std::fprintf(stderr, "peer_bench: start-up returned before the menu\n%s\n",
               console.dump().c_str());
  return 1;
}

void write_kx_config(const std::string& work_dir) {
  xbase::Engine db(posix_file_system(), system_clock());
  MemStore vars;
  // Padded to a fixed width: 14 characters of text and 18 blanks make 32.
  vars.set("MMDPNAME", Value("BENCH PRACTICE" + std::string(18, ' ')));
  vars.set("MMDPZIP", Value("12345     "));
  vars.set("MMDDSK", Value("D"));
  vars.set("MMDDATE", Value(1));
  vars.set("ICD_USERS", Value("1"));
  vars.set("ICD_VER", Value("1.03"));
  vars.set("ICD_HNDL", Value(0));
  // One store serves both files, told apart by prefix: the MMD names belong to KORVALEX.MEM and
  // the ICD names to ICDMVBLS.MEM. A variable added above needs one of these two prefixes.
  for (const auto& [file, prefix] :
       {std::pair{"KORVALEX.MEM", "MMD"}, std::pair{"ICDMVBLS.MEM", "ICD"}}) {
    const Status st = db.save_memory(work_dir + "/" + file, vars, prefix);
    if (!st) throw std::runtime_error("cannot write " + std::string(file) + ": " + st.message());
  }
}

}  // namespace kx::bench
