// The MASTER MENU loop, the way to the utilities and the opening of the
// tables in their normal mode.
#include <string>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/keep_code_table.h"
#include "data/network.h"
#include "data/practice_table.h"
#include "maintenance/utilities_menu.h"
#include "platform/console/keys.h"
#include "search/search_menu.h"
#include "shell/config.h"
#include "shell/steps.h"
#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/lightbar.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

namespace {

constexpr char kV = '\xBA';

std::string boxed(const std::string& inner) {
  return std::string(1, kV) + inner + std::string(1, kV);
}

// The menu box at column 0, rows 1 to 7, and its light bar.
ui::LightBar draw_master_menu(App& app) {
  ui::Ui& u = app.ui;
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ui::COLOR_N(u);
  ui::say(u, 1, 0, std::string(1, '\xC9') + std::string(32, '\xCD') + std::string(1, '\xBB'));
  ui::say(u, 2, 0, boxed("          MASTER MENU           "));
  ui::say(u, 3, 0, std::string(1, '\xC7') + std::string(32, '\xC4') + std::string(1, '\xB6'));
  ui::LightBar bar;
  bar.options = {{4, 1, " (S)earch AMA master files.     ", {}},
                 {5, 1, " (U)tilities.                   ", {}},
                 {6, 1, " <ESC>=Quit to DOS              ", {}}};
  for (const ui::LightBarOption& o : bar.options) ui::say(u, o.row, 0, boxed(o.text));
  ui::say(u, 7, 0, std::string(1, '\xC8') + std::string(32, '\xCD') + std::string(1, '\xBC'));
  bar.optkeys = "SU";
  bar.start = 1;
  bar.highlight = [](ui::Ui& x) { ui::COLOR_M(x); };
  bar.normal = [](ui::Ui& x) { ui::COLOR_N(x); };
  // Esc asks first; on No the menu goes on in COLOR_B, so the next option
  // that loses the highlight is drawn in that scheme's colour.
  bar.on_escape = [](ui::Ui& x) {
    if (ui::M_QUERY(x, "Exit System")) return true;
    ui::COLOR_B(x);
    return false;
  };
  return bar;
}

int handle(App& app) { return static_cast<int>(app.vars.num("ICD_HNDL", 0)); }

}  // namespace

bool open_tables(App& app) {
  const bool exclusive = !app.vars.logical("NETWORKED", false);
  // A practice table this system cannot use leaves only the transfer out.
  if (app.dos.file(data::data_file(app, "CHGTABLE.DBF")) && data::practice_table_usable(app)) {
    if (!data::OPEN_ALL(app, exclusive)) return false;
  }
  return data::OPEN_ICD9(app, exclusive);
}

bool master_menu(App& app) {
  ui::Ui& u = app.ui;
  for (;;) {
    const ui::LightBar bar = draw_master_menu(app);
    const ui::LightBarResult r = ui::LIGHTBAR(u, bar);
    if (r.key == keys::kEsc) return true;  // confirmed in the Yes/No box
    switch (r.newchoice) {
      case 1:
        search::ICD91000(app);
        break;
      case 2:
        // The utilities need the code table alone: close the full-text
        // index, reopen the table exclusively and keep it to this station
        // until the menu is left (the load closes and reopens it between
        // its steps, and nobody may get in between), and skip the menu
        // when another station holds it.
        cfts::CFTS_CLOSE(app, handle(app));
        if (data::keep_code_table(app)) {
          maint::ICD9200X(app, personalization_update);
          cfts::CFTS_CLOSE(app, handle(app));
        }
        data::release_code_table(app);
        if (!open_tables(app)) return false;
        break;
      default:
        if (ui::M_QUERY(u, "Exit System")) return true;
        break;
    }
  }
}

}  // namespace kx::shell
