// Start-up checks of the machine: the DOS version and the free disk space.
#include <string>

#include "data/disk_space.h"
#include "platform/console/keys.h"
#include "shell/steps.h"
#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

bool check_dos_version(App& app) {
  // DOSVERS() is major + minor x 0.01; compare in hundredths so that 3.30
  // counts as 3.3 whatever the rounding of the double.
  const double version = app.dos.dos_version();
  if (static_cast<long>(version * 100 + 0.5) >= 330) return true;

  ui::Ui& u = app.ui;
  ui::COLOR_E(u);
  ui::BOX(u, 18, 20, 21, 59, ui::kSingleB, -1, 1, 8);
  ui::PRINT(u, 19, 24, "DOS Version must be at least 3.3");
  ui::PRINT(u, 20, 30, "Press <Esc> to abort");
  const int key = ui::wait_key(u);
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  if (key == keys::kEsc) {
    ui::SETCURSOR(u, 12, 13);
    return false;
  }
  return true;
}

void disk_space_warning(App& app) {
  const int64_t space = data::data_drive_space(app);
  if (space >= 1'000'000) return;
  data::low_space_screen(app, space);
}

}  // namespace kx::shell
