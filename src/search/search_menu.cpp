/*
 * Offers a search by description or by code, takes the keys for it and passes them to ICD91100.
 * This repeats until Esc is pressed in the menu or in the key entry. Each pass first restores the
 * screen saved at the start, which removes the enlarged box and anything the last search left. The
 * choice number doubles as the search mode: 1 for description, 2 for code.
 */
#include "search/search_menu.h"

#include <string>

#include "app/app.h"
#include "platform/console/keys.h"
#include "search/help.h"
#include "search/search_screen.h"
#include "ui/colour.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/lightbar.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::search {

namespace {

constexpr int kBoxLeft = 30;

// One row of the box: a frame character, the 18-character interior, a frame
// character.
std::string box_row(char left, const std::string& interior, char right) {
  return std::string(1, left) + interior + std::string(1, right);
}

const std::string kTop = box_row('\xC9', std::string(18, '\xCD'), '\xBB');
const std::string kBottom = box_row('\xC8', std::string(18, '\xCD'), '\xBC');
const std::string kJoin = box_row('\xC7', std::string(18, '\xC4'), '\xB6');

// The text must be exactly 18 characters, as nothing here pads or cuts it; the right frame then
// falls on column 49 (30 + 1 + 18).
std::string interior(const char* text) { return box_row('\xBA', text, '\xBA'); }

void draw_box(ui::Ui& ui) {
  ui::say(ui, 8, kBoxLeft, kTop);
  ui::say(ui, 9, kBoxLeft, interior("    SEARCH ON     "));
  ui::say(ui, 10, kBoxLeft, kJoin);
  ui::say(ui, 11, kBoxLeft, interior("  (D)escription   "));
  ui::say(ui, 12, kBoxLeft, interior("  (C)ode          "));
  ui::say(ui, 13, kBoxLeft, kBottom);
}

}  // namespace

void ICD91000(App& app) {
  ui::Ui& ui = app.ui;
  KX_PROC(app, "ICD91000");
  install_help(app);
  const std::string icd9temp = ui::save_screen(ui);

  for (;;) {
    ui::restore_screen(ui, icd9temp);
    ui::COLOR_N(ui);
    draw_box(ui);

    ui::LightBar bar;
    // These lie over the words already in the box: column 32 plus one leading blank puts the
    // bracket on column 33, as in the drawn row.
    bar.options = {{11, 32, " (D)escription  ", {}}, {12, 32, " (C)ode         ", {}}};
    bar.optkeys = "DC";
    bar.start = 1;
    bar.highlight = [](ui::Ui& u) { ui::COLOR_M(u); };
    bar.normal = [](ui::Ui& u) { ui::COLOR_N(u); };
    const ui::LightBarResult choice = ui::LIGHTBAR(ui, bar);
    if (choice.key == keys::kEsc) break;

    int newchoice = choice.newchoice;
    // Blanked on each pass, so keys from the previous search do not carry over.
    std::string mkey(9, ' '), mkey2(9, ' '), mkey3(9, ' ');
    ui::COLOR_N(ui);
    // Replaces the bottom edge, so that the box grows downward with the key rows.
    ui::say(ui, 13, kBoxLeft, kJoin);
    if (newchoice == 2) {
      ui::say(ui, 14, kBoxLeft, interior("  code:           "));
      ui::say(ui, 15, kBoxLeft, kBottom);
      mkey.assign(6, ' ');
      ui::GET(ui, 14, 39, ui::FieldRef::text(mkey, "MKEY"), "@!");
    } else {
      ui::say(ui, 14, kBoxLeft, interior(" key 1:           "));
      ui::say(ui, 15, kBoxLeft, interior(" key 2:           "));
      ui::say(ui, 16, kBoxLeft, interior(" key 3:           "));
      ui::say(ui, 17, kBoxLeft, kBottom);
      ui::GET(ui, 14, 39, ui::FieldRef::text(mkey, "MKEY"), "@!");
      ui::GET(ui, 15, 39, ui::FieldRef::text(mkey2, "MKEY2"), "@!");
      ui::GET(ui, 16, 39, ui::FieldRef::text(mkey3, "MKEY3"), "@!");
    }
    // The name given here and the field names together select the help text, so changing either
    // one loses it.
    if (ui::READ(ui, "ICD91000") == keys::kEsc) break;

    ICD91100(app, newchoice, mkey, mkey2, mkey3);
  }
}

}  // namespace kx::search
