// The Yes/No box, the error box, CENTERMSG and the numeric utilities.
#include "ui/dialog.h"

#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"
#include "ui_fixture.h"

namespace kx::ui::testing {
namespace {

class DialogTest : public UiTest {
 protected:
  // Setting 22 at 1 turns on the save-under that the restore checks below depend on.
  void SetUp() override { M_DATA(ui, 22, 1); }
};

// The Yes/No box as drawn for "Exit System", read while it waits for its
// first key.
TEST_F(DialogTest, MQueryExitSystemGeometry) {
  fill_pattern();
  const auto before = cells();
  std::array<Cell, 2000> drawn{};
  bool seen = false;
  // The box is gone once M_QUERY returns, so the screen is copied during its first key read; seen
  // keeps later reads from overwriting the copy.
  con.set_read_hook([&](ScriptedConsole& c) {
    if (!seen) drawn = c.video().cells;
    seen = true;
  });
  keys({'Y'});
  EXPECT_TRUE(M_QUERY(ui, "Exit System"));
  ASSERT_TRUE(seen);

  const uint8_t b = 0x47;  // COLOR_S standard: W/R
  // ROLOC swaps foreground and background: 0x47 becomes 0x74, the highlight of the selected
  // button.
  const uint8_t h = static_cast<uint8_t>(ROLOC(b));
  auto at = [&](int r, int c) { return drawn[static_cast<size_t>(r * 80 + c)]; };
  auto was = [&](int r, int c) { return before[static_cast<size_t>(r * 80 + c)]; };

  // Box rows 10-16, cols 26-54 in the M_FRAME characters.
  EXPECT_EQ(at(10, 26), (Cell{0xD5, b}));
  EXPECT_EQ(at(10, 40), (Cell{0xCD, b}));
  // The box takes width 28 here, more than the text's 11 + 6: it starts at (80 - 28) / 2 = 26 and
  // ends at 26 + 28 = 54.
  EXPECT_EQ(at(10, 54), (Cell{0xB8, b}));
  EXPECT_EQ(at(13, 54), (Cell{0xB3, b}));
  EXPECT_EQ(at(16, 54), (Cell{0xBE, b}));
  EXPECT_EQ(at(16, 26), (Cell{0xD4, b}));
  EXPECT_EQ(at(12, 26), (Cell{0xB3, b}));
  EXPECT_EQ(at(12, 27), (Cell{' ', b}));  // cleared interior
  // Centred text at 11,30.
  std::string text;
  for (int c = 30; c < 52; ++c) text += static_cast<char>(at(11, c).ch);
  // The field is 28 - 6 = 22 wide: 5 blanks, the 11 characters, 6 blanks, so the E falls on column
  // 35.
  EXPECT_EQ(text, "     Exit System      ");
  EXPECT_EQ(at(11, 35).attr, b);
  // Buttons: Yes 13-15 x 30-36 highlighted, No 13-15 x 44-50.
  EXPECT_EQ(at(13, 30), (Cell{0xD5, h}));
  EXPECT_EQ(at(15, 36), (Cell{0xBE, h}));
  EXPECT_EQ(at(14, 31), (Cell{' ', h}));
  EXPECT_EQ(at(14, 32), (Cell{'Y', h}));
  EXPECT_EQ(at(14, 35), (Cell{' ', h}));
  EXPECT_EQ(at(13, 44), (Cell{0xD5, b}));
  EXPECT_EQ(at(15, 50), (Cell{0xBE, b}));
  EXPECT_EQ(at(14, 46), (Cell{'N', b}));
  EXPECT_EQ(at(14, 47), (Cell{'o', b}));
  EXPECT_EQ(at(14, 37), (Cell{' ', b}));
  // Shadow (attribute 8, characters kept): column 25 rows 11-17, row 17 cols 25-53.
  for (int r = 11; r <= 17; ++r) EXPECT_EQ(at(r, 25), (Cell{was(r, 25).ch, 8})) << r;
  for (int c = 25; c <= 53; ++c) EXPECT_EQ(at(17, c), (Cell{was(17, c).ch, 8})) << c;
  EXPECT_EQ(at(10, 25), was(10, 25));
  EXPECT_EQ(at(17, 54), was(17, 54));
  // Nothing outside rows 10-17, cols 25-54 changed.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (r < 10 || r > 17 || c < 25 || c > 54) {
        ASSERT_EQ(at(r, c), was(r, c)) << r << "," << c;
      }

