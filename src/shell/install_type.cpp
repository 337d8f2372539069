// ICDUSERX: the installation-type menu (single user or multi-user NETBIOS).
#include <string>

#include "data/network.h"
#include "platform/console/keys.h"
#include "shell/config.h"
#include "ui/colour.h"
#include "ui/lightbar.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

// Stores the chosen installation type in ICD_USERS for the caller to save. Esc leaves that
// variable as it was and clears the screen; callers detect it through the last key, so no further
// key may be read here.
void ICDUSERX(App& app) {
  ui::Ui& u = app.ui;
  ui::COLOR_N(u);
  ui::clear_rect(u, 10, 26, 15, 53);
  ui::frame_double(u, 10, 26, 15, 53);
  // A single-line separator joining the double frame on row 12.
  ui::say(u, 12, 26, std::string(1, '\xC7') + std::string(26, '\xC4') + std::string(1, '\xB6'));
  ui::say(u, 11, 30, "System installed for:");

  ui::LightBar bar;
  bar.options = {{13, 27, "        SINGLE USER       ", {}},
                 {14, 27, "    MULTI-USER 'NETBIOS'  ", {}}};
  for (const ui::LightBarOption& o : bar.options) ui::say(u, o.row, o.col, o.text);
  bar.optkeys = "SM";
  // The highlight starts on the multi-user option when N_READY reports true, otherwise on single
  // user.
  bar.start = data::N_READY(app) ? 2 : 1;
  bar.highlight = [](ui::Ui& x) { ui::COLOR_M(x); };
  bar.normal = [](ui::Ui& x) { ui::COLOR_N(x); };
  const ui::LightBarResult r = ui::LIGHTBAR(u, bar);

  if (r.key == keys::kEsc) {
    ui::SETCOLOR(u, "");
    ui::clear_screen(u);
    return;
  }
  // "?" marks a multi-user installation, the value for which ICD9X probes the network at start-up.
  app.vars.set("ICD_USERS", Value(r.newchoice == 2 ? "?" : "1"));
}

}  // namespace kx::shell
