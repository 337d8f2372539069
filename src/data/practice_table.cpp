#include "data/practice_table.h"

#include "app/app.h"
#include "data/bar_ntx.h"
#include "data/index_repair.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "ui/dialog.h"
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

namespace {

// Why the open table cannot serve the transfer ("" when it can).
std::string unfit_fields(App& app) {
  struct Need {
    const char* name;
    char type;
    int len;  // at least this wide (exactly, for the character keys)
    bool exact;
  };
  const Need needs[] = {{"CHG_TABLE", 'C', 2, true},
                        {"CHG_CODE", 'C', 8, true},
                        {"CHG_DESC", 'C', 32, false},
                        {"LUPDATE", 'D', 8, true}};
  for (const Need& n : needs) {
    const xbase::FieldDef* found = nullptr;
    for (const xbase::FieldDef& f : app.db.fields())
      if (f.name == n.name) found = &f;
    if (!found) return std::string("no field ") + n.name;
    if (found->type != n.type || (n.exact ? found->len != n.len : found->len < n.len))
      return std::string("field ") + n.name + " is " + found->type + std::to_string(found->len);
  }
  if (!app.db.is_writable()) return "cannot be written";
  return "";
}

}  // namespace

std::string practice_table_problem(App& app) {
  KX_PROC(app, "OPEN_ALL");
  const std::string table = data_file(app, "CHGTABLE.DBF");
  const std::string host = host_of(app, table);
  if (host.empty() || !app.fs.exists(host)) return "";  // the open reports it
  KX_DB(app, app.db.select(kPracticeArea));
  const bool was_exclusive = app.db.exclusive();
  app.db.set_exclusive(false);  // a look that changes nothing, beside any station
  const Status st = app.db.use(host);
  std::string why;
  if (st) {
    why = unfit_fields(app);
    if (!why.empty()) why = "CHGTABLE.DBF: " + why;
  } else if (st.code() != Err::Busy && st.code() != Err::NotFound) {
    // Damaged, of a kind this system does not read, or unreadable; one
    // held by another station is waited for by the open as usual.
    why = ui::detail_text(st);
  }
  app.db.close();
  app.db.set_exclusive(was_exclusive);
  return why;
}

bool practice_table_usable(App& app) {
  KX_PROC(app, "OPEN_ALL");
  const std::string table = data_file(app, "CHGTABLE.DBF");
  app.proc_line = __LINE__ + 1;
  const std::string why = practice_table_problem(app);
  if (why.empty()) return true;
  ui::ErrorSite site = ui::error_site(app);
  ui::write_error_log(site, ui::message_with_detail(
                                {app.proc_name, app.proc_line, "open error", Value(table), why}));
  std::string text = why + "; no transfers";
  if (text.size() > 70) text = why.substr(0, 70);
  ui::DISP_ERROR(app.ui, text);
  return false;
}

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
