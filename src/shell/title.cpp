// The title screen RELEASE and the date question that follows it.
#include <array>
#include <string>
#include <string_view>

#include "platform/console/keys.h"
#include "shell/config.h"
#include "shell/startup.h"
#include "shell/steps.h"
#include "ui/colour.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

namespace {

// The family name in block letters, five rows from column 18. Each letter
// is seven cells wide with one cell between letters; on the bottom row the
// gaps carry a thin line, so the letters stand on a base line.
//   B full block 0xDB, U upper half 0xDF, L lower half 0xDC.
constexpr std::array<std::array<const char*, 6>, 5> kLetters = {{
    {" LBBBL ", "BBBBBBL", "LBBBBBL", " LBBBL ", "BBL LBB", "BBBBBBB"},
    {"BB   BB", "BB   BB", "BB     ", "BB   BB", "BBUBUBB", "  BBB  "},
    {"BB   BB", "BBBBBBU", "UBBBBBL", "BBBBBBB", "BB U BB", "  BBB  "},
    {"BB   BB", "BB  BB ", "     BB", "BB   BB", "BB   BB", "  BBB  "},
    {" UBBBU ", "BB   BB", "UBBBBBU", "BB   BB", "BB   BB", "BBBBBBB"},
}};

// One row of the block letters in screen characters: 6 letters of 7 cells
// with a cell between them, worked out when the program is compiled.
constexpr size_t kGlyphWidth = 6 * 7 + 5;
using GlyphRow = std::array<char, kGlyphWidth>;

constexpr GlyphRow glyph_row_of(size_t r) {
  GlyphRow out{};
  size_t k = 0;
  for (size_t i = 0; i < kLetters[r].size(); ++i) {
    if (i > 0) out[k++] = (r == 4) ? '\xC4' : ' ';
    for (const char* p = kLetters[r][i]; *p; ++p)
      out[k++] = *p == 'B' ? '\xDB' : *p == 'U' ? '\xDF' : *p == 'L' ? '\xDC' : ' ';
  }
  return out;
}

constexpr std::array<GlyphRow, 5> kGlyphRows = {glyph_row_of(0), glyph_row_of(1), glyph_row_of(2),
                                                glyph_row_of(3), glyph_row_of(4)};

std::string_view glyph_row(int r) {
  const GlyphRow& row = kGlyphRows[static_cast<size_t>(r)];
  return {row.data(), row.size()};
}

// A line of the frame: `left`, 78 of `fill`, `right`.
std::string frame_line(char left, char fill, char right) {
  std::string line(80, fill);
  line.front() = left;
  line.back() = right;
  return line;
}

// Column 40 minus half the length, the fraction dropped (so 28 for 23
// characters, not 29).
void say_centred(ui::Ui& u, int row, const std::string& text) {
  ui::say(u, row, (80 - static_cast<int>(text.size())) / 2, text);
}

}  // namespace

void RELEASE(App& app) {
  ui::Ui& u = app.ui;
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  std::string line = app.vars.str(kVersionLineVar);
  if (line.empty()) line = version_line(app);
  say_centred(u, 21, line);
  say_centred(u, 22, "ICD-9-CM diagnosis codes from the AMA distribution diskettes.");
  say_centred(u, 23, "A module of the ORSAMI practice-management family.");
  say_centred(u, 24, "F1 gives help and F10 shows free memory while you type.");

  ui::COLOR_S(u);
  const char kH = '\xCD', kV = '\xBA';
  std::string bar = frame_line(kV, ' ', kV);
  ui::say(u, 1, 0, frame_line('\xC9', kH, '\xBB'));
  for (int r = 2; r <= 13; ++r) ui::say(u, r, 0, bar);
  ui::say(u, 14, 0, frame_line('\xCC', kH, '\xB9'));
  ui::say(u, 16, 0, bar);
  bar.replace(28, 22, "IS DATE CORRECT (Y/N).");
  ui::say(u, 15, 0, bar);
  ui::say(u, 17, 0, frame_line('\xC8', kH, '\xBC'));

  for (int r = 0; r < 5; ++r) ui::say(u, 4 + r, 18, glyph_row(r));
  ui::say(u, 8, 18 + static_cast<int>(glyph_row(4).size()) + 1, "(TM)");
  ui::say(u, 11, 18, "AMA ICD-9-CM, 9th Revision - Search Utility");
}

bool confirm_date(App& app) {
  ui::Ui& u = app.ui;
  for (;;) {
    ui::SETCOLOR(u, "");
    // Today's date, display-only, in the date format in force.
    Value today(app.dos.today());
    ui::GET(u, 16, 36, ui::FieldRef::value(today, "MDATE"), "@D");
    ui::CLEAR_GETS(u);
    std::string answer = "Y";
    ui::GET(u, 15, 51, ui::FieldRef::text(answer, "MYN"), "Y");
    ui::READ(u, "ICD9X");
    if (ui::last_key(u) == keys::kEsc) return false;
    if (answer == "Y") return true;
    if (answer != "N") continue;

    ui::COLOR_S(u);
    ui::clear_rect(u, 13, 21, 19, 57);
    ui::frame_double(u, 13, 21, 19, 57);
    ui::say(u, 14, 29, "--- SYSTEM DATE ---");
    ui::say(u, 15, 24, "Please correct your system date");
    ui::say(u, 16, 24, "and then reload 'KORVALEX'.     ");
    ui::say(u, 18, 27, "(press any key to continue)");
    ui::show_cursor(u, false);
    ui::wait_key(u);
    ui::show_cursor(u, true);
    ui::SETCOLOR(u, "");
    ui::SETCURSOR(u, 12, 13);
    ui::clear_screen(u);
    return false;
  }
}

}  // namespace kx::shell
