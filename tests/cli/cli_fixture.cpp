#include "cli/cli_fixture.h"

#include <sstream>
#include <stdexcept>

#include "app/app.h"
#include "cli/commands.h"
#include "data/cfts_wrappers.h"
#include "platform/console/scripted_console.h"
#include "platform/fs/file_system.h"
#include "search/code_records.h"
#include "shell/config.h"

namespace kx::clitest {

namespace {

void must(const Status& st, const std::string& what) {
  if (!st) throw std::runtime_error(what + ": " + st.message());
}

void build_master(const std::string& dir) {
  ScriptedConsole console;
  MapEnvironment env;
  App app(console, posix_file_system(), env, dir);
  app.vars.set("NETWORKED", Value(false));
  const std::string dbf = dir + "/ICD9.DBF";
  must(app.db.create_table(
           dbf, {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}),
       "create ICD9.DBF");
  std::string sdf;
  for (const auto& r : searchtest::distribution_records()) sdf += r.code + r.r_no + r.desc + "\r\n";
  testkit::write_file(dir + "/ICD9.SDF", sdf);
  must(app.db.select(15).status(), "select 15");
  must(app.db.use(dbf), "open ICD9.DBF");
  must(app.db.append_from_text(dir + "/ICD9.SDF"), "append the records");
  must(app.db.index_on("CODE+R_NO", dir + "/ICD9.NTX"), "index ICD9.NTX");
  const int handle = cfts::CFTS_INDEX(app, dir + "/ICD9.IA", 20);
  cfts::CFTS_CLOSE(app, handle);
  app.db.close_all();
  must(posix_file_system().remove(dir + "/ICD9.SDF"), "remove the text file");
}

}  // namespace

const std::string& master_table_dir() {
  static testkit::TempDir master;
  static bool built = [] {
    build_master(master.path());
    return true;
  }();
  (void)built;
  return master.path();
}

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
  app.vars.set("ICD_USERS", Value(multi_user ? "?" : "1"));
  shell::save_mem(app, "ICD", shell::kProgramMem);
}

void Install::copy_table() {
  for (const char* name : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"})
    testkit::write_file(file(name), testkit::read_file(master_table_dir() + "/" + name));
}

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
