#include "data/code_table.h"

#include <cmath>
#include <optional>

#include "app/app.h"
#include "data/bar_ntx.h"
#include "data/cfts_wrappers.h"
#include "data/index_repair.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "data/work_files.h"
#include "platform/console/keys.h"
#include "ui/colour.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::data {
namespace {

struct FieldRow {
  const char* name;
  const char* type;
  int len;
  int dec;
};
constexpr FieldRow kLayout[] = {{"CODE", "C", 6, 0}, {"R_NO", "C", 1, 0}, {"DESC", "C", 67, 0}};

// A host path that must exist or be creatable; an unmappable name is a
// failure of the table engine's kind ("open error").
std::string must_host(App& app, const std::string& dos_name) {
  auto p = app.dos.host_path(dos_name);
  if (!p) {
    ui::ErrorSite site = ui::error_site(app);
    ui::engine_failure(site, Status(Err::NotFound, "open error: " + dos_name), app.proc_line);
  }
  return *p;
}

int centred_column(const std::string& text) {
  return static_cast<int>(std::floor(40.0 - static_cast<double>(text.size()) / 2.0));
}

}  // namespace

void ICD9_SL1(App& app) {
  KX_PROC(app, "ICD9_SL1");
  KX_DB(app, app.db.select(kCodeArea));
  app.db.clear_filter();
}

void ICD9_FX1(App& app) {
  KX_PROC(app, "ICD9_FX1");
  register_bar_ntx(app);
  app.db.close_indexes();
  const std::string ntx_name = data_file(app, "ICD9.NTX");
  const std::string ntx = must_host(app, ntx_name);
  // The new index comes back with the mode of the one it replaces.
  const std::optional<uint32_t> mode = rebuilt_index_mode(app, ntx);
  if (app.fs.exists(ntx)) KX_DB(app, app.db.erase(ntx));
  KX_DB(app, app.db.index_on(with_bar_ntx(kCodeKey), ntx));
  // An index that still carries the progress term is not finished (see
  // carries_bar_ntx): a failure here is a failed write of the index file,
  // and the next OPEN_ICD9 rebuilds it.
  if (!KEYREMOVE(app, ntx_name)) KX_DB(app, Status(Err::Io, "write error " + ntx_name));
  give_rebuilt_index_mode(app, ntx, mode);
}

void ICD9_FL1(App& app) {
  KX_PROC(app, "ICD9_FL1");
  const int remembered = app.db.selected();
  KX_DB(app, app.db.select(0));

  const std::string temp = must_host(app, "TEMP.DBF");
  KX_DB(app, app.db.create_structure_table(temp));
  KX_DB(app, app.db.use(temp));
  for (const FieldRow& f : kLayout) {
    KX_DB(app, app.db.append_blank());
    KX_DB(app, app.db.replace("FIELD_NAME", Value(f.name)));
    KX_DB(app, app.db.replace("FIELD_TYPE", Value(f.type)));
    KX_DB(app, app.db.replace("FIELD_LEN", Value(f.len)));
    KX_DB(app, app.db.replace("FIELD_DEC", Value(f.dec)));
  }
  KX_DB(app, app.db.commit());
  app.db.close();

  const std::string table = must_host(app, data_file(app, "ICD9.DBF"));
  KX_DB(app, app.db.create_from(table, temp));
  if (!OPENFILE(app, data_file(app, "ICD9"), true)) return;  // TEMP.DBF stays
  ICD9_FX1(app);
  KX_DB(app, app.db.erase(temp));
  KX_DB(app, app.db.select(remembered));
}

void ICD9INIT(App& app) {
  KX_PROC(app, "ICD9INIT");
  ui::Ui& u = app.ui;
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ui::COLOR_N(u);
  const std::string title = "** BUILDING ICD-9-CM FILES **";
  ui::say(u, 12, centred_column(title), title);
  ui::SETCOLOR(u, "");
  ui::show_cursor(u, true);

  std::string answer = "N";
  if (app.dos.file(data_file(app, "ICD9.DBF"))) {
    ui::say(u, 15, 13, "File ");
    ui::say(u, 15, 18, "'ICD9.DBF'");
    ui::say(u, 15, 31, "already exists - rebuild (Y/N):   ");
    ui::GET(u, 15, 64, ui::FieldRef::text(answer, "MYN"), "Y");
    ui::READ(u, "ICD9INIT");
  } else {
    answer = "Y";
  }

  if (ui::last_key(u) != keys::kEsc && answer == "Y") {
    app.db.close_all();
    // The full-text index belongs to the table being replaced: its entries
    // would no longer match the record numbers.
    const std::string ia = must_host(app, data_file(app, "ICD9.IA"));
    if (app.fs.exists(ia)) KX_DB(app, app.fs.remove(ia));
    ICD9_FL1(app);
    app.db.close_all();
    if (app.dos.file("ICD9TEMP.DBF")) {
      KX_DB(app, app.db.select(kCodeArea));
      if (OPENFILE(app, data_file(app, "ICD9"), true)) {
        const bool hidden = app.db.deleted_hidden();
        app.db.set_deleted(true);  // deleted records of the supplied table are not taken
        KX_DB(app, app.db.append_from_table(must_host(app, "ICD9TEMP.DBF")));
        app.db.set_deleted(hidden);
        ICD9_FX1(app);
      }
      app.db.close_all();
    }
  }
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
}

