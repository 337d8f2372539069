/*
 * Shows who holds a file while an open or lock is retried, and puts the screen back afterwards.
 * wait_while_refused drives the loop: draw, wait for a key, retry. The show methods can be called
 * every round because kind_ and listed_names_ record what is on the screen and an unchanged box is
 * not drawn again. The first show saves the screen state through begin, and end gives it back.
 */
#include "data/wait_box.h"

#include <exception>
#include <vector>

#include "app/app.h"
#include "data/network.h"
#include "platform/console/keys.h"
#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace kx::data {

std::string station_name(App& app, int station) {
  std::string name = N_WHOAMI(app, station);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "station " + std::to_string(station) : name;
}

// The count is compared, not tested for zero, so a box built while an exception is already
// unwinding still restores the screen.
WaitBox::WaitBox(App& app) : app_(app), exceptions_at_start_(std::uncaught_exceptions()) {}

WaitBox::~WaitBox() {
  if (std::uncaught_exceptions() > exceptions_at_start_)
    return;  // the program is ending: keep its message
  end();
}

void WaitBox::begin() {
  if (begun_) return;
  ui::PUSHCOLOR(app_.ui);
  ui::PUSHDULL(app_.ui);
  ui::COLOR_E(app_.ui);
  // Saved after the dulling and before a box is drawn, so it holds the plain dulled background.
  saved_region_ = ui::SAVESCREEN(app_.ui, 10, 4, 24, 75);
  begun_ = true;
}

void WaitBox::clear_box() {
  // The dulled screen as it was when the wait began: the top entry of the
  // screen stack holds it undimmed, so restore and dull again in place.
  ui::POPDULL(app_.ui);
  ui::PUSHDULL(app_.ui);
  kind_.clear();
  listed_names_.clear();
}

void WaitBox::show_fixed(int top, int left, int bottom, int right, const std::string& line1,
                         const std::string& line2) {
  begin();
  // Only line1 identifies a fixed box; a different line2 or different edges alone cause no redraw.
  std::string kind = "fixed:" + line1;
  if (kind_ == kind) return;
  if (!kind_.empty()) clear_box();
  ui::BOX(app_.ui, top, left, bottom, right, ui::kSingleB, -1, 1, 8);
  ui::CENTERMSG(app_.ui, 10, line1);
  ui::CENTERMSG(app_.ui, 12, line2);
  kind_ = kind;
}

void WaitBox::show_stations(const std::string& headline, const std::string& prefix,
                            const std::string& stations, const std::string& last_line) {
  begin();
  const size_t n = stations.size() < kMaxListed ? stations.size() : kMaxListed;
  std::vector<std::string> names;
  // The cast keeps station numbers above 127 from turning negative where char is signed.
  for (size_t i = 0; i < n; ++i)
    names.push_back(station_name(app_, static_cast<unsigned char>(stations[i])));
  std::string kind = "stations:" + headline;
  if (kind_ == kind && names == listed_names_) return;
  if (kind_ == kind) {
    // Rows 8 and 9 lie outside the saved region, but the same kind means the same headline, so
    // they need no clearing.
    ui::RESTSCREEN(app_.ui, 10, 4, 24, 75, saved_region_);
  } else if (!kind_.empty()) {
    clear_box();
  }
  // Three names give a box on rows 8 to 15, names on rows 10 to 12 and the last line on row 14.
  const int rows = static_cast<int>(n);
  ui::BOX(app_.ui, 8, 5, 12 + rows, 75, ui::kSingleB, -1, 1, 8);
  ui::CENTERMSG(app_.ui, 9, headline);
  if (names.empty()) {
    ui::CENTERMSG(app_.ui, 10, prefix + kUnnamedHolder);
  } else {
    double col = ui::CENTERMSG(app_.ui, 10, prefix + names[0]);
    // If the centred line starts in column 20 and the prefix has 25 characters, the further names
    // start in column 45.
    const int name_col = static_cast<int>(col) + static_cast<int>(prefix.size());
    for (size_t i = 1; i < n; ++i) ui::PRINT(app_.ui, 10 + static_cast<int>(i), name_col, names[i]);
  }
  ui::CENTERMSG(app_.ui, 11 + rows, last_line);
  kind_ = kind;
  listed_names_ = std::move(names);
}

// A timeout and a key other than Esc both give false, which leads the caller to its next retry.
bool WaitBox::wait_for_esc() { return ui::WAITKEY(app_.ui, 36.4) == keys::kEsc; }

StationBoxTexts file_lock_texts() {
  return {"Unable to lock file at this time.",
          "This file is locked by:  ", "Currently attempting to lock file.  Press ESC to quit."};
}

StationBoxTexts open_refused_texts(const std::string& name) {
  return {"Unable to open " + name + " at this time.",
          "This file is in use by:  ", "Currently attempting to open file.  Press ESC to quit."};
}

bool wait_while_refused(App& app, const StationBoxTexts& texts,
                        const std::function<std::string()>& holders,
                        const std::function<bool()>& retry) {
  WaitBox box(app);
  for (;;) {
    // The holders are asked for again each round, so the list follows a lock that changes hands.
    box.show_stations(texts.headline, texts.prefix, holders ? holders() : std::string(),
                      texts.last_line);
    if (box.wait_for_esc()) {
      box.end();
      return false;
    }
    if (retry()) {
      box.end();
      return true;
    }
  }
}

void WaitBox::end() {
  // Makes a second call harmless, such as the destructor's after an explicit end. The pops below
  // run in the reverse order of begin's pushes.
  if (!begun_) return;
  ui::POPDULL(app_.ui);
  ui::POPCOLOR(app_.ui);
  begun_ = false;
  kind_.clear();
  listed_names_.clear();
}

}  // namespace kx::data
