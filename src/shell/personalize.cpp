// The personalization update, option U of the UTILITIES menu.
#include <string>

#include "platform/console/keys.h"
#include "shell/config.h"
#include "shell/forms.h"
#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

namespace {

constexpr const char* kNoticeColour = "GR+*/B,N/BG,N+,,BG+/N";  // blinking bright yellow on blue

// A blinking notice on row 15 with the "press any key" line on row 17;
// waits for a key and leaves it as the last key.
void notice(App& app, const char* text) {
  ui::Ui& u = app.ui;
  ui::show_cursor(u, false);
  ui::SETCOLOR(u, kNoticeColour);
  ui::CENTERMSG(u, 15, text);
  ui::say(u, 17, 24, "< PRESS ANY KEY TO CONTINUE. >");
  ui::wait_key(u);
  ui::COLOR_N(u);
  ui::show_cursor(u, true);
}

void draw_update_screen(App& app) {
  ui::Ui& u = app.ui;
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ui::COLOR_N(u);
  ui::clear_rect(u, 7, 13, 17, 65);
  ui::frame_double(u, 7, 13, 17, 65);
  ui::say(u, 7, 28, "< PRACTICE INFORMATION >");
  ui::say(u, 9, 14, "   Practice name:");
  ui::say(u, 10, 14, "      Address..:");
  ui::say(u, 11, 14, "      Address..:");
  ui::say(u, 12, 14, "      City.....:");
  ui::say(u, 13, 14, "      State....:               Zip.:");
  // The six fields, shown read-only.
  get_practice_fields(app);
  ui::CLEAR_GETS(u);
}

}  // namespace

void personalization_update(App& app) {
  ui::Ui& u = app.ui;
  const bool orsami = config_file_exists(app, kOrsamiMem);
  if (orsami) {
    restore_mem(app, kOrsamiMem);
  } else {
    restore_mem(app, kKorvalexMem);
  }
  draw_update_screen(app);

  if (!orsami) {
    for (;;) {
      get_practice_fields(app);
      ui::READ(u, "ICD9PERS");
      ui::say(u, 17, 23, "< Information correct (Y/N):   >");
      const std::string answer = ask_yes_no(app, 17, 52, "N", "ICD9PERS");
      if (ui::last_key(u) == keys::kEsc) break;
      // As in the first-run form, "Y" needs the name and the ZIP code.
      if (answer == "Y" && practice_complete(app)) break;
      if (answer == "Y") explain_incomplete(app, 17, 52);
    }
    if (ui::last_key(u) == keys::kEsc) {
      notice(app, "** PERSONALIZATION UPDATE CANCELLED **");
    } else {
      save_mem(app, "MMD", kKorvalexMem);
    }
  } else {
    notice(app, "** YOUR 'ORSAMI' PERSONALIZATION IS USED! **");
  }

  if (ui::last_key(u) == keys::kEsc) return;
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ICDUSERX(app);
  if (ui::last_key(u) == keys::kEsc) return;
  app.vars.set(kVersionLineVar, Value(version_line(app)));
  save_mem(app, "ICD", kProgramMem);
}

}  // namespace kx::shell