namespace {

// On a network start: the code table file whose damage a shared open
// would end on ("ICD9.NTX", "ICD9.IA"), or "" when none is known to be.
// Looks without writing anything.
std::string damaged_code_file(App& app, const std::string& table, const std::string& ntx,
                              const std::string& ia) {
  const std::string dbf_host = host_of(app, table + ".DBF");
  const std::string ntx_host = host_of(app, ntx);
  if (dbf_host.empty() || !app.fs.exists(dbf_host)) return "";
  register_bar_ntx(app);
  const bool was_exclusive = app.db.exclusive();
  app.db.set_exclusive(false);
  std::string damaged;
  if (!ntx_host.empty() && app.fs.exists(ntx_host)) {
    const Status with_index = app.db.use(dbf_host, {ntx_host});
    app.db.close();
    // The index is to blame only when the table opens on its own.
    if (with_index.code() == Err::Corrupt && app.db.use(dbf_host).is_ok()) damaged = "ICD9.NTX";
    app.db.close();
  }
  app.db.set_exclusive(was_exclusive);
  (void)app.db.take_open_note();
  if (!damaged.empty() || !app.fs.exists(ia)) return damaged;
  const int h = app.fts.open(ia, 1, 2);
  if (h >= 0) app.fts.close(h);
  return h == cfts::BADREAD ? "ICD9.IA" : "";
}

}  // namespace

bool OPEN_ICD9(App& app, bool exclusive) {
  KX_PROC(app, "OPEN_ICD9");
  KX_DB(app, app.db.select(kCodeArea));
  const std::string table = data_file(app, "ICD9");
  const std::string ntx_name = data_file(app, "ICD9.NTX");
  // A damaged index on a network is built again by a station that has the
  // code table to itself: this one, at once or once the stations in the
  // open box have left (Esc gives up, as any open wait does).
  for (std::string damaged; !exclusive && networked(app) &&
                            !(damaged = damaged_code_file(
                                  app, table, ntx_name, must_host(app, data_file(app, "ICD9.IA"))))
                                 .empty();) {
    const std::string notice =
        damaged + " is damaged: it is built again when no other station uses " + table;
    ui::ErrorSite site = ui::error_site(app);
    ui::write_error_log(site, ui::message_with_detail(
                                  {app.proc_name, __LINE__, "index file corrupted", {}, notice}));
    ui::say(app.ui, 0, 0, notice);
    if (damaged == "ICD9.NTX") {
      if (!OPENFILE(app, table, true)) return false;
      ICD9_FX1(app);
    } else {
      if (!OPENFILE(app, table, true, {table})) return false;
      const std::string ia = must_host(app, data_file(app, "ICD9.IA"));
      const std::optional<uint32_t> mode = rebuilt_index_mode(app, ia);
      KX_DB(app, app.fs.remove(ia));
      cfts::CFTS_CLOSE(app, cfts::CFTS_INDEX(app, ia, kIaBufferKb));
      give_rebuilt_index_mode(app, ia, mode);
    }
    app.db.close();
    ui::say(app.ui, 0, 0, std::string(notice.size(), ' '));
  }
  if (index_needs_rebuild(app, table, ntx_name, exclusive)) {
    if (!OPENFILE(app, table, true)) return false;
    ICD9_FX1(app);
  }
  if (!OPENFILE(app, table, exclusive, {table})) return false;
  // Held alone: work files a run that died left behind are nobody's now.
  if (exclusive) remove_dead_work_files(app);
  // A damaged or stale full-text index is built again, as a missing one is,
  // with the mode of the one it replaces (the check leaves the file as it
  // found it). The check opens the index under its name as given first:
  // where that finds it, the name is the one the look-up would give; the
  // look-up in any case follows only when it does not.
  const std::string ia_name = data_file(app, "ICD9.IA");
  const std::optional<std::string> named = exclusive ? app.dos.named_path(ia_name) : std::nullopt;
  FullTextCheck checked;
  if (named) checked = check_full_text(app, *named, exclusive, kIaBufferKb);
  const bool found_as_named = checked.handle >= 0 || checked.rebuild;
  const std::string ia = found_as_named ? *named : must_host(app, ia_name);
  if (!found_as_named && ia != named) checked = check_full_text(app, ia, exclusive, kIaBufferKb);
  const std::optional<uint32_t> ia_mode =
      checked.rebuild ? rebuilt_index_mode(app, ia) : std::optional<uint32_t>();
  if (checked.rebuild) KX_DB(app, app.fs.remove(ia));
  const bool build = checked.handle < 0 && !app.fs.exists(ia);
  int handle = checked.handle >= 0 ? checked.handle
               : build             ? cfts::CFTS_INDEX(app, ia, kIaBufferKb)
                                   : cfts::CFTS_OPEN(app, ia, kIaBufferKb, exclusive);
  if (build) give_rebuilt_index_mode(app, ia, ia_mode);
  // Its open wait given up: as a table open given up, nothing stays open.
  if (handle == cfts::kGivenUp) {
    app.db.close();
    return false;
  }
  app.vars.set("ICD_HNDL", handle);
  return true;
}

}  // namespace kx::data
