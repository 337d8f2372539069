/*
 * Asks for confirmation, then rebuilds both indexes of the code table in turn: the NTX through the
 * data helpers first, then the full-text index, whose new handle replaces the old one in ICD_HNDL.
 */
#include "maintenance/reindex_option.h"

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/network.h"
#include "maintenance/table_steps.h"
#include "platform/console/keys.h"
#include "ui/colour.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::maintenance {

void ICD92100(App& app) {
  KX_PROC(app, "ICD92100");
  ui::Ui& u = app.ui;
  ui::COLOR_S(u);
  std::string answer = "Y";
  ui::clear_rect(u, 10, 23, 14, 55);
  ui::frame_double(u, 10, 23, 14, 55);
  ui::say(u, 12, 26, "REINDEX DATA FILES (Y/N):");
  ui::GET(u, 12, 52, ui::FieldRef::text(answer, "MYN"), "Y");
  ui::READ(u, "ICD92100");
  // The answer starts as Y, so Esc is tested by itself.
  if (ui::last_key(u) == keys::kEsc || answer == "N") return;

  ui::show_cursor(u, false);
  ui::say(u, 12, 26, "** REINDEXING DATA FILES **");
  kx::maint::show_now(app);
  data::ICD9_SL1(app);
  data::ICD9_FX1(app);

  // The old handle is closed before its file is built again; ICD_HNDL names a closed index until
  // the assignment below.
  cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
  const std::string ia = data::host_of(app, data::data_file(app, "ICD9.IA"));
  app.vars.set("ICD_HNDL", cfts::CFTS_INDEX(app, ia, data::kIaBufferKb));

  // ICD9.NTX back as the controlling index, as the other utilities expect.
  const std::string ntx = data::host_of(app, data::data_file(app, "ICD9.NTX"));
  KX_DB(app, app.db.set_index({ntx}));
}

}  // namespace kx::maintenance
