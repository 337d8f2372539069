#include "search_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "code_records.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/practice_table.h"
#include "platform/fs/file_system.h"
#include "search/help.h"
#include "ui/form.h"

namespace kx::searchtest {

namespace {

void must(const Status& st, const std::string& what) {
  if (!st) throw std::runtime_error(what + ": " + st.message());
}

void build_master(const std::string& dir) {
  Station builder(false, dir);
  App& app = *builder.app;
  const std::string dbf = dir + "/ICD9.DBF";
  must(app.db.create_table(
           dbf, {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}),
       "create ICD9.DBF");
  std::string sdf;
  for (const CodeRecord& r : distribution_records()) sdf += r.code + r.r_no + r.desc + "\r\n";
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

void copy_file(const std::string& from, const std::string& to) {
  testkit::write_file(to, testkit::read_file(from));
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

Station::Station(bool with_table, const std::string& dir) : dir_(dir.empty() ? work_dir : dir) {
  start(dir_, &posix_file_system());
  app->vars.set("MMDDSK", Value("C"));
  app->vars.set("MMDMONO", Value("N"));
  app->vars.set("NETWORKED", Value(false));
  // The switches and bindings start-up sets for the whole run.
  app->db.set_deleted(true);
  ui::set_confirm(app->ui, true);
  ui::set_escape(app->ui, true);
  search::install_help(*app);
  if (with_table) {
    for (const char* name : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"})
      copy_file(master_table_dir() + "/" + name, file(name));
    open_code_table();
  }
}

Station::~Station() {
  if (app) app->db.close_all();
}

void Station::open_code_table() {
  App& a = *app;
  if (!data::OPEN_ICD9(a, !a.vars.logical("NETWORKED")))
    throw std::runtime_error("OPEN_ICD9 gave up");
}

void Station::open_practice_table() {
  App& a = *app;
  if (!data::OPEN_ALL(a, !a.vars.logical("NETWORKED")))
    throw std::runtime_error("OPEN_ALL gave up");
  must(a.db.select(15).status(), "select 15");
}

uint32_t record_of(const std::string& code, const std::string& r_no) {
  const auto& recs = distribution_records();
  const std::string c = pad(code, 6);
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].code == c && recs[i].r_no == r_no) return static_cast<uint32_t>(i + 1);
  throw std::runtime_error("no record for code " + code);
}

}  // namespace kx::searchtest
