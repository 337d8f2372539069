/*
 * Turns a count of calls into filled cells and a percentage. start fixes the geometry, the colours
 * and the amounts a step adds; step gathers these in two separate remainders and draws when either
 * reaches a whole unit. The screen is part of the state, as the percentage reads back the
 * attribute under its characters to see how far the bar has come. step and finish do nothing
 * unless start has made the display active.
 */
#include "data/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/screen.h"

namespace kx::data {

BarGeometry BarGeometry::from_args(std::optional<int> row, std::optional<int> col,
                                   std::optional<int> length) {
  BarGeometry g;
  g.row = row.value_or(18);
  g.col = col.value_or(10);
  g.length = length ? *length : (col ? 64 - *col : 64);
  g.row = std::clamp(g.row, 1, 23);
  g.col = std::clamp(g.col, 0, 75);
  g.length = std::clamp(g.length, 2, 60);
  // With no arguments 64 is first clamped to 60; 10 + 60 + 16 is 86, so this cuts it to 79 - 10 -
  // 15 = 54 cells.
  if (g.col + g.length + 16 >= 80) g.length = 79 - g.col - 15;
  return g;
}

int status_attribute(const ui::Ui& ui) {
  const Value* v = ui.vars().find("MSTATUS_S");
  return v && v->is_num() ? static_cast<int>(v->num()) & 0xFF : 113;
}

void ProgressBar::start(ui::Ui& ui, int64_t record_count, const ProgressStyle& style,
                        bool skip_first, BarGeometry geometry) {
  geometry_ = geometry;
  box_colour_ = static_cast<uint8_t>(status_attribute(ui));
  bar_colour_ = static_cast<uint8_t>((ui::ROLOC(box_colour_) + 128) & 0xFF);
  records_ = record_count > 0 ? record_count : 1;
  // The addend offsets rounding that could leave the sum just short of a whole cell. 54 cells over
  // 100 records add 0.54 a step: the second step reaches 1.08, fills one cell and carries 0.08.
  bar_bump_ = static_cast<double>(geometry_.length) / static_cast<double>(records_) + style.addend;
  percent_bump_ = 100.0 / static_cast<double>(records_);

  const int r = geometry_.row, c = geometry_.col, right = c + geometry_.length + 12;
  ui::BOX(ui, r - 1, c, r + 1, right, ui::kSingleB, box_colour_, 1, 8);
  ui::PRINT(ui, r - 1, c + 11, "\xC2", box_colour_);
  ui::PRINT(ui, r, c + 11, "\xB3", box_colour_);
  ui::PRINT(ui, r + 1, c + 11, "\xC1", box_colour_);
  ui::PRINT(ui, r, c + 2, style.label, box_colour_);

  next_cell_ = c + 12;
  // Starting at 1 makes the first step write a percentage at once.
  percent_remainder_ = 1;
  // With 10 records a step adds 5.4 cells: the first climbs from -5.4 to 0, the second fills 5.
  remainder_ = (skip_first && record_count > 0 && bar_bump_ > 1) ? -bar_bump_ : 0;
  active_ = true;
  ui.console().present();
}

void ProgressBar::step(ui::Ui& ui, int64_t numerator) {
  if (!active_) return;
  remainder_ += bar_bump_;
  percent_remainder_ += percent_bump_;
  const int last_cell = geometry_.col + 11 + geometry_.length;
  bool drawn = false;
  while (remainder_ >= 1) {
    if (next_cell_ <= last_cell) {
      ui::SETATTR(ui, geometry_.row, next_cell_, geometry_.row, next_cell_, bar_colour_);
      drawn = true;
    }
    // Moves on past the last cell too, so filled() can exceed the length.
    ++next_cell_;
    remainder_ -= 1;
  }
  // Must follow the cell loop: write_percent picks its colours from the attributes set there.
  if (percent_remainder_ >= 1) {
    double p = static_cast<double>(numerator) / static_cast<double>(records_) * 100.0;
    long shown = static_cast<long>(std::floor(p + 0.5));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3ld %%", shown);
    write_percent(ui, buf, false);
    percent_remainder_ -= 1;
    drawn = true;
  }
  // The work between calls reads no key, so the terminal is brought up to
  // date here, whenever a cell or the percentage changed (some 160 times
  // over a display, not at every call).
  if (drawn) ui.console().present();
}

void ProgressBar::finish(ui::Ui& ui) {
  if (!active_) return;
  ui::PRINT(ui, geometry_.row, geometry_.col + geometry_.length / 2 + 11, "100 %", bar_colour_);
  active_ = false;
  ui.console().present();
}

// Characters 1-3 and 5 of the 5-character text; each in the box colour
// where the bar has not reached, else in the bar colour.
void ProgressBar::write_percent(ui::Ui& ui, const std::string& text, bool all_in_bar_colour) {
  const int row = geometry_.row, col = geometry_.col + geometry_.length / 2 + 11;
  for (int i : {0, 1, 2, 4}) {
    if (i >= static_cast<int>(text.size())) break;
    int attr = ui::GETATTR(ui, row, col + i);
    int use = (!all_in_bar_colour && attr == box_colour_) ? box_colour_ : bar_colour_;
    ui::PRINT(ui, row, col + i, std::string(1, text[static_cast<size_t>(i)]), use);
  }
}

}  // namespace kx::data
