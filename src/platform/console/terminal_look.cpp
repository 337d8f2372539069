/*
 * Turns a PC attribute byte into terminal colours and text effects, and picks the curses colour
 * and pair numbers for them. Palette registers first go through colour_map, which reduces each EGA
 * value to one of 16 PC colours; cell_look then looks up an attribute's two colour indexes in that
 * map and adapts the result to what the terminal can show. The functions keep no state, so a
 * changed palette needs a new map. The wording and leaving keys for a too small window are here
 * too.
 */
#include "platform/console/terminal_look.h"

#include <climits>
#include <cstddef>

namespace kx::term {
namespace {

constexpr uint8_t kStandardPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Channel levels 0..3 of an EGA value: primary bits 0-2 (B, G, R) count 2,
// secondary bits 3-5 (b, g, r) count 1.
void levels(uint8_t v, int& r, int& g, int& b) {
  // Value 20 has bits 2 and 4 set, giving red 2, green 1, blue 0, the standard brown; 56 has the
  // three secondary bits and gives 1, 1, 1.
  b = ((v >> 0) & 1) * 2 + ((v >> 3) & 1);
  g = ((v >> 1) & 1) * 2 + ((v >> 4) & 1);
  r = ((v >> 2) & 1) * 2 + ((v >> 5) & 1);
}

}  // namespace

// Bits above the low six are dropped. An exact palette entry wins at once; otherwise the smallest
// squared distance does, the lower index on a tie. Value 6 (red 2, green 2, blue 0) is not in the
// palette and lands on index 6, at distance 1.
uint8_t ega_to_pc_colour(uint8_t ega) {
  ega &= 63;
  int r, g, b;
  levels(ega, r, g, b);
  int best = 0, best_d = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    if (kStandardPalette[i] == ega) return static_cast<uint8_t>(i);
    int r2, g2, b2;
    levels(kStandardPalette[i], r2, g2, b2);
    int d = (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

std::array<uint8_t, 16> colour_map(const std::array<uint8_t, 16>& palette) {
  std::array<uint8_t, 16> m{};
  for (size_t i = 0; i < 16; ++i) m[i] = ega_to_pc_colour(palette[i]);
  return m;
}

CellLook cell_look(uint8_t attr, bool blink, ColourMode mode,
                   const std::array<uint8_t, 16>& colour_of) {
  CellLook look;
  int fg_index = attr & 0x0F;
  int bg_index = (attr >> 4) & 0x07;
  bool bit7 = (attr & 0x80) != 0;
  // Bit 7 has one meaning at a time: attribute 0x9F gives background index 9 when blinking is off,
  // but index 1 with a blinking cell when it is on.
  if (bit7 && !blink) bg_index += 8;
  look.blink = bit7 && blink;
  int fg = colour_of[static_cast<size_t>(fg_index)];
  int bg = colour_of[static_cast<size_t>(bg_index)];
  switch (mode) {
    case ColourMode::Sixteen:
      look.fg = fg;
      look.bg = bg;
      break;
    case ColourMode::Eight:
      look.fg = fg & 7;
      look.bold = fg >= 8;
      look.bg = bg & 7;
      break;
    case ColourMode::Mono:
      look.fg = 7;
      look.bg = 0;
      // Works on the mapped colours, not the raw attribute. Masking with 7 makes a dark grey
      // background count as black, while hidden needs both colours to be exactly 0.
      look.reverse = (bg & 7) != 0;
      look.bold = fg >= 8;
      look.hidden = fg == 0 && bg == 0;
      look.underline = (fg & 7) == 1 && (bg & 7) == 0;
      break;
  }
  return look;
}

int curses_colour(int pc) {
  // PC order black, blue, green, cyan, red, magenta, brown, grey against
  // curses' black, red, green, yellow, blue, magenta, cyan, white.
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Only the low three bits are reordered; brightness carries over, so brown 6 becomes 3 and
  // yellow 14 becomes 11.
  return kMap[pc & 7] + (pc >= 8 ? 8 : 0);
}

std::string too_small_message(int cols, int rows) {
  return "KORVALEX needs 80x25: this terminal is " + std::to_string(cols) + "x" +
         std::to_string(rows) + ". Enlarge the window, or press Esc to leave.";
}

bool leaves_small_terminal(int key) { return key == 27 || key == 3 || key == 'q' || key == 'Q'; }

std::string too_small_ending(int cols, int rows) {
  return "the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
         "; KORVALEX needs at least 80x25";
}

int pair_number(int fg, int bg, int n, bool plus_one) {
  // Unique as long as fg and bg are below n. With n = 8, red on blue is 1*8 + 4 = 12, or 13 with
  // plus_one.
  int idx = bg * n + fg;
  if (plus_one) return 1 + idx;
  if (idx == 7) return 0;
  if (idx == 0) return 7;
  return idx;
}

}  // namespace kx::term