  // Answered: the screen exactly as before, COLOR_S still selected.
  EXPECT_EQ(cells(), before) << diff_cells(cells(), before);
  EXPECT_EQ(STANDARD(ui), b);
}

TEST_F(DialogTest, MQueryKeys) {
  struct Case {
    std::vector<int> keys;
    bool want;
  };
  // Y, N and Esc answer by themselves; Right then Y is true although No was selected. Enter, PgUp
  // and PgDn answer with the selected button: Down then PgDn gives No, while End, Up and PgUp give
  // Yes. The keys x and F1 neither move the selection nor end the wait.
  const Case cases[] = {
      {{'Y'}, true},
      {{'y'}, true},
      {{'N'}, false},
      {{'n'}, false},
      {{keys::kEsc}, false},
      {{keys::kEnter}, true},
      {{keys::kRight, keys::kEnter}, false},
      {{keys::kRight, keys::kHome, keys::kEnter}, true},
      {{keys::kDown, keys::kPgDn}, false},
      {{keys::kEnd, keys::kUp, keys::kPgUp}, true},
      {{keys::kRight, keys::kLeft, keys::kRight, 'x', keys::kF1, keys::kEnter}, false},
      {{keys::kRight, 'Y'}, true},
  };
  for (const Case& c : cases) {
    fill_pattern();
    const auto before = cells();
    con.push_keys(c.keys);
    EXPECT_EQ(M_QUERY(ui, "Exit System"), c.want) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(con.pending_keys(), 0u);
  }
}

TEST_F(DialogTest, MQueryRedrawsTheSelectedButton) {
  std::vector<uint8_t> yes_attr, no_attr;
  // The hook runs before a key is taken, so entry 0 shows the first drawing and entry 1 the one
  // after Right.
  con.set_read_hook([&](ScriptedConsole& c) {
    yes_attr.push_back(c.attr_at(14, 32));
    no_attr.push_back(c.attr_at(14, 46));
  });
  keys({keys::kRight, keys::kEsc});
  EXPECT_FALSE(M_QUERY(ui, "Exit System"));
  ASSERT_EQ(yes_attr.size(), 2u);
  EXPECT_EQ(yes_attr[0], 0x74);
  EXPECT_EQ(no_attr[0], 0x47);
  EXPECT_EQ(yes_attr[1], 0x47);
  EXPECT_EQ(no_attr[1], 0x74);
}

TEST_F(DialogTest, MQueryRunsHotKeysAndHonoursTheSaveSwitch) {
  int runs = 0;
  set_hot_key(ui, keys::kF10, [&] { ++runs; });
  keys({keys::kF10, 'Y'});
  EXPECT_TRUE(M_QUERY(ui, "Exit System"));
  EXPECT_EQ(runs, 1);

  // Without the save-under the box stays on the screen.
  M_DATA(ui, 22, 0);
  fill_pattern();
  keys({'N'});
  EXPECT_FALSE(M_QUERY(ui, "Exit System"));
  EXPECT_EQ(cell(10, 26).ch, 0xD5);
}

TEST_F(DialogTest, MQueryTextLengthsAndPositions) {
  // A long text: box width = length + 6, centred; cut at 70 characters.
  const std::string long_text(75, 'x');
  std::array<Cell, 2000> drawn{};
  // Each read overwrites the copy, and each query here reads one key, so drawn holds the latest
  // box.
  con.set_read_hook([&](ScriptedConsole& c) { drawn = c.video().cells; });
  keys({keys::kEsc});
  M_QUERY(ui, long_text);
  // w = 76, c = (80 - 76) / 2 = 2: box 2..78; text 70 characters from column 6.
  EXPECT_EQ(drawn[10 * 80 + 2].ch, 0xD5);
  EXPECT_EQ(drawn[10 * 80 + 78].ch, 0xB8);
  // The 70th character is at 6 + 70 - 1 = 75; the other five are cut.
  EXPECT_EQ(drawn[11 * 80 + 75].ch, 'x');
  EXPECT_EQ(drawn[11 * 80 + 76].ch, ' ');

  // Row and column given: buttons at c + w/2 - 10 and c + w/2 + 4.
  keys({keys::kEsc});
  M_QUERY(ui, "Exit System", "W/N", 3, 5);
  // w = 28: box rows 3-9, cols 5-33; Yes at 5+14-10 = 9, No at 5+14+4 = 23.
  EXPECT_EQ(drawn[3 * 80 + 5].ch, 0xD5);
  EXPECT_EQ(drawn[3 * 80 + 33].ch, 0xB8);
  EXPECT_EQ(drawn[6 * 80 + 9].ch, 0xD5);
  EXPECT_EQ(drawn[6 * 80 + 23].ch, 0xD5);
  EXPECT_EQ(drawn[4 * 80 + 9].ch, ' ');  // text centred at 4,9
  EXPECT_EQ(drawn[4 * 80 + 14].ch, 'E');

  // Row alone: the column is centred, the buttons at their default columns.
  keys({keys::kEsc});
  M_QUERY(ui, "Exit System", std::nullopt, 2);
  EXPECT_EQ(drawn[2 * 80 + 26].ch, 0xD5);
  EXPECT_EQ(drawn[5 * 80 + 30].ch, 0xD5);
  EXPECT_EQ(drawn[5 * 80 + 44].ch, 0xD5);
}

TEST_F(DialogTest, DispErrorGeometryKeyAndRestore) {
  fill_pattern();
  COLOR_N(ui);
  const ColourSlots colours = ui.colour;
  const auto before = cells();
  std::array<Cell, 2000> drawn{};
  bool cursor_during = true;
  con.set_read_hook([&](ScriptedConsole& c) {
    drawn = c.video().cells;
    cursor_during = c.video().cursor_visible;
  });
  int runs = 0;
  set_hot_key(ui, keys::kEsc, [&] { ++runs; });  // no hot keys in this wait
  keys({keys::kEsc});
  const std::string text = "Disk full";  // 9 characters: box rows 11-13, cols 32-46
  EXPECT_EQ(DISP_ERROR(ui, text), 27);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(cursor_during);
  EXPECT_TRUE(con.video().cursor_visible);

  const uint8_t e = 0x8E;  // COLOR_E standard
  auto at = [&](int r, int c) { return drawn[static_cast<size_t>(r * 80 + c)]; };
  EXPECT_EQ(at(11, 32), (Cell{0xDA, e}));
  // The box leaves three columns each side of the text: 35 - 3 = 32 and 43 + 3 = 46.
  EXPECT_EQ(at(11, 46), (Cell{0xBF, e}));
  EXPECT_EQ(at(13, 46), (Cell{0xD9, e}));
  EXPECT_EQ(at(12, 33), (Cell{' ', e}));
  // Text at (80 - 9) / 2 = 35.
  EXPECT_EQ(at(12, 35), (Cell{'D', e}));
  EXPECT_EQ(at(12, 43), (Cell{'l', e}));
  // Shadow position 1 in attribute 8, on the dimmed screen.
  EXPECT_EQ(at(14, 31).attr, 8);
  EXPECT_EQ(at(12, 31).attr, 8);
  // The shadow sits one column left, so column 46 under the box shows the plain dimming.
  EXPECT_EQ(at(14, 46).attr, kDullClr);
  EXPECT_EQ(at(0, 0).attr, kDullClr);

  EXPECT_EQ(cells(), before);
  EXPECT_EQ(ui.colour.standard, colours.standard);
  EXPECT_EQ(ui.stacks.dull_level, 1);
  EXPECT_EQ(ui.stacks.color_level, 1);

  // A hidden cursor stays hidden.
  show_cursor(ui, false);
  keys({'x'});
  EXPECT_EQ(DISP_ERROR(ui, "x"), 'x');
  EXPECT_FALSE(con.video().cursor_visible);
}

TEST_F(DialogTest, CenterMsgForms) {
  COLOR_N(ui);
  // Centred between columns 20 and 60: (20 + 60 - 4) / 2 = 38; the cursor ends past the text at
  // 42.
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, 5, 20, 60, "Exit"), 38);
  EXPECT_EQ(con.text_at(5, 38, 4), "Exit");
  EXPECT_EQ(cell(5, 38).attr, 0x17);
  EXPECT_EQ(con.video().cursor_row, 5);
  EXPECT_EQ(con.video().cursor_col, 42);

  const std::string t54(54, 'm');
  // Without columns the text is centred over all 80: (80 - 54) / 2 = 13.
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, 12, t54), 13);
  EXPECT_EQ(cell(12, 12).ch, ' ');
  EXPECT_EQ(cell(12, 13).ch, 'm');

  // The answer keeps the half of (80 - 3) / 2 = 38.5, while the text goes to the whole column.
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, "odd"), 38.5);  // written at 38, row 12
  EXPECT_EQ(con.text_at(12, 38, 3), "odd");
  // A single column is the right edge: (40 - 4) / 2 = 18.
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, 2, 40, "abcd"), 18);
  EXPECT_EQ(con.text_at(2, 18, 4), "abcd");

  // The Value form takes its arguments as a list; here row 7 and the text, centred at (80 - 2) / 2
  // = 39.
  const Value ok[] = {Value(7), Value("hi")};
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, ok), 39);
  EXPECT_EQ(con.text_at(7, 39, 2), "hi");
  const auto before = cells();
  const Value five[] = {Value(1), Value(2), Value(3), Value(4), Value("x")};
  // Too many values, none, or a row that is not a number all answer -1 and write nothing.
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, five), -1);
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, std::span<const Value>()), -1);
  const Value wrong[] = {Value("a"), Value("b")};
  EXPECT_DOUBLE_EQ(CENTERMSG(ui, wrong), -1);
  EXPECT_EQ(cells(), before);
}

