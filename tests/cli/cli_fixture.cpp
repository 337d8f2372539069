/*
 * Sets up a temporary directory as an installation and runs commands on it in-process. The
 * constructor names the station before write_config, whose App takes the same environment and
 * directory that run later hands to each command. Files therefore carry over from one run to the
 * next, while captured output does not.
 */
#include "cli/cli_fixture.h"

#include <sstream>

#include "app/app.h"
#include "cli/commands.h"
#include "platform/console/scripted_console.h"
#include "platform/fs/file_system.h"
#include "shell/config.h"
#include "testkit/tables/code_table.h"

namespace kx::clitest {

std::string distribution_dir() { return KX_SHARED_DATA; }

std::string cms_list_path() {
  return std::string(KX_SOURCE_DIR) + "/../shared/data/cms/CMS32_DESC_LONG_DX.txt";
}

Install::Install(bool with_table, bool multi_user) {
  env_.set("KORVALEX_STATION", "CLI");
  write_config(multi_user);
  if (with_table) copy_table();
}

void Install::write_config(bool multi_user) {
  env_.set("KORVALEX_NETWORK", multi_user ? "1" : "0");
  ScriptedConsole console;
  App app(console, posix_file_system(), env_, dir());
  shell::set_mmd_defaults(app);
  shell::save_mem(app, "MMD", shell::kKorvalexMem);
  shell::set_icd_defaults(app);
  // Set after the defaults, so they cannot overwrite it, and before save_mem, so the saved file
  // carries it.
  app.vars.set("ICD_USERS", Value(multi_user ? "?" : "1"));
  shell::save_mem(app, "ICD", shell::kProgramMem);
}

void Install::copy_table() { testkit::copy_code_table(dir()); }

Outcome Install::run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  cli::Context ctx{posix_file_system(), env_, dir(), out, err, false};
  Outcome r;
  r.status = cli::run(args, ctx);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace kx::clitest
