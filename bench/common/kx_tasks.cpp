// The KORVALEX side of peer_bench: the program's own loader, index builds,
// search and start-up over the real engines and files.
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
void station_env(MapEnvironment& env, const KxDirs& dirs) {
  if (!dirs.asc.empty()) env.set("KORVALEX_DRIVE_A", dirs.asc);
  env.set("KORVALEX_DRIVE_D", dirs.data);
  env.set("KORVALEX_NETWORK", "0");
  env.set("KORVALEX_STATION", "BENCH");
  env.set("KORVALEX_DISKSPACE_C", "900000000");
  env.set("KORVALEX_DISKSPACE_D", "900000000");
}

// The public state the start-up leaves for the procedures used here.
void program_state(App& app) {
  app.vars.set("MMDDSK", Value("D"));
  app.vars.set("NETWORKED", Value(false));
  app.vars.set("MSTATUS_S", Value(113));
  app.db.set_deleted(true);
  ui::set_confirm(app.ui, true);
}

int fail(const char* what) {
  std::fprintf(stderr, "peer_bench: %s\n", what);
  return 1;
}

std::string padded(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Thrown by the read hook when the MASTER MENU is on the screen.
struct MenuShown {};

}  // namespace

int kx_load_task(const KxDirs& dirs) {
  ScriptedConsole console;
  MapEnvironment env;
  station_env(env, dirs);
  App app(console, posix_file_system(), env, dirs.work);
  program_state(app);
  try {
    const auto t0 = SteadyClock::now();
    for (const std::string& name : asc_files(dirs.asc))
      maint::convert_distribution_file(app, "A:" + name);
    emit("load_ms", ms_since(t0));

    const auto t1 = SteadyClock::now();
    if (!app.db.select(data::kCodeArea)) return fail("select");
    if (!data::OPENFILE(app, "D:ICD9", true)) return fail("OPENFILE D:ICD9");
    data::ICD9_FX1(app);
    emit("ntx_ms", ms_since(t1));

    const auto t2 = SteadyClock::now();
    const int h = cfts::CFTS_INDEX(app, maint::data_path(app, "ICD9.IA"), data::kIaBufferKb);
    emit("ia_ms", ms_since(t2));
    app.vars.set("ICD_HNDL", Value(h));
    emit("records", static_cast<double>(app.db.lastrec()));
    cfts::CFTS_CLOSE(app, h);
    app.db.close_all();
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "peer_bench: the program ended: %s\n", e.message.c_str());
    return 1;
  }
  return 0;
}

int kx_search_task(const KxDirs& dirs, const SearchPlan& plan) {
  QuietConsole console;
  MapEnvironment env;
  station_env(env, dirs);
  App app(console, posix_file_system(), env, dirs.work);
  program_state(app);
  try {
    if (!data::OPEN_ICD9(app, true)) return fail("OPEN_ICD9");
    search::AreaCodeTable table(app);
    search::IndexCandidates cands(app);
    // The screen's keyboard check: one waiting key taken, Esc abandons.
    const search::EscCheck esc = [&app] { return app.console.poll_key() == 27; };

    for (size_t i = 0; i < plan.keys.size(); ++i) {
      const std::string tag = std::to_string(i);
      uint32_t first = 0;
      const auto first_ms = time_runs(plan.reps, [&] {
        std::string k1 = padded(plan.keys[i], 9), k2(9, ' '), k3(9, ' ');
        first = search::open_search(table, cands, search::kDescriptionMode, k1, k2, k3, esc).mrecno;
      });
      std::vector<uint32_t> all;
      const auto all_ms = time_runs(plan.reps, [&] {
        all.clear();
        std::string k1 = padded(plan.keys[i], 9), k2(9, ' '), k3(9, ' ');
        const auto r = search::open_search(table, cands, search::kDescriptionMode, k1, k2, k3, esc);
        const search::SearchKeys keys{k1, k2, k3};
        uint32_t rec = r.mrecno;
        while (rec != 0) {
          all.push_back(rec);
          if (search::next_match(table, cands, keys, esc, rec) != search::MatchResult::Accepted)
            break;
        }
      });
      emit("first_ms." + tag, median(first_ms));
      emit("first_rec." + tag, static_cast<double>(first));
      emit("all_ms." + tag, median(all_ms));
      emit_list("all_list." + tag, all);
    }

    const auto keys = read_keys(plan.seek_file);
    std::vector<uint32_t> found(keys.size());
    const auto seek_ms = time_runs(plan.seek_passes, [&] {
      for (size_t i = 0; i < keys.size(); ++i) {
        table.soft_seek(keys[i]);
        found[i] = table.eof() ? 0 : table.recno();
      }
    });
    emit("seek_us", keys.empty() ? 0 : median(seek_ms) * 1000.0 / static_cast<double>(keys.size()));
    emit_list("seek_list", found);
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
  const auto t0 = SteadyClock::now();
  ScriptedConsole console;
  App app(console, posix_file_system(), env, dirs.work);
  console.push_key(13);  // the date is correct
  console.set_read_hook([](ScriptedConsole& c) {
    for (int r = 0; r < VideoState::kRows; ++r)
      if (c.row_text(r).find("MASTER MENU") != std::string::npos) throw MenuShown{};
  });
  try {
    shell::ICD9X(app, "");
  } catch (const MenuShown&) {
    emit("start_ms", ms_since(t0));
    return 0;
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "peer_bench: start-up ended before the menu: %s\n%s\n", e.message.c_str(),
                 console.dump().c_str());
    return 1;
  }
  std::fprintf(stderr, "peer_bench: start-up returned before the menu\n%s\n",
               console.dump().c_str());
  return 1;
}

void write_kx_config(const std::string& work_dir) {
  xbase::Engine db(posix_file_system());
  MemStore vars;
  vars.set("MMDPNAME", Value("BENCH PRACTICE" + std::string(18, ' ')));
  vars.set("MMDPZIP", Value("12345     "));
  vars.set("MMDDSK", Value("D"));
  vars.set("MMDDATE", Value(1));
  vars.set("ICD_USERS", Value("1"));
  vars.set("ICD_VER", Value("1.03"));
  vars.set("ICD_HNDL", Value(0));
  for (const auto& [file, prefix] :
       {std::pair{"KORVALEX.MEM", "MMD"}, std::pair{"ICDMVBLS.MEM", "ICD"}}) {
    const Status st = db.save_memory(work_dir + "/" + file, vars, prefix);
    if (!st) throw std::runtime_error("cannot write " + std::string(file) + ": " + st.message());
  }
}

}  // namespace kx::bench
