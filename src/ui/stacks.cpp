// The screen, colour and palette stacks.
#include <string>

#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

// Entry `level` (1-based) of a stack, grown when pushed past its capacity.
std::string& entry(std::vector<std::string>& stack, int level) {
  const size_t i = static_cast<size_t>(level - 1);
  if (stack.size() <= i) stack.resize(i + 1);
  return stack[i];
}

// Two digits with a leading zero.
void append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// A coordinate as the stack keeps it: two digits; a value that cannot be
// written so is clamped to the screen first (the rectangle saved is the
// same, since SAVESCREEN clamps too).
int storable(int v, int max) { return v >= 0 && v <= 99 ? v : (v < 0 ? 0 : max); }

// The number in characters [pos, pos+len) of s, or `fallback` when they
// are not a (possibly negative) number.
int number_at(const std::string& s, size_t pos, size_t len, int fallback) {
  if (pos + len > s.size()) return fallback;
  int sign = 1, v = 0;
  bool digits = false;
  for (size_t i = pos; i < pos + len; ++i) {
    const char c = s[i];
    if (c == '-' && i == pos) {
      sign = -1;
    } else if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      digits = true;
    } else if (c != ' ') {
      return fallback;
    }
  }
  return digits ? sign * v : fallback;
}

}  // namespace

// --- screen stack -------------------------------------------------------

void PUSHDULL(Ui& ui, std::optional<int> top, std::optional<int> left, std::optional<int> bottom,
              std::optional<int> right) {
  const int given = top.has_value() + left.has_value() + bottom.has_value() + right.has_value();
  if (given != 0 && given != 4) return;
  int t = 0, l = 0, b = MAXROW(ui), r = MAXCOL(ui);
  if (given == 4) {
    t = storable(*top, MAXROW(ui));
    l = storable(*left, MAXCOL(ui));
    b = storable(*bottom, MAXROW(ui));
    r = storable(*right, MAXCOL(ui));
  }
  Stacks& s = ui.stacks;
  save_screen_into(ui, t, l, b, r, entry(s.dull_screens, s.dull_level));
  std::string& coord = entry(s.dull_coords, s.dull_level);
  coord.clear();
  append2(coord, t);
  append2(coord, l);
  append2(coord, b);
  append2(coord, r);
  ++s.dull_level;
  SETATTR(ui, t, l, b, r, kDullClr);
}

int POPDULL(Ui& ui) {
  Stacks& s = ui.stacks;
  const int level = s.dull_level > 1 ? s.dull_level - 1 : 1;
  const std::string& coord = entry(s.dull_coords, level);
  if (coord.size() == 8) {
    const int t = number_at(coord, 0, 2, 0), l = number_at(coord, 2, 2, 0);
    const int b = number_at(coord, 4, 2, -1), r = number_at(coord, 6, 2, -1);
    RESTSCREEN(ui, t, l, b, r, entry(s.dull_screens, level));
  }
  s.dull_level = level;
  return level;
}

void LINEDULL(Ui& ui, std::optional<int> row, std::optional<int> col, std::optional<int> length) {
  if (!row || !col || !length || *length <= 0) return;
  SETATTR(ui, *row, *col, *row, *col + *length - 1, kDullOptClr);
}

// --- colour stack -------------------------------------------------------

void PUSHCOLOR(Ui& ui) {
  Stacks& s = ui.stacks;
  entry(s.colors, s.color_level) =
      STRZERO(STANDARD(ui), 3) + STRZERO(ENHANCED(ui), 3) + STRZERO(UNSELECTED(ui), 3);
  ++s.color_level;
}

int POPCOLOR(Ui& ui) {
  Stacks& s = ui.stacks;
  if (s.color_level <= 1) return 0;
  const int level = s.color_level - 1;
  const std::string& e = entry(s.colors, level);
  SET_CLR(ui, number_at(e, 0, 3, STANDARD(ui)), number_at(e, 3, 3, ENHANCED(ui)),
          number_at(e, 6, 3, UNSELECTED(ui)));
  s.color_level = level;
  return level;
}

bool SET_CLR(Ui& ui, int standard, std::optional<int> enhanced, std::optional<int> unselected) {
  if (enhanced) ENHANCED(ui, *enhanced);
  if (unselected) UNSELECTED(ui, *unselected);
  STANDARD(ui, standard);  // last, so the standard colour is the current one
  return true;
}

// --- palette stack ------------------------------------------------------

int PUSHPAL(Ui& ui) {
  Stacks& s = ui.stacks;
  std::string& e = entry(s.palettes, s.palette_level);
  e.clear();
  for (int i = 0; i < 16; ++i) e += STRZERO(PALETTE(ui, i), 3);
  return ++s.palette_level;
}

int POPPAL(Ui& ui) {
  Stacks& s = ui.stacks;
  if (s.palette_level <= 1) return 0;
  const int level = s.palette_level - 1;
  std::string& e = entry(s.palettes, level);
  for (int i = 0; i < 16; ++i) {
    const int v = number_at(e, static_cast<size_t>(3 * i), 3, -1);
    if (v >= 0) PALETTE(ui, i, v);
  }
  e.clear();
  s.palette_level = level;
  return level;
}

bool PUSHALL(Ui& ui) {
  PUSHDULL(ui);
  PUSHCOLOR(ui);
  PUSHPAL(ui);
  return true;
}

bool POPALL(Ui& ui) {
  BLINKBIT(ui, false);
  POPCOLOR(ui);
  POPDULL(ui);
  POPPAL(ui);
  return true;
}

}  // namespace kx::ui
