// The Yes/No box, the error box and CENTERMSG.
#include "ui/dialog.h"

#include <cmath>

#include "platform/console/keys.h"
#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

// Screen coordinates are used with their fraction dropped.
int trunc_int(double v) { return static_cast<int>(std::trunc(v)); }

// Draws a frame of three rows by seven columns, so a five-character label such as " Yes " exactly
// fills the five cells between its sides.
void draw_button(Ui& ui, int row, int col, std::string_view label, int attr) {
  BOX(ui, row, col, row + 2, col + 6, M_FRAME(ui), attr);
  PRINT(ui, row + 1, col + 1, label, attr);
}

}  // namespace

bool M_QUERY(Ui& ui, std::string_view text_in, std::optional<std::string_view> /*colour: not used*/,
             std::optional<int> row, std::optional<int> col) {
  // Must come before STANDARD(), because b and the highlight h derived from it are taken from the
  // scheme selected here.
  COLOR_S(ui);
  const int b = STANDARD(ui);
  const int h = ROLOC(b);

  std::string text(text_in);
  // Keeps the widest box on the screen: with MAXCOL 79 the text is cut to 70, w is 76, c is 2, and
  // the saved region spans columns 1 to 79.
  const size_t longest = static_cast<size_t>(MAXCOL(ui) - 9);
  if (text.size() < 22)
    text = STRCENTER(text, 22);
  else if (text.size() > longest)
    text.resize(longest);
  // The distance from left to right edge, so the box covers w + 1 columns.
  const int w = static_cast<int>(text.size()) + 6;

  const int r = row ? *row : trunc_int((MAXROW(ui) + 1) / 2.0 - 2);
  const int c = col ? *col : trunc_int((MAXCOL(ui) + 1 - w) / 2.0);
  // Without a column argument the buttons centre on the screen, at 30 and 44 for 80 columns; with
  // one they follow the box, so c = 10 and w = 28 give 14 and 28.
  const int yes_col = col ? trunc_int(c + w / 2.0 - 10) : trunc_int((MAXCOL(ui) + 1) / 2.0 - 10);
  const int no_col = col ? trunc_int(c + w / 2.0 + 4) : trunc_int((MAXCOL(ui) + 1) / 2.0 + 4);

  const bool save_under = M_DATA(ui, 22) == 1;
  std::string under;
  // The extra cell on each side takes in the shadow; RESTSCREEN below must be given the same
  // rectangle.
  if (save_under) under = SAVESCREEN(ui, r - 1, c - 1, r + 7, c + w + 1);

  SCROLL(ui, r, c, r + 6, c + w, 0, b);
  BOX(ui, r, c, r + 6, c + w, M_FRAME(ui), b, M_DATA(ui, 16), M_DATA(ui, 17));
  PRINT(ui, r + 1, c + 4, text, b);

  // Yes starts selected, so Enter, PgUp or PgDn pressed at once answers Yes.
  bool yes = true;
  auto draw_buttons = [&] {
    draw_button(ui, r + 3, yes_col, " Yes ", yes ? h : b);
    draw_button(ui, r + 3, no_col, " No  ", yes ? b : h);
  };
  draw_buttons();

  for (bool answered = false; !answered;) {
    const int key = WAITKEY(ui, 0.0);
    const bool before = yes;
    switch (key) {
      case 'Y':
      case 'y':
        yes = true;
        answered = true;
        break;
      case 'N':
      case 'n':
      case keys::kEsc:
        yes = false;
        answered = true;
        break;
      case keys::kEnter:
      case keys::kPgUp:
      case keys::kPgDn:
        answered = true;
        break;
      case keys::kUp:
      case keys::kLeft:
      case keys::kHome:
        yes = true;
        break;
      case keys::kRight:
      case keys::kDown:
      case keys::kEnd:
        yes = false;
        break;
      default:
        continue;
    }
    // Runs for answering keys too, so a box left on the screen shows the button that was chosen.
    if (yes != before) draw_buttons();
  }

  if (save_under) RESTSCREEN(ui, r - 1, c - 1, r + 7, c + w + 1, under);
  return yes;
}

int DISP_ERROR(Ui& ui, std::string_view text) {
  PUSHDULL(ui);
  PUSHCOLOR(ui);
  const bool cursor_was_on = STATUS(ui, 6);
  show_cursor(ui, false);

  // Kept as a double so odd lengths line up with CENTERMSG: 11 characters give edges 31 and 47
  // with text in 34 to 44, two blanks on either side.
  const double half = static_cast<double>(text.size()) / 2.0;
  COLOR_E(ui);
  BOX(ui, 11, trunc_int(37 - half), 13, trunc_int(42 + half), kSingleB, -1, 1, 8);
  CENTERMSG(ui, 12, text);

  const int key = wait_key(ui);
  if (cursor_was_on) show_cursor(ui, true);
  POPDULL(ui);
  POPCOLOR(ui);
  return key;
}

// --- CENTERMSG ----------------------------------------------------------

namespace {
// Writes at the truncated column but returns the exact one: 11 characters in 80 are written at 34
// and return 34.5.
double centre_at(Ui& ui, int row, double column, std::string_view text) {
  say(ui, row, trunc_int(column), text);
  return column;
}
// A signed floating length keeps the half column and lets overlong text give a negative column
// instead of wrapping round.
double len_of(std::string_view text) { return static_cast<double>(text.size()); }
}  // namespace

double CENTERMSG(Ui& ui, std::string_view text) {
  return centre_at(ui, 12, (80 - len_of(text)) / 2, text);
}

double CENTERMSG(Ui& ui, int row, std::string_view text) {
  return centre_at(ui, row, (80 - len_of(text)) / 2, text);
}

double CENTERMSG(Ui& ui, int row, int width, std::string_view text) {
  return centre_at(ui, row, (width - len_of(text)) / 2, text);
}

double CENTERMSG(Ui& ui, int row, int left, int right, std::string_view text) {
  return centre_at(ui, row, left + ((right - left) - len_of(text)) / 2, text);
}

// All checks come before any writing, and the empty test must precede back(). Numeric arguments
// lose their fraction, so row 12.9 is row 12.
double CENTERMSG(Ui& ui, std::span<const Value> args) {
  if (args.empty() || args.size() > 4 || !args.back().is_char()) return -1;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (!args[i].is_num()) return -1;
  const std::string& text = args.back().str();
  auto n = [&](size_t i) { return trunc_int(args[i].num()); };
  switch (args.size()) {
    case 1:
      return CENTERMSG(ui, text);
    case 2:
      return CENTERMSG(ui, n(0), text);
    case 3:
      return CENTERMSG(ui, n(0), n(1), text);
    default:
      return CENTERMSG(ui, n(0), n(1), n(2), text);
  }
}

}  // namespace kx::ui
