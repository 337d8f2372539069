// Load of the four real distribution files into an empty code table through
// the load screen (scripted keys, no terminal), then both index builds, as
// one figure and by phase:
//   load      ICD92200 end to end: four conversions through TEMP1.DBF and
//             the closing rebuild of ICD9.NTX and ICD9.IA
//   ntx       ICD9.NTX alone (erased, rebuilt by OPEN_ICD9 with the bar)
//   ia        ICD9.IA alone (CFTS_INDEX over the 20,804 records)
// Plain harness: prints the median and the fastest of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "maintenance/load.h"
#include "maintenance/table_steps.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/fs/file_system.h"
#include "ui/form.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kFiles[] = {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC"};

struct Station {
  explicit Station(const fs::path& root) {
    for (const char* d : {"work", "data"}) fs::create_directories(root / d);
    env.set("KORVALEX_DRIVE_A", KX_SHARED_DATA);
    env.set("KORVALEX_DRIVE_D", (root / "data").string());
    env.set("KORVALEX_NETWORK", "0");
    env.set("KORVALEX_STATION", "BENCH");
    app =
        std::make_unique<kx::App>(console, kx::posix_file_system(), env, (root / "work").string());
    app->vars.set("MMDDSK", kx::Value("D"));
    app->vars.set("NETWORKED", kx::Value(false));
    app->vars.set("MSTATUS_S", kx::Value(113));
    app->db.set_deleted(true);
    kx::ui::set_confirm(app->ui, true);
  }
  kx::ScriptedConsole console;
  kx::MapEnvironment env;
  std::unique_ptr<kx::App> app;
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
  std::vector<double> load, ntx, ia;
};

void run_once(const fs::path& root, Figures& f) {
  fs::remove_all(root);
  Station st(root);
  kx::App& app = *st.app;
  kx::data::ICD9_FL1(app);
  app.db.close_all();
  if (!kx::data::OPEN_ICD9(app, true)) std::abort();

  st.console.push_text("\r");
  for (int i = 0; i < 4; ++i) st.console.push_text("\r\r");
  st.console.push_text("N\r");
  auto t0 = Clock::now();
  kx::maint::ICD92200(app);
  f.load.push_back(ms_since(t0));
  if (app.db.lastrec() != 20804) {
    std::fprintf(stderr, "unexpected record count %u\n", app.db.lastrec());
    std::abort();
  }

  kx::maint::close_fulltext(app);
  app.db.close_all();
  fs::remove(root / "data" / "ICD9.NTX");
  t0 = Clock::now();
  if (!kx::data::OPEN_ICD9(app, true)) std::abort();
  f.ntx.push_back(ms_since(t0));

  kx::maint::close_fulltext(app);
  t0 = Clock::now();
  const int h = kx::cfts::CFTS_INDEX(app, kx::maint::data_path(app, "ICD9.IA"), 20);
  f.ia.push_back(ms_since(t0));
  kx::cfts::CFTS_CLOSE(app, h);
  app.db.close_all();
}

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-6s median %8.1f ms   fastest %8.1f ms   (%zu runs)\n", what, v[v.size() / 2],
              v.front(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path root =
      fs::temp_directory_path() /
      ("kx_load_bench_" + std::to_string(Clock::now().time_since_epoch().count()));
  uint64_t bytes = 0;
  for (const char* f : kFiles) bytes += fs::file_size(fs::path(KX_SHARED_DATA) / f);
  Figures f;
  try {
    for (int i = 0; i < runs; ++i) run_once(root, f);
  } catch (const kx::ProgramEnd& e) {
    std::fprintf(stderr, "program ended: %s\n", e.message.c_str());
    fs::remove_all(root);
    return 1;
  }
  fs::remove_all(root);
  std::printf(
      "load of the four distribution files (%llu bytes, 20,804 records) with both index builds\n",
      static_cast<unsigned long long>(bytes));
  report("load", f.load);
  report("ntx", f.ntx);
  report("ia", f.ia);
  return 0;
}
