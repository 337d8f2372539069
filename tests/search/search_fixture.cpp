/*
 * Prepares an App for the search tests: the constructor starts it, sets variables and switches,
 * then copies and opens the code table if asked. Both table openers read NETWORKED, so it has to
 * be set before either runs, and they report failure by throwing.
 */
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "data/code_table.h"
#include "data/practice_table.h"
#include "platform/fs/file_system.h"
#include "search/help.h"
#include "testkit/tables/code_records.h"
#include "testkit/tables/code_table.h"
#include "ui/form.h"

namespace kx::searchtest {

namespace {

void must(const Status& st, const std::string& what) {
  if (!st) throw std::runtime_error(what + ": " + st.message());
}

}  // namespace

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
    // The files must be in place before the open.
    testkit::copy_code_table(dir_);
    open_code_table();
  }
}

Station::~Station() {
  if (app) app->db.close_all();
}

void Station::open_code_table() {
  App& a = *app;
  // The flag passed is the opposite of NETWORKED: with the constructor's false it is true.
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
  const auto& recs = testkit::distribution_records();
  // The code is padded to 6 characters before comparing, so callers can pass a shorter one as it
  // is. Index 0 is record 1, since DBF records count from 1.
  const std::string c = testkit::pad(code, 6);
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].code == c && recs[i].r_no == r_no) return static_cast<uint32_t>(i + 1);
  throw std::runtime_error("no record for code " + code);
}

}  // namespace kx::searchtest
