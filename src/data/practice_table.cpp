#include "data/practice_table.h"

#include "app/app.h"
#include "data/bar_ntx.h"
#include "data/index_repair.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "ui/error_handlers.h"

namespace kx::data {
namespace {

// "X:NAME" on the given drive letter (the data drive when blank).
std::string on_drive(App& app, const std::string& drive, const std::string& name) {
  if (drive.empty() || drive[0] == ' ') return data_file(app, name);
  return std::string(1, drive[0]) + ":" + name;
}

void build(App& app, const std::string& drive, const std::string& key, const std::string& file) {
  const std::string dos_name = on_drive(app, drive, file);
  std::string host = host_of(app, dos_name);
  if (host.empty()) {
    ui::ErrorSite site = ui::error_site(app);
    ui::engine_failure(site, Status(Err::NotFound, "open error: " + dos_name), app.proc_line);
  }
  KX_DB(app, app.db.index_on(with_bar_ntx(key), host));
  // Not finished while the term is stored (see carries_bar_ntx): a failure
  // is a failed write of the index file; the next OPEN_ALL rebuilds it.
  if (!KEYREMOVE(app, dos_name)) KX_DB(app, Status(Err::Io, "write error " + dos_name));
}

}  // namespace

void ORS_FX09(App& app, const std::string& drive) {
  KX_PROC(app, "ORS_FX09");
  register_bar_ntx(app);
  app.db.close_indexes();
  for (const char* file : {"CHGTABLE.NTX", "CHGTABL2.NTX"}) {
    std::string host = host_of(app, on_drive(app, drive, file));
    if (!host.empty() && app.fs.exists(host)) KX_DB(app, app.db.erase(host));
  }
  app.db.set_deleted(false);
  build(app, drive, kPracticeKey1, "CHGTABLE.NTX");
  build(app, drive, kPracticeKey2, "CHGTABL2.NTX");
  app.db.set_deleted(true);
}

void ORS_SL09(App& app) {
  KX_PROC(app, "ORS_SL09");
  KX_DB(app, app.db.select(kPracticeArea));
  app.db.clear_filter();
  KX_DB(app, app.db.set_order(1));
}

bool OPEN_ALL(App& app, bool exclusive) {
  KX_PROC(app, "OPEN_ALL");
  KX_DB(app, app.db.select(kPracticeArea));
  const std::string table = data_file(app, "CHGTABLE");
  for (const char* file : {"CHGTABLE.NTX", "CHGTABL2.NTX"}) {
    if (!index_needs_rebuild(app, table, data_file(app, file), exclusive)) continue;
    if (!OPENFILE(app, table, true)) return false;
    ORS_FX09(app, app.vars.str("MMDDSK", "C"));
  }
  return OPENFILE(app, table, exclusive, {table, data_file(app, "CHGTABL2")});
}

}  // namespace kx::data
