// Screen primitives: rectangles, direct text, boxes and shadows, the small
// settings and switches, and WAITKEY with hot keys on the virtual clock.
#include "ui/screen.h"

#include "ui/colour.h"
#include "ui_fixture.h"

namespace kx::ui::testing {
namespace {

using ScreenTest = UiTest;

TEST_F(ScreenTest, SaveScreenSizesAndClamping) {
  struct Case {
    int t, l, b, r;
    size_t bytes;
  };
  const Case cases[] = {
      {0, 0, 24, 79, 4000},
      {5, 10, 4, 20, 0},             // bottom above top
      {5, 20, 6, 19, 0},             // right left of left
      {20, 70, 30, 90, 5 * 10 * 2},  // clamped to rows 20-24, cols 70-79
      {-3, -3, 0, 0, 2},             // clamped to the first cell
      {24, 79, 24, 79, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SAVESCREEN(ui, c.t, c.l, c.b, c.r).size(), c.bytes)
        << c.t << "," << c.l << "," << c.b << "," << c.r;
  EXPECT_EQ(SAVESCREEN(ui).size(), 4000u);
}

TEST_F(ScreenTest, SaveScreenCopiesCharacterThenAttributeRowByRow) {
  fill_pattern();
  const std::string s = SAVESCREEN(ui, 20, 70, 30, 90);
  size_t i = 0;
  for (int r = 20; r <= 24; ++r)
    for (int c = 70; c <= 79; ++c, i += 2) {
      ASSERT_EQ(static_cast<uint8_t>(s[i]), cell(r, c).ch);
      ASSERT_EQ(static_cast<uint8_t>(s[i + 1]), cell(r, c).attr);
    }
}

TEST_F(ScreenTest, RestScreenRoundTripsShortStringsAndReversedRects) {
  fill_pattern();
  const auto before = cells();
  const std::string s = SAVESCREEN(ui, 3, 4, 12, 60);
  SCROLL(ui);
  RESTSCREEN(ui, 3, 4, 12, 60, s);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const bool inside = r >= 3 && r <= 12 && c >= 4 && c <= 60;
      const Cell want = inside ? before[static_cast<size_t>(r * 80 + c)] : Cell{' ', 0x07};
      ASSERT_EQ(cell(r, c), want) << r << "," << c;
    }

  // A string shorter than the rectangle restores only the whole cells it holds.
  SCROLL(ui);
  RESTSCREEN(ui, 0, 0, 0, 79, std::string_view(s).substr(0, 5));
  EXPECT_EQ(cell(0, 0), before[3 * 80 + 4]);
  EXPECT_EQ(cell(0, 1), before[3 * 80 + 5]);
  EXPECT_EQ(cell(0, 2), (Cell{' ', 0x07}));

  // Reversed: nothing. One argument: the whole screen.
  SCROLL(ui);
  RESTSCREEN(ui, 5, 10, 4, 20, s);
  EXPECT_EQ(cell(5, 10), (Cell{' ', 0x07}));
  fill_pattern();
  const std::string whole = SAVESCREEN(ui);
  SCROLL(ui);
  RESTSCREEN(ui, whole);
  EXPECT_EQ(cells(), before);
}

TEST_F(ScreenTest, ScrollClearsAndMovesContents) {
  fill_pattern();
  const auto before = cells();
  auto at = [&](int r, int c) { return before[static_cast<size_t>(r * 80 + c)]; };

  SCROLL(ui, 2, 3, 6, 8, 2, 0x1E);  // up two rows
  EXPECT_EQ(cell(2, 3), at(4, 3));
  EXPECT_EQ(cell(4, 8), at(6, 8));
  EXPECT_EQ(cell(5, 3), (Cell{' ', 0x1E}));
  EXPECT_EQ(cell(6, 8), (Cell{' ', 0x1E}));
  EXPECT_EQ(cell(2, 2), at(2, 2));  // outside untouched
  EXPECT_EQ(cell(2, 9), at(2, 9));

  fill_pattern();
  SCROLL(ui, 2, 3, 6, 8, -1, -1, '.');  // down one row, current attribute
  EXPECT_EQ(cell(3, 3), at(2, 3));
  EXPECT_EQ(cell(6, 8), at(5, 8));
  EXPECT_EQ(cell(2, 5), (Cell{'.', ui.colour.standard}));

  fill_pattern();
  SCROLL(ui, 10, 10, 11, 11, 0, 0x4F, '#');
  EXPECT_EQ(cell(10, 10), (Cell{'#', 0x4F}));
  EXPECT_EQ(cell(11, 11), (Cell{'#', 0x4F}));
  EXPECT_EQ(cell(12, 11), at(12, 11));
}

TEST_F(ScreenTest, SetAttrKeepsOrReplacesCharactersAndClamps) {
  fill_pattern();
  const auto before = cells();
  SETATTR(ui, 23, 78, 40, 90, 0x5A);
  EXPECT_EQ(cell(24, 79), (Cell{before[1999].ch, 0x5A}));
  EXPECT_EQ(cell(23, 78), (Cell{before[23 * 80 + 78].ch, 0x5A}));
  EXPECT_EQ(cell(22, 79), before[22 * 80 + 79]);
  SETATTR(ui, 0, 0, 0, 1, -1, static_cast<uint8_t>('x'));
  EXPECT_EQ(cell(0, 1), (Cell{'x', ui.colour.standard}));
  EXPECT_EQ(GETATTR(ui, 24, 79), 0x5A);
  EXPECT_EQ(GETATTR(ui, 25, 0), -1);
}

TEST_F(ScreenTest, PrintWrapsPadsAndLeavesTheCursor) {
  con.video().cursor_row = 3;
  con.video().cursor_col = 4;
  PRINT(ui, 0, 78, "abcd", 0x1F);
  EXPECT_EQ(cell(0, 78), (Cell{'a', 0x1F}));
  EXPECT_EQ(cell(0, 79), (Cell{'b', 0x1F}));
  EXPECT_EQ(cell(1, 0), (Cell{'c', 0x1F}));
  EXPECT_EQ(cell(1, 1), (Cell{'d', 0x1F}));
  PRINT(ui, 5, 0, "ab", 0x2E, 5);
  EXPECT_EQ(con.text_at(5, 0, 6), "ab    ");
  EXPECT_EQ(cell(5, 4).attr, 0x2E);
  EXPECT_EQ(cell(5, 5).attr, 0x07);
  PRINT(ui, 24, 78, "xyz");  // stops at the last cell, current attribute
  EXPECT_EQ(cell(24, 79), (Cell{'y', ui.colour.standard}));
  EXPECT_EQ(cell(0, 0).ch, ' ');
  EXPECT_EQ(con.video().cursor_row, 3);
  EXPECT_EQ(con.video().cursor_col, 4);
}

TEST_F(ScreenTest, BoxFillFollowsTheFrameString) {
  fill_pattern();
  const auto before = cells();
  BOX(ui, 2, 2, 6, 10, kSingleB, 0x1F);
  EXPECT_EQ(con.text_at(2, 2, 9), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(con.text_at(4, 2, 9), "\xB3       \xB3");
  EXPECT_EQ(con.text_at(6, 2, 9), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(cell(4, 5).attr, 0x1F);

  // Eight characters: the interior is left as it was.
  fill_pattern();
  BOX(ui, 2, 2, 6, 10, std::string_view(kSingleB).substr(0, 8), 0x1F);
  EXPECT_EQ(cell(4, 5), before[4 * 80 + 5]);
  EXPECT_EQ(cell(4, 2), (Cell{0xB3, 0x1F}));

  // No frame: the frame of the previous call, blank fill, current attribute.
  fill_pattern();
  BOX(ui, 10, 10, 12, 12, kDoubleFrame);
  BOX(ui, 14, 14, 16, 16);
  EXPECT_EQ(cell(14, 14), (Cell{0xC9, ui.colour.standard}));
  EXPECT_EQ(cell(15, 15), (Cell{' ', ui.colour.standard}));

  // Reversed edges collapse onto the top row / left column.
  fill_pattern();
  BOX(ui, 20, 30, 18, 25, kSingleB, 0x70);
  EXPECT_EQ(cell(20, 30).attr, 0x70);
  EXPECT_EQ(cell(19, 30), before[19 * 80 + 30]);
  EXPECT_EQ(cell(20, 29), before[20 * 80 + 29]);
}

TEST_F(ScreenTest, BoxShadowPositionsAndBlankBit) {
  fill_pattern();
  const auto before = cells();
  // Position 1: column left-1 rows top+1..bottom+1, row bottom+1 cols left-1..right-1.
  BOX(ui, 10, 26, 16, 54, kMFrameStart, 0x4F, 1, 8);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const bool box = r >= 10 && r <= 16 && c >= 26 && c <= 54;
      const bool shadow = (c == 25 && r >= 11 && r <= 17) || (r == 17 && c >= 25 && c <= 53);
      const Cell& was = before[static_cast<size_t>(r * 80 + c)];
      if (box) continue;
      const Cell want = shadow ? Cell{was.ch, 8} : was;
      ASSERT_EQ(cell(r, c), want) << r << "," << c;
    }

  // 256 set: the shadow cells become blanks.
  fill_pattern();
  BOX(ui, 10, 26, 16, 54, kMFrameStart, 0x4F, 256 + 1, 0x07);
  EXPECT_EQ(cell(17, 40), (Cell{' ', 0x07}));
  EXPECT_EQ(cell(12, 25), (Cell{' ', 0x07}));

  // Other directions: the box moved one cell that way, minus the box.
  struct Dir {
    int pos, r, c;     // a cell that must be shadow
    int not_r, not_c;  // a cell that must not
  };
  const Dir dirs[] = {
      {2, 17, 26, 17, 25}, {3, 17, 55, 17, 26}, {4, 10, 25, 17, 25}, {6, 10, 55, 17, 55},
      {7, 9, 25, 9, 54},   {8, 9, 26, 9, 25},   {9, 9, 55, 9, 26},
  };
  for (const Dir& d : dirs) {
    fill_pattern();
    BOX(ui, 10, 26, 16, 54, kMFrameStart, 0x4F, d.pos, 8);
    EXPECT_EQ(cell(d.r, d.c).attr, 8) << "position " << d.pos;
    EXPECT_EQ(cell(d.not_r, d.not_c), before[static_cast<size_t>(d.not_r * 80 + d.not_c)])
        << "position " << d.pos;
  }

  // Seven arguments: no shadow.
  fill_pattern();
  BOX(ui, 10, 26, 16, 54, kMFrameStart, 0x4F, 1);
  EXPECT_EQ(cell(17, 30), before[17 * 80 + 30]);
}

TEST_F(ScreenTest, StrCenter) {
  struct Case {
    std::string text;
    std::optional<int> width;
    char fill;
    std::string want;
  };
  const std::string thirty = "123456789012345678901234567890";
  const Case cases[] = {
      {"Exit System", 22, ' ', "     Exit System      "},
      {thirty, 22, ' ', thirty.substr(4, 22)},  // characters 5 to 26
      {"ab", 5, '*', "*ab**"},
      {"abc", 3, ' ', "abc"},
      {"", 4, '-', "----"},
      {"abcd", 0, ' ', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(STRCENTER(c.text, c.width, c.fill), c.want) << c.text;
  EXPECT_EQ(STRCENTER("x").size(), 80u);
  EXPECT_EQ(STRCENTER("x")[39], 'x');
}

TEST_F(ScreenTest, RolocAndColourSlots) {
  EXPECT_EQ(ROLOC(113), 23);
  EXPECT_EQ(ROLOC(120), 7);
  EXPECT_EQ(ROLOC(0x8F), 0x70);
  EXPECT_EQ(STANDARD(ui, 0x1E), 0x1E);
  EXPECT_EQ(ENHANCED(ui, 0x2F), 0x2F);
  EXPECT_EQ(UNSELECTED(ui, 0x1FF), 0xFF);
  EXPECT_EQ(STANDARD(ui), 0x1E);
  EXPECT_EQ(ENHANCED(ui), 0x2F);
  EXPECT_EQ(UNSELECTED(ui), 0xFF);
}

TEST_F(ScreenTest, MDataSlotsAndFrame) {
  const int ones[] = {1, 2, 12, 16, 18, 20, 21, 23};
  for (int s : ones) EXPECT_EQ(M_DATA(ui, s), 1) << s;
  for (int s : {3, 9, 13, 15, 22, 24, 29, 31}) EXPECT_EQ(M_DATA(ui, s), 0) << s;
  EXPECT_EQ(M_DATA(ui, 19), -999);
  EXPECT_EQ(M_DATA(ui, 30), -999);
  EXPECT_EQ(M_DATA(ui, 10), 24);
  EXPECT_EQ(M_DATA(ui, 11), 79);
  EXPECT_EQ(M_DATA(ui, 17), 8);
  EXPECT_EQ(M_DATA(ui, 32), -999);
  EXPECT_EQ(M_DATA(ui, 0), -999);
  EXPECT_EQ(M_DATA(ui, 32, 5), -999);
  EXPECT_EQ(M_DATA(ui, 22, 1), 1);
  EXPECT_EQ(M_DATA(ui, 22), 1);
  EXPECT_EQ(M_DATA(ui, 5, 70000), static_cast<int16_t>(70000));  // 16-bit slot
  EXPECT_EQ(M_DATA(ui, 31, 70000), 70000);                       // the 32-bit slot

  EXPECT_EQ(M_FRAME(ui), kMFrameStart);
  EXPECT_EQ(M_FRAME(ui, "ab"), "ab" + kMFrameStart.substr(2));
  EXPECT_EQ(M_FRAME(ui, "123456789"), "12345678");
}

TEST(ScreenAdapterTest, MonochromeAndCgaDisplays) {
  ScriptedConsole con;
  con.video().adapter = Adapter::MDA;
  MemStore vars;
  Ui mono(con, vars);
  EXPECT_EQ(M_DATA(mono, 17), 0);
  EXPECT_FALSE(ISCOLOR(mono));
  EXPECT_EQ(PALETTE(mono, 3), -1);

  con.video().adapter = Adapter::CGA;
  EXPECT_TRUE(ISCOLOR(mono));
  EXPECT_EQ(PALETTE(mono, 3), -1);
  EXPECT_EQ(PALETTE(mono, 3, 9), -1);
  EXPECT_EQ(con.video().palette[3], 3);
}

TEST_F(ScreenTest, PaletteCursorBlinkAndSwitches) {
  EXPECT_EQ(PALETTE(ui, 6), 20);
  EXPECT_EQ(PALETTE(ui, 6, 7), 7);
  EXPECT_EQ(PALETTE(ui, 6), 7);
  EXPECT_EQ(PALETTE(ui, 16), -1);
  EXPECT_EQ(PALETTE(ui, -1, 3), -1);

  SETCURSOR(ui, 1, 13);
  EXPECT_EQ(con.video().cursor_top, 1);
  EXPECT_EQ(con.video().cursor_bottom, 13);
  SETCURSOR(ui, 12, 13);
  EXPECT_EQ(con.video().cursor_top, 12);

  BLINKBIT(ui, false);
  EXPECT_FALSE(con.video().blink);

  EXPECT_TRUE(STATUS(ui, 6));
  show_cursor(ui, false);
  EXPECT_FALSE(STATUS(ui, 6));
  EXPECT_FALSE(con.video().cursor_visible);
  set_status(ui, 6, true);
  EXPECT_TRUE(con.video().cursor_visible);
  set_status(ui, 3, true);
  EXPECT_TRUE(STATUS(ui, 3));
  EXPECT_FALSE(STATUS(ui, 0));
  EXPECT_FALSE(STATUS(ui, 20));

  EXPECT_FALSE(ISDELETE(ui));
  bool hidden = true;
  ui.deleted_query = [&] { return hidden; };
  EXPECT_TRUE(ISDELETE(ui));
  hidden = false;
  EXPECT_FALSE(ISDELETE(ui));
  EXPECT_EQ(MAXROW(ui), 24);
  EXPECT_EQ(MAXCOL(ui), 79);
}

TEST_F(ScreenTest, WaitKeyForms) {
  // No argument: one poll.
  EXPECT_EQ(WAITKEY(ui), 0);
  keys({'a'});
  EXPECT_EQ(WAITKEY(ui), 'a');
  EXPECT_EQ(last_key(ui), 'a');

  // n > 0: times out after n ticks of virtual time, 0.
  const int64_t t0 = con.virtual_clock().now_ms();
  EXPECT_EQ(WAITKEY(ui, 18.2), 0);
  EXPECT_NEAR(static_cast<double>(con.virtual_clock().now_ms() - t0), 1000.0, 2.0);
  EXPECT_EQ(last_key(ui), 'a');  // a timeout is not a key

  // A key that arrives in time is returned; one that arrives late is not.
  con.push_key_after(500, 'b');
  EXPECT_EQ(WAITKEY(ui, 18.2), 'b');
  con.push_key_after(1500, 'c');
  EXPECT_EQ(WAITKEY(ui, 18.2), 0);
  EXPECT_EQ(WAITKEY(ui, 0.0), 'c');  // 0: waits
}

TEST_F(ScreenTest, HotKeysRunInWaitKeyOnlyAndNeverNest) {
  int runs = 0;
  int inner = -1;
  set_hot_key(ui, keys::kF10, [&] {
    ++runs;
    inner = WAITKEY(ui, 0.0);  // F10 pressed inside: an ordinary key here
  });

  keys({keys::kF10, keys::kF10, 'x'});
  EXPECT_EQ(WAITKEY(ui, 0.0), 'x');
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(inner, keys::kF10);

  // The poll form runs the hot key and reports no key.
  keys({keys::kF10, 'q'});
  EXPECT_EQ(WAITKEY(ui), 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(inner, 'q');

  // A timed wait keeps its deadline across the hot key.
  set_hot_key(ui, keys::kF10, [&] { ++runs; });
  con.push_key_after(200, keys::kF10);
  const int64_t t0 = con.virtual_clock().now_ms();
  EXPECT_EQ(WAITKEY(ui, 18.2), 0);
  EXPECT_EQ(runs, 3);
  EXPECT_NEAR(static_cast<double>(con.virtual_clock().now_ms() - t0), 1000.0, 2.0);

  // The plain poll and wait do not run hot keys.
  keys({keys::kF10, keys::kF10});
  EXPECT_EQ(poll_key(ui), keys::kF10);
  EXPECT_EQ(wait_key(ui), keys::kF10);
  EXPECT_EQ(runs, 3);

  // Removing the binding.
  set_hot_key(ui, keys::kF10, {});
  keys({keys::kF10});
  EXPECT_EQ(WAITKEY(ui, 0.0), keys::kF10);
  EXPECT_EQ(runs, 3);
}

TEST_F(ScreenTest, HotKeyGuardSurvivesAnException) {
  set_hot_key(ui, 'h', [] { throw ProgramEnd{1, "boom"}; });
  keys({'h'});
  EXPECT_THROW(WAITKEY(ui, 0.0), ProgramEnd);
  EXPECT_FALSE(ui.in_hot_key);
}

}  // namespace
}  // namespace kx::ui::testing
