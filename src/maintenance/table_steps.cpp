/*
 * Helpers for replacing tables and indexes as whole files. The order in them is what matters:
 * whatever holds a file open is closed before the file is erased or rebuilt, and facts about an
 * old file are read before it goes. A bulk change calls discard_code_indexes before it touches the
 * table and rebuild_code_indexes once it is done; both work on the full-text handle kept in
 * ICD_HNDL.
 */
#include "maintenance/table_steps.h"

#include <algorithm>
#include <optional>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/index_repair.h"
#include "data/network.h"
#include "platform/core/program_end.h"
#include "ui/dialog.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/say.h"

namespace kx::maint {

std::string data_path(App& app, const std::string& name) {
  return data::host_of(app, data::data_file(app, name));
}

std::string current_dir_path(App& app, const std::string& name) { return data::host_of(app, name); }

void show_bytes(ui::Ui& u, int row, int col, int64_t bytes, bool as_field) {
  // The limit itself still fits: 999,999,999 is shown as a number, 1,000,000,000 as the text
  // ">999,999,999".
  constexpr int64_t kMax = 999'999'999;
  // Too large for the picture: the figure starts at the field's column with
  // its ">" and takes one column more than the picture.
  Value v = bytes > kMax ? Value(std::string(">999,999,999")) : Value(static_cast<double>(bytes));
  const char* picture = bytes > kMax ? "" : "999,999,999";
  if (as_field) {
    ui::GetOptions o;
    o.picture = picture;
    ui::GET(u, row, col, ui::FieldRef::value(v, "MDSPACE"), o);
    // Drops the field once it is drawn, so that a later READ does not stop on it; v ends with this
    // call.
    ui::CLEAR_GETS(u);
  } else {
    ui::say(u, row, col, v, picture);
  }
}

void show_now(App& app) { app.console.present(); }

const std::vector<xbase::FieldDef>& code_table_fields() {
  static const std::vector<xbase::FieldDef> fields = {
      {"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}};
  return fields;
}

bool refuse_linked_work_table(App& app, const std::string& name) {
  if (!app.fs.is_symlink(data_path(app, name))) return false;
  const std::string message = name + " is a symbolic link: it will not be used";
  ui::ErrorSite site = ui::error_site(app);
  ui::write_error_log(site, message);
  ui::DISP_ERROR(app.ui, message);
  return true;
}

void erase_if_exists(App& app, const std::string& path) {
  if (!path.empty() && app.fs.exists(path)) KX_DB(app, app.db.erase(path));
}

void create_through_structure(App& app, const std::string& dbf,
                              const std::vector<xbase::FieldDef>& fields) {
  const int remembered = app.db.selected();
  const std::string temp = current_dir_path(app, "TEMP.DBF");
  KX_DB(app, app.db.select(0));
  KX_DB(app, app.db.create_structure_table(temp));
  KX_DB(app, app.db.use(temp));
  // One record describes one field: DESC of the code table becomes FIELD_NAME DESC, FIELD_TYPE C,
  // FIELD_LEN 67, FIELD_DEC 0.
  for (const auto& f : fields) {
    KX_DB(app, app.db.append_blank());
    KX_DB(app, app.db.replace("FIELD_NAME", Value(f.name)));
    KX_DB(app, app.db.replace("FIELD_TYPE", Value(std::string(1, f.type))));
    KX_DB(app, app.db.replace("FIELD_LEN", Value(f.len)));
    KX_DB(app, app.db.replace("FIELD_DEC", Value(f.dec)));
  }
  // Closed first, because the next two steps read TEMP.DBF by its path and then erase it.
  app.db.close();
  KX_DB(app, app.db.create_from(dbf, temp));
  KX_DB(app, app.db.erase(temp));
  KX_DB(app, app.db.select(remembered));
}

int open_fulltext_handle(App& app) {
  const Value* v = app.vars.find("ICD_HNDL");
  if (!v || !v->is_num()) return -1;
  const int h = static_cast<int>(v->num());
  // The variable can still hold the number of an index closed earlier, so the engine is asked
  // whether the handle is in use.
  return app.fts.info(h).in_use ? h : -1;
}

void close_fulltext(App& app) {
  const int h = open_fulltext_handle(app);
  if (h >= 0) cfts::CFTS_CLOSE(app, h);
}

void discard_code_indexes(App& app) {
  close_fulltext(app);
  erase_if_exists(app, data_path(app, "ICD9.NTX"));
  erase_if_exists(app, data_path(app, "ICD9.IA"));
}

void rebuild_code_indexes(App& app) {
  close_fulltext(app);
  app.db.close_all();
  // ICD9.NTX comes back with its own mode (OPEN_ICD9 builds it anew).
  const std::string ntx = data_path(app, "ICD9.NTX");
  // Read while the old file still exists; after the erase there is no mode left to carry over.
  const std::optional<uint32_t> ntx_mode = data::rebuilt_index_mode(app, ntx);
  erase_if_exists(app, ntx);
  // Noted before OPEN_ICD9, which builds a missing ICD9.IA; afterwards the file would exist either
  // way and a stale one could not be told from a fresh one.
  const bool ia_existed = app.fs.exists(data_path(app, "ICD9.IA"));
  if (!data::OPEN_ICD9(app, true)) throw ProgramEnd{1, ""};
  data::give_rebuilt_index_mode(app, ntx, ntx_mode);
  if (!ia_existed) return;  // OPEN_ICD9 built it over the table as it is now
  close_fulltext(app);
  const int h = cfts::CFTS_INDEX(app, data_path(app, "ICD9.IA"), 20);
  app.vars.set("ICD_HNDL", Value(h));
}

}  // namespace kx::maint
