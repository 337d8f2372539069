/*
 * Sweeps two directories for leftover temporary files, using one shared routine with a different
 * name test for each. The data directory is matched against the code table's target list, the
 * current directory against the structure table's two names.
 */
#include "data/work_files.h"

#include "app/app.h"
#include "data/network.h"
#include "platform/xbase/file_util.h"

namespace kx::data {

const std::vector<std::string>& code_table_work_targets() {
  static const std::vector<std::string> targets = {"ICD9.DBF",     "ICD9.NTX",  "ICD9.IA",
                                                   "ICD9.NTV",     "ICD9.DBT",  "TEMP1.DBF",
                                                   "TEMPPACK.DBF", "TEMP1.DBT", "TEMPPACK.DBT"};
  return targets;
}

bool is_code_table_work_file(const std::string& name) {
  for (const std::string& t : code_table_work_targets())
    if (xbase::is_temp_of(name, t)) return true;
  return false;
}

namespace {

// The structure table of the code table's builds lives in the current
// directory, not on the data drive.
bool is_current_dir_work_file(const std::string& name) {
  return xbase::is_temp_of(name, "TEMP.DBF") || xbase::is_temp_of(name, "TEMP.DBT");
}

// Counts only files actually removed; a directory that cannot be listed counts as 0. The name test
// comes first, so files with other names are never touched.
int remove_matching(App& app, const std::string& dir, bool (*dead)(const std::string&)) {
  auto names = app.dos.dir_names(dir);
  if (!names) return 0;
  int removed = 0;
  for (const std::string& name : *names) {
    const std::string path = dir + "/" + name;
    if (!dead(name) || !app.fs.exists(path)) continue;  // only files of the dead run's names
    if (app.fs.remove(path)) ++removed;
  }
  return removed;
}

}  // namespace

int remove_dead_work_files(App& app) {
  int removed = 0;
  // A data drive without a directory skips only this half; the current directory is swept
  // regardless.
  if (const auto dir = app.dos.drive_dir(data_drive(app)))
    removed += remove_matching(app, *dir, is_code_table_work_file);
  removed += remove_matching(app, app.dos.working_dir(), is_current_dir_work_file);
  return removed;
}

}  // namespace kx::data
