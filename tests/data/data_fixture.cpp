/*
 * Sets up a station whose drive D is a data directory and writes the small tables its tests open.
 * The constructor fills the environment and calls start() before it touches app, then sets the
 * variables and engine settings. Both table makers hand a field list and a fill callback to
 * write_table, which runs them through the station's own engine. An engine call wrapped in check
 * throws on failure, so a half-built table stops the test.
 */
#include "data/data_fixture.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "ui/screen.h"

namespace kx::testkit {

DataStation::DataStation(const std::string& station, const std::string& shared_data_dir,
                         bool networked)
    : data_dir(shared_data_dir.empty() ? make_dir("data") : shared_data_dir) {
  std::filesystem::create_directories(data_dir);
  env.set("KORVALEX_DRIVE_D", data_dir);
  env.set("KORVALEX_STATION", station);
  env.set("KORVALEX_NETWORK", networked ? "1" : "0");
  start();
  // These settings belong to the app just started; a test that calls start() again has to repeat
  // them.
  app->vars.set("MMDDSK", "D");
  app->vars.set("MSTATUS_S", 113);
  app->vars.set("SINGLEB", ui::kSingleB);
  app->db.set_deleted(true);
  app->db.set_exclusive(false);
}

namespace {

void check(const Status& st) {
  if (!st) throw std::runtime_error("fixture: " + st.message());
}

// Creates the table at `path` with `fields` and fills it with `fill` in a
// scratch work area of the station's own engine, opened exclusively; the
// selected area and the exclusive setting come back as they were.
void write_table(xbase::Engine& db, const std::string& path,
                 const std::vector<xbase::FieldDef>& fields,
                 const std::function<void(xbase::Engine&)>& fill) {
  const int was = db.selected();
  const bool excl = db.exclusive();
  db.set_exclusive(true);
  check(db.create_table(path, fields));
  check(db.select(200).status());
  check(db.use(path));
  fill(db);
  // The result of close() is not looked at, so commit() is the step where a failed write shows up.
  check(db.commit());
  db.close();
  db.set_exclusive(excl);
  check(db.select(was).status());
}

}  // namespace

void DataStation::make_code_table(const std::string& path, const std::vector<CodeRow>& rows) {
  write_table(app->db, path,
              {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}},
              [&](xbase::Engine& db) {
                for (const CodeRow& r : rows) {
                  check(db.append_blank());
                  check(db.replace("CODE", Value(r.code)));
                  check(db.replace("R_NO", Value(r.r_no)));
                  check(db.replace("DESC", Value(r.desc)));
                  // Marks the row just appended; it stays in the file but is hidden while
                  // set_deleted(true) holds.
                  if (r.deleted) check(db.delete_record());
                }
              });
}

void DataStation::make_practice_table(const std::vector<std::vector<std::string>>& rows) {
  write_table(app->db, data("CHGTABLE.DBF"),
              {{"CHG_TABLE", 'C', 2, 0, 0},
               {"CHG_CODE", 'C', 8, 0, 0},
               {"CHG_DESC", 'C', 40, 0, 0},
               {"LUPDATE", 'D', 8, 0, 0}},
              [&](xbase::Engine& db) {
                for (const auto& r : rows) {
                  check(db.append_blank());
                  // at() throws for a row with fewer than three texts; LUPDATE is never filled and
                  // stays blank.
                  check(db.replace("CHG_TABLE", Value(r.at(0))));
                  check(db.replace("CHG_CODE", Value(r.at(1))));
                  check(db.replace("CHG_DESC", Value(r.at(2))));
                }
              });
}

std::string data_tool(const std::string& name) {
  return std::string(KX_BINARY_DIR) + "/tests/data/tools/" + name;
}

std::string stored_key(const std::string& ntx_path) {
  std::string bytes = read_file(ntx_path);
  // substr throws when its start lies past the end, so shorter files are answered here; exactly 22
  // bytes gives an empty text.
  if (bytes.size() < 22) return "";
  std::string text = bytes.substr(22, 255);
  auto nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

}  // namespace kx::testkit
