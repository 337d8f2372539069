// Start-up checks of the machine: the DOS version and the free disk space.
#include <string>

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
  if (key == 27) {
    ui::SETCURSOR(u, 12, 13);
    return false;
  }
  return true;
}

int drive_number(const std::string& mmddsk) {
  static const std::string kDrives = "ABCDEFGHIJKLMNOP";
  if (mmddsk.empty()) return 0;
  const char c = static_cast<char>(mmddsk[0] >= 'a' && mmddsk[0] <= 'z' ? mmddsk[0] - 'a' + 'A' : mmddsk[0]);
  const size_t pos = kDrives.find(c);
  return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

void disk_space_warning(App& app) {
  const int64_t space = app.dos.disk_space(drive_number(app.vars.str("MMDDSK", "C")));
  if (space >= 1'000'000) return;

  ui::Ui& u = app.ui;
  ui::show_cursor(u, false);
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ui::COLOR_S(u);
  ui::clear_rect(u, 6, 20, 16, 56);
  ui::frame_double(u, 6, 20, 16, 56);
  ui::say(u, 7, 23, "CURRENT AVAILABLE DISK SPACE IS:");
  ui::say(u, 9, 31, Value(static_cast<double>(space)), "999,999,999");
  ui::say(u, 9, 43, "bytes");
  ui::say(u, 11, 24, "This may not be sufficient for");
  ui::say(u, 12, 24, "continued use of this program.");
  ui::say(u, 13, 24, "Please increase available disk");
  ui::say(u, 14, 24, "space before continuning.");
  ui::say(u, 15, 30, "(Press any key.)");
  ui::wait_key(u);
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ui::show_cursor(u, true);
}

}  // namespace kx::shell
