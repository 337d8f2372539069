#pragma once
// The PC text screen as plain data: 25 x 80 cells of a code page 437
// character and an attribute byte, the hardware cursor, the blink bit, the
// EGA/VGA palette registers and the adapter type. This buffer is the truth;
// a terminal is only a view of it (see console.h).
#include <array>
#include <cstdint>

namespace kx {

enum class Adapter { MDA, CGA, EGA, VGA, MCGA };

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct VideoState {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  std::array<Cell, kRows * kCols> cells{};
  int cursor_row = 0;
  int cursor_col = 0;
  // Cursor shape as scan lines (BIOS service 1): 12,13 underline; 1,13 block.
  int cursor_top = 12;
  int cursor_bottom = 13;
  bool cursor_visible = true;
  // true: attribute bit 7 blinks; false: bit 7 is a bright background.
  bool blink = true;
  Adapter adapter = Adapter::VGA;
  // Palette registers as last written (the EGA cannot read them back).
  std::array<uint8_t, 16> palette{0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

  Cell& at(int row, int col) { return cells[static_cast<size_t>(row * kCols + col)]; }
  const Cell& at(int row, int col) const { return cells[static_cast<size_t>(row * kCols + col)]; }
  bool is_colour() const { return adapter != Adapter::MDA; }
};

}  // namespace kx
