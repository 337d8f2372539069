#pragma once
// The progress bar of index builds (BAR_NTX) and of the pack (BAR_PACK):
// a single-line box with a label, a divider, a bar of cells filled one by
// one through their attribute, and a percentage text in the middle of the
// bar that takes the colour of the bar behind it.
//
// Geometry (row 18, column 10, 54 cells unless given):
//   box      rows row-1..row+1, columns col..col+len+12, frame SINGLEB,
//            attribute MSTATUS_S (113), shadow 1 in attribute 8
//   divider  column col+11: 0xC2 / 0xB3 / 0xC1 on the three rows
//   label    row, col+2 ("Indexing", "Packing")
//   cells    row, columns col+12 .. col+11+len
//   percent  row, columns col+len/2+11 .. +4 ("ddd %": characters 1-3 and
//            5 written, the blank between kept)
// Bar colour ROLOC(MSTATUS_S) + 128 (151 for 113).
//
// Use (BAR_NTX in data/bar_ntx.cpp, BAR_PACK in maintenance):
//   ProgressBar bar;
//   first call:  bar.start(ui, lastrec, style, skip_first);   // draws the box
//   every call:  bar.step(ui, numerator);   // fills cells, maybe the percent
//   last call:   bar.finish(ui);            // "100 %", display over
// The owner keeps the colours and settings the display changes (BAR_NTX
// pushes the colour stack, BAR_PACK keeps the colour setting) and decides
// when the display completes. Between displays nothing is drawn or kept.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/ui.h"

namespace kx::data {

struct ProgressStyle {
  std::string label;     // at row, col+2
  double addend = 1e-8;  // added to cells per call (1e-8 BAR_NTX, 1e-9 BAR_PACK)
};

struct BarGeometry {
  int row = 18;
  int col = 10;
  int length = 54;
  // From the optional arguments (row, column, length): defaults 18, 10,
  // 64 (64 - column when the column is given without a length); row kept
  // in 1..23, column in 0..75, length in 2..60 and cut to 79-col-15 when
  // col+length+16 would reach 80.
  static BarGeometry from_args(std::optional<int> row, std::optional<int> col,
                               std::optional<int> length);
};

class ProgressBar {
 public:
  bool active() const { return active_; }

  // Starts a display over `record_count` records (0 counts as 1): draws
  // the box, divider and label. cells per call = length / records + addend;
  // percentage points per call = 100 / records. With skip_first (BAR_NTX,
  // whose first call comes before the first record) and a table that has
  // records, fewer than there are cells, the first step fills nothing.
  void start(ui::Ui& ui, int64_t record_count, const ProgressStyle& style, bool skip_first,
             BarGeometry geometry = {});
  // One call: fills the cells now due; when a percentage point is due,
  // writes numerator / records x 100 (rounded, halves up) in 3 characters.
  // start, a step that changed the screen and finish show it on the
  // terminal at once (the work between steps reads no key).
  void step(ui::Ui& ui, int64_t numerator);
  // "100 %" in the bar colour; the display ends.
  void finish(ui::Ui& ui);

  int64_t records() const { return records_; }
  int filled() const { return next_cell_ - (geometry_.col + 12); }
  uint8_t bar_colour() const { return bar_colour_; }
  const BarGeometry& geometry() const { return geometry_; }

 private:
  void write_percent(ui::Ui& ui, const std::string& text, bool all_in_bar_colour);

  bool active_ = false;
  BarGeometry geometry_;
  int64_t records_ = 1;
  double bar_bump_ = 0;           // __BARBUMP
  double percent_bump_ = 0;       // __PERCBUMP
  double remainder_ = 0;          // __REMAINDE
  double percent_remainder_ = 0;  // __PERCREMA
  int next_cell_ = 0;             // __BARSTART
  uint8_t box_colour_ = 113;      // MSTATUS_S
  uint8_t bar_colour_ = 151;      // __BARCOLOR
};

// MSTATUS_S (113 when undefined).
int status_attribute(const ui::Ui& ui);

}  // namespace kx::data
