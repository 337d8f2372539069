// ICD9_MEM: the available-memory box, bound to F10 for the whole run.
#include <string>

#include "shell/startup.h"
#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

void ICD9_MEM(App& app) {
  ui::Ui& u = app.ui;
  app.vars.set("ORSTEMP", Value(ui::save_screen(u)));
  ui::SETCOLOR(u, "");
  ui::clear_rect(u, 6, 29, 13, 48);
  ui::frame_double(u, 6, 29, 13, 48);
  ui::say(u, 7, 31, "AVAILABLE MEMORY");
  ui::say(u, 11, 34, "Any key to");
  ui::say(u, 12, 35, "continue");
  ui::show_cursor(u, false);

  // The picture holds at most 99,999 K. More than that is shown as
  // ">99,999" (at least that much is free); a figure that cannot be read at
  // all as "?". Neither is ever a wrong number.
  const int64_t kb = app.dos.free_memory_kb();
  if (kb < 0) {
    ui::say(u, 9, 34, "     ?");
  } else if (kb > 99'999) {
    ui::say(u, 9, 33, ">99,999");
  } else {
    ui::say(u, 9, 34, Value(static_cast<double>(kb)), "99,999");
  }
  ui::say(u, 9, 41, "K");

  ui::wait_key(u);
  ui::show_cursor(u, true);
  ui::restore_screen(u, app.vars.str("ORSTEMP"));
  ui::COLOR_N(u);
}

}  // namespace kx::shell
