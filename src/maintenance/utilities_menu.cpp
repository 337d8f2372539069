/*
 * Draws the menu box, lets the light bar pick a line and runs the matching action, looping until
 * Esc or the exit line. One table of lines feeds both the drawing and the light bar, so the two
 * agree on rows and texts. The actions come in as functions, and ICD9200X fills them with the
 * system's own.
 */
#include "maintenance/utilities_menu.h"

#include <string>

#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/reindex_option.h"
#include "ui/colour.h"
#include "ui/error_handlers.h"
#include "ui/lightbar.h"
#include "ui/say.h"

namespace kx::maint {

namespace {

struct MenuLine {
  char key;
  int row;
  const char* text;
};

// The order is binding: a line's position is the choice number the switch in run_utilities_menu
// tests, R being 1 and U 4. The exit line, fifth, falls to the default case.
constexpr MenuLine kOptions[] = {
    {'R', 9, " (R)e-index ICD-9-CM data file     "},
    {'L', 10, " (L)oad AMA ICD-9-CM codes to disk "},
    {'D', 11, " (D)elete ICD-9-CM codes from disk "},
    {'U', 12, " (U)pdate personalization info.    "},
    {0, 15, "          <ESC>=Exit               "},
};
constexpr int kColumn = 20;

void draw_menu(ui::Ui& u) {
  ui::COLOR_N(u);
  ui::clear_rect(u, 6, 19, 16, 55);
  ui::frame_double(u, 6, 19, 16, 55);
  ui::say(u, 8, 19, "\xC7");
  ui::say(u, 8, 55, "\xB6");
  ui::say(u, 7, 31, "UTILITIES");
  // 35 characters fill columns 20 to 54, between the two junctions.
  ui::say(u, 8, 20, std::string(35, '\xC4'));
  for (const MenuLine& o : kOptions) ui::say(u, o.row, kColumn, o.text);
}

ui::LightBar make_bar() {
  ui::LightBar bar;
  for (const MenuLine& o : kOptions) bar.options.push_back({o.row, kColumn, o.text, {}});
  // Same order as the first four lines of kOptions; the exit line has no letter.
  bar.optkeys = "RLDU";
  bar.start = 1;
  bar.highlight = [](ui::Ui& u) { ui::COLOR_M(u); };
  bar.normal = [](ui::Ui& u) { ui::COLOR_N(u); };
  return bar;
}

}  // namespace

void run_utilities_menu(App& app, const UtilityActions& actions) {
  KX_PROC(app, "ICD9200X");
  ui::Ui& u = app.ui;
  const std::string mtemp = ui::save_screen(u);
  const ui::LightBar bar = make_bar();
  for (;;) {
    draw_menu(u);
    const ui::LightBarResult r = ui::LIGHTBAR(u, bar);
    if (r.key == 27) return;
    switch (r.newchoice) {
      case 1:
        // Calling an empty std::function throws, hence the test before each action.
        if (actions.reindex) actions.reindex(app);
        break;
      case 2:
        // The load starts from the screen without the menu box; the other actions start with the
        // menu still showing.
        ui::restore_screen(u, mtemp);
        if (actions.load) actions.load(app);
        break;
      case 3:
        if (actions.deletions) actions.deletions(app);
        break;
      case 4:
        if (actions.personalization) actions.personalization(app);
        break;
      default:
        return;
    }
    ui::restore_screen(u, mtemp);
  }
}

void ICD9200X(App& app, const PersonalizationUpdate& personalization) {
  UtilityActions actions;
  actions.reindex = [](App& a) { kx::maintenance::ICD92100(a); };
  actions.load = [](App& a) { ICD92200(a); };
  actions.deletions = [](App& a) { ICD92300(a); };
  actions.personalization = personalization;
  run_utilities_menu(app, actions);
}

}  // namespace kx::maint