TEST(NumberTest, StrZeroStrLenNumMod) {
  struct Z {
    double n;
    int len, dec;
    const char* want;
  };
  // The sign goes before the zeros and uses up width, so -5 in 4 is -005. A number too long for
  // the field becomes asterisks. Halves round away from zero, 2.5 to 03, and -0.004 rounds to zero
  // and loses its sign.
  const Z z[] = {
      {7, 3, 0, "007"},        {-5, 4, 0, "-005"}, {3.5, 6, 2, "003.50"}, {0, 2, 0, "00"},
      {15, 2, 0, "15"},        {123, 2, 0, "**"},  {-12, 3, 0, "-12"},    {2.5, 2, 0, "03"},
      {-0.004, 5, 2, "00.00"}, {255, 3, 0, "255"}, {-1, 3, 0, "-01"},
  };
  for (const Z& c : z)
    EXPECT_EQ(STRZERO(c.n, c.len, c.dec), c.want) << c.n << " " << c.len << " " << c.dec;

  // The default width is 10; -1.25 rounds to -1.3, and the 13 digits of 1e12 do not fit in 5.
  EXPECT_EQ(STR(42), "        42");
  EXPECT_EQ(STR(-1.25, 6, 1), "  -1.3");
  EXPECT_EQ(STR(1e12, 5), "*****");

  // The length counts the sign and the decimal point, so -4.5 has 4.
  EXPECT_EQ(LENNUM(123), 3);
  EXPECT_EQ(LENNUM(-45), 3);
  EXPECT_EQ(LENNUM(0), 1);
  EXPECT_EQ(LENNUM(-4.5), 4);
  EXPECT_EQ(LENNUM(1234567890), 10);

  struct M {
    double n, base, want;
  };
  // The result takes the sign of the base: -7 mod 3 is -7 + 9 = 2, and 7 mod -3 is 7 - 9 = -2. A
  // base of 0 gives the number back.
  const M m[] = {{-7, 3, 2},   {7, -3, -2}, {7, 0, 7},  {7, 3, 1},
                 {-7, -3, -1}, {6, 3, 0},   {-6, 3, 0}, {7.5, 2, 1.5}};
  for (const M& c : m) EXPECT_DOUBLE_EQ(MOD(c.n, c.base), c.want) << c.n << " mod " << c.base;
}

}  // namespace
}  // namespace kx::ui::testing
