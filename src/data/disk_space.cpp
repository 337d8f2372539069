/*
 * Reads the free space of the drive that holds the data and shows a blocking warning for a byte
 * count. Neither function calls the other and no threshold is applied here, so the caller decides
 * when to warn.
 */
#include "data/disk_space.h"

#include <string_view>

#include "app/app.h"
#include "data/network.h"
#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::data {

int64_t data_drive_space(App& app) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOP";
  const size_t at = kLetters.find(data_drive(app));
  // Positions count from 0, drive numbers from 1: "C" is found at 2 and asks for drive 3.
  return app.dos.disk_space(at == std::string_view::npos ? 0 : static_cast<int>(at) + 1);
}

void low_space_screen(App& app, int64_t bytes) {
  ui::Ui& u = app.ui;
  ui::show_cursor(u, false);
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ui::COLOR_S(u);
  ui::clear_rect(u, 6, 20, 16, 56);
  ui::frame_double(u, 6, 20, 16, 56);
  ui::say(u, 7, 23, "CURRENT AVAILABLE DISK SPACE IS:");
  ui::say(u, 9, 31, Value(static_cast<double>(bytes)), "999,999,999");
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

}  // namespace kx::data
