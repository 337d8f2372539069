// ICD9X: the start-up sequence, the MASTER MENU and the shut-down.
#include "shell/startup.h"

#include <string>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/network.h"
#include "data/practice_table.h"
#include "platform/console/cp437.h"
#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "search/help.h"
#include "shell/config.h"
#include "shell/forms.h"
#include "shell/steps.h"
#include "ui/colour.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

namespace {

// The date display format MMDDATE chooses (1 or anything unknown: mm/dd/yy).
std::string date_format_of(double mmddate) {
  switch (static_cast<int>(mmddate)) {
    case 2:
    case 3:
      return "dd/mm/yy";
    case 4:
      return "dd.mm.yy";
    case 5:
      return "dd-mm-yy";
    case 6:
      return "yy.mm.dd";
    default:
      return "mm/dd/yy";
  }
}

// The process-wide switches and the shared state every screen relies on.
void set_switches_and_state(App& app) {
  ui::Ui& u = app.ui;
  app.db.set_deleted(true);     // deleted records hidden
  ui::set_confirm(u, true);     // typing past a field's end stays in it
  ui::set_escape(u, true);      // Esc ends a form
  app.db.set_exclusive(false);  // tables shared unless asked otherwise
  u.deleted_query = [&app] { return app.db.deleted_hidden(); };

  // The stacks live in the UI kit's state, empty at level 1 from its start.
  app.vars.set("DULLCLR", Value(ui::kDullClr));
  app.vars.set("DULLOPTCLR", Value(ui::ROLOC(ui::kDullClr)));
  app.vars.set("MSTATUS_S", Value(113));
  app.vars.set("SINGLEB", Value(ui::kSingleB));
  app.vars.set("ICD_HNDL", Value(0));
  ui::M_DATA(u, 22, 1);  // the Yes/No box saves and restores what it covers
}

// The program's own configuration, or the first-run set-up.
// False when the user left ICD9INIT or ICDUSERX with Esc.
bool restore_program_config(App& app) {
  const MemRestore restored = restore_or_renew(app, kProgramMem);
  if (restored == MemRestore::Restored) return true;
  // A damaged file set up anew asks only for the installation type: the
  // code table was built by the first run.
  if (restored == MemRestore::Missing) {
    data::ICD9INIT(app);
    if (ui::last_key(app.ui) == keys::kEsc) return false;
  }
  ICDUSERX(app);
  if (ui::last_key(app.ui) == keys::kEsc) return false;
  save_mem(app, "ICD", kProgramMem);
  return true;
}

using text::upper;

void shut_down(App& app) {
  ui::Ui& u = app.ui;
  ui::SETCOLOR(u, "");
  ui::SETCURSOR(u, 12, 13);
  ui::clear_screen(u);
  ui::show_cursor(u, true);
  cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL", 0)));
  app.db.close_all();
}

}  // namespace

void quit_screen(App& app, bool underline) {
  ui::SETCOLOR(app.ui, "");
  if (underline) ui::SETCURSOR(app.ui, 12, 13);
  ui::clear_screen(app.ui);
}

int ICD9X(App& app, const std::vector<std::string>& args) {
  return ICD9X(app, args.empty() ? std::string() : args.front());
}

int ICD9X(App& app, const std::string& arg) {
  KX_PROC(app, "ICD9X");
  ui::Ui& u = app.ui;
  {
    ui::ErrorSite site = ui::error_site(app);
    ui::ERRORSYS(site);
  }
  search::install_help(app);

  // The one command-line switch: "/C..." (upper-case C) gives a block cursor.
  if (arg.rfind("/C", 0) == 0) ui::SETCURSOR(u, 1, 13);
  // Deleted records hidden, tables shared, the stacks and the Yes/No box set.
  set_switches_and_state(app);
  // MMDINITDT is today's date until a restored file says otherwise.
  set_mmd_defaults(app);
  // The practice configuration: the companion's file, else our own, else
  // the practice form.
  if (!restore_practice_config(app)) {
    quit_screen(app, true);
    return 0;
  }
  // Dates shown as the practice configuration asks.
  ui::set_date_format(u, date_format_of(app.vars.num("MMDDATE", 1)));
  // The buffer the available-memory box saves the whole screen into.
  app.vars.set("ORSTEMP", Value(std::string(4000, ' ')));
  // F10 anywhere shows the available-memory box.
  ui::set_hot_key(u, keys::kF10, [&app] { ICD9_MEM(app); });
  // The ICD variables' defaults, then a cleared screen.
  set_icd_defaults(app);
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  // Too old a DOS is reported; Esc there ends the program.
  if (!check_dos_version(app)) return 0;
  // The program's configuration, or the first-run forms; Esc there quits.
  if (!restore_program_config(app)) {
    quit_screen(app, false);
    return 0;
  }
  // A warning when the data drive is nearly full.
  disk_space_warning(app);
  // The network is probed only for a multi-user installation.
  const bool networked = app.vars.str("ICD_USERS", "1") == "?" && data::N_READY(app);
  app.vars.set("NETWORKED", Value(networked));
  // The station's name, on every installation: the host's text (UTF-8);
  // the variable holds it in the screen's code page, cut at six characters.
  app.vars.set("MYID", Value(upper(text::trim(utf8_to_cp437(data::N_WHOAMI(app)).substr(0, 6)))));
  // The module name and the version line the title screen shows.
  app.vars.set("MMD_MODULE", Value("KORVALEX"));
  app.vars.set(kVersionLineVar, Value(version_line(app)));
  // The title screen.
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  RELEASE(app);
  // The user confirms today's date or the program ends.
  if (!confirm_date(app)) {
    quit_screen(app, true);
    return 0;
  }
  // Keys typed during the title screen are dropped here, not earlier.
  ui::discard_typeahead(u);
  KX_DB(app, app.db.select(0));
  // The tables open, exclusively unless the station is networked.
  if (!open_tables(app)) {
    ui::SETCURSOR(u, 12, 13);
    return kTablesNotOpened;
  }
  // The MASTER MENU until the user leaves it.
  if (!master_menu(app)) {
    ui::SETCURSOR(u, 12, 13);
    return kTablesNotOpened;
  }
  shut_down(app);
  return 0;
}

}  // namespace kx::shell
