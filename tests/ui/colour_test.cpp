// Colour setting strings, schemes and the screen, colour and palette stacks.
#include "ui/colour.h"

#include "ui/screen.h"
#include "ui_fixture.h"

namespace kx::ui::testing {
namespace {

using ColourTest = UiTest;

TEST(ColourSlotTest, LettersIntensityBlinkAndForegroundOnly) {
  struct Case {
    const char* slot;
    uint8_t previous;
    uint8_t want;
  };
  const Case cases[] = {
      {"N/N", 0x55, 0x00},
      {"B/N", 0, 0x01},
      {"G/N", 0, 0x02},
      {"BG/N", 0, 0x03},
      {"GB/N", 0, 0x03},
      {"R/N", 0, 0x04},
      {"RB/N", 0, 0x05},
      {"GR/N", 0, 0x06},
      {"W/N", 0, 0x07},
      {"N/B", 0, 0x10},
      {"N/BG", 0, 0x30},
      {"W/R", 0, 0x47},
      {"N/W", 0, 0x70},
      {"W+/N", 0, 0x0F},
      {"GR+/N", 0, 0x0E},
      {"GR+*/N", 0, 0x8E},
      {"W*/N", 0, 0x87},
      {"N+/GB", 0, 0x38},
      {"n/w", 0, 0x70},
      {"N/W+", 0, 0x78},
      {" W/B ", 0, 0x17},
      {"15/1", 0, 0x1F},
      // Without "/": only the foreground (and "+"/"*"), the rest kept.
      {"N+", 0x40, 0x48},
      {"BG+", 0x17, 0x1B},
      {"W", 0x9E, 0x97},
      // Empty: the previous value.
      {"", 0x5A, 0x5A},
      {"  ", 0x5A, 0x5A},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_colour_slot(c.slot, c.previous), c.want) << c.slot;
}

TEST(ColourSettingTest, SlotsEmptySlotsMissingUnselectedAndDefaults) {
  // Each slot has its own value, so a kept slot can be told from a neighbour's; the order is
  // standard, enhanced, border, background, unselected.
  const ColourSlots prev{0x11, 0x22, 0x33, 0x44, 0x55};

  ColourSlots s = parse_colour_setting("W/B,N/BG,N+,,BG+/N", prev);
  EXPECT_EQ(s.standard, 0x17);
  EXPECT_EQ(s.enhanced, 0x30);
  EXPECT_EQ(s.border, 0x38);      // N+ keeps the border's background 3
  EXPECT_EQ(s.background, 0x44);  // empty slot: kept
  EXPECT_EQ(s.unselected, 0x0B);

  s = parse_colour_setting("W+*/N,W*/N", prev);  // two slots
  EXPECT_EQ(s.standard, 0x8F);
  EXPECT_EQ(s.enhanced, 0x87);
  EXPECT_EQ(s.border, 0x33);
  EXPECT_EQ(s.background, 0x44);
  EXPECT_EQ(s.unselected, 0x87);  // missing: the enhanced colour of this string

  s = parse_colour_setting(",,,,", prev);  // five empty slots: nothing changes
  EXPECT_EQ(s, prev);
  s = parse_colour_setting(",R/W", prev);  // standard kept, unselected follows enhanced
  EXPECT_EQ(s.standard, 0x11);
  EXPECT_EQ(s.enhanced, 0x74);
  EXPECT_EQ(s.unselected, 0x74);

  // An empty string resets to the defaults whatever came before, while the empty slots above keep
  // the old values.
  EXPECT_EQ(parse_colour_setting("", prev), ColourSlots{});
  const ColourSlots d = parse_colour_setting("", prev);
  EXPECT_EQ(d.standard, 0x07);
  EXPECT_EQ(d.enhanced, 0x70);
  EXPECT_EQ(d.unselected, 0x70);
  EXPECT_EQ(d.border, 0);
  EXPECT_EQ(d.background, 0);
}

TEST_F(ColourTest, SetColorReturnsThePreviousSettingAndRoundTrips) {
  EXPECT_EQ(SETCOLOR(ui, "GR+*/RB,N/BG,N+,,W+/N"), "W/N,N/W,N/N,N/N,N/W");
  const ColourSlots now = ui.colour;
  const std::string text = SETCOLOR(ui);
  // N+ was laid over the border's N/N, so it reads back with its background, and the skipped slot
  // reads N/N.
  EXPECT_EQ(text, "GR+*/RB,N/BG,N+/N,N/N,W+/N");
  // Reset first, so that the round trip cannot pass on values left in place.
  SETCOLOR(ui, "");
  SETCOLOR(ui, text);
  EXPECT_EQ(ui.colour, now);
}

TEST_F(ColourTest, SchemesColourStringsFromVariables) {
  COLOR_N(ui);
  PUSHCOLOR(ui);
  // Three decimal digits each for standard 0x17 = 23, enhanced 0x30 = 48 and unselected 0x0B = 11.
  EXPECT_EQ(ui.stacks.colors[0], "023048011");

  // A variable-backed scheme reads its variable at each call.
  vars.set("MMDNCLR", Value("W/R,N/W,N,,N/W"));
  COLOR_N(ui);
  EXPECT_EQ(STANDARD(ui), 0x47);
  vars.set("MMDNCLR", Value(5.0));  // not character: the default string
  COLOR_N(ui);
  EXPECT_EQ(STANDARD(ui), 0x17);

  COLOR_E(ui);
  EXPECT_EQ(STANDARD(ui), 0x8E);  // blinking bright yellow on black

  struct Want {
    void (*scheme)(Ui&);
    uint8_t standard, enhanced, unselected;
  };
  const Want colour[] = {
      {COLOR_N, 0x17, 0x30, 0x0B},  {COLOR_NS, 0x17, 0x30, 0x0F}, {COLOR_B, 0x07, 0x0E, 0x0B},
      {COLOR_M, 0x57, 0x0E, 0x0B},  {COLOR_M1, 0x5E, 0x3E, 0x0B}, {COLOR_E, 0x8E, 0x0E, 0x0B},
      {COLOR_E1, 0xDE, 0x0E, 0x0B}, {COLOR_E2, 0x9E, 0x30, 0x0B}, {COLOR_S, 0x47, 0x0E, 0x0B},
  };
  for (const Want& w : colour) {
    // Each scheme starts from the defaults, so slots it leaves out cannot carry over from the
    // scheme before it.
    SETCOLOR(ui, "");
    w.scheme(ui);
    EXPECT_EQ(STANDARD(ui), w.standard);
    EXPECT_EQ(ENHANCED(ui), w.enhanced);
    EXPECT_EQ(UNSELECTED(ui), w.unselected);
  }
}

TEST_F(ColourTest, MonochromeStringsWithMmdmonoOrWithoutColour) {
  struct Want {
    void (*scheme)(Ui&);
    uint8_t standard, enhanced, unselected;
  };
  // From the defaults (W/N, N/W, N/W): two-slot strings keep the rest and
  // give unselected the enhanced colour.
  const Want mono[] = {
      {COLOR_N, 0x07, 0x78, 0x70},  {COLOR_NS, 0x07, 0x70, 0x0F}, {COLOR_B, 0x07, 0x70, 0x70},
      {COLOR_M, 0x70, 0x0F, 0x07},  {COLOR_M1, 0x0F, 0x0F, 0x0F}, {COLOR_E, 0x8F, 0x87, 0x87},
      {COLOR_E1, 0x8F, 0x87, 0x87}, {COLOR_E2, 0x8F, 0x87, 0x87}, {COLOR_S, 0x0F, 0x0F, 0x07},
  };
  vars.set("MMDMONO", Value("Y"));
  vars.set("MMDNCLR", Value("W/R,N/W,N,,N/W"));  // ignored in mono
  for (const Want& w : mono) {
    SETCOLOR(ui, "");
    w.scheme(ui);
    EXPECT_EQ(STANDARD(ui), w.standard);
    EXPECT_EQ(ENHANCED(ui), w.enhanced);
    EXPECT_EQ(UNSELECTED(ui), w.unselected);
  }
  vars.set("MMDMONO", Value("N"));
  // MMDMONO is N here, so the adapter alone decides: MDA gives the mono string, VGA the colour
  // one.
  con.video().adapter = Adapter::MDA;
  SETCOLOR(ui, "");
  COLOR_S(ui);
  EXPECT_EQ(STANDARD(ui), 0x0F);
  con.video().adapter = Adapter::VGA;
  COLOR_S(ui);
  EXPECT_EQ(STANDARD(ui), 0x47);
}

TEST_F(ColourTest, PushDullPopDullRestoresByteForByte) {
  fill_pattern();
  const auto before = cells();
  PUSHDULL(ui);
  // The level counts from 1 for an empty stack, and the coordinates are two digits each: 0, 0, 24,
  // 79.
  EXPECT_EQ(ui.stacks.dull_level, 2);
  EXPECT_EQ(ui.stacks.dull_coords[0], "00002479");
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(cell(r, c).attr, kDullClr);
      ASSERT_EQ(cell(r, c).ch, before[static_cast<size_t>(r * 80 + c)].ch);
    }
  EXPECT_EQ(POPDULL(ui), 1);
  EXPECT_EQ(cells(), before) << diff_cells(cells(), before);

  // A region, nested.
  PUSHDULL(ui, 3, 4, 12, 60);
  EXPECT_EQ(ui.stacks.dull_coords[0], "03041260");
  EXPECT_EQ(cell(3, 3), before[3 * 80 + 3]);
  EXPECT_EQ(cell(12, 60).attr, kDullClr);
  const auto dimmed = cells();
  // This patch lies within the dimmed region, so its save holds dimmed cells and the pop must
  // bring back those, not the original colours.
  PUSHDULL(ui, 10, 10, 11, 11);
  EXPECT_EQ(POPDULL(ui), 2);
  EXPECT_EQ(cells(), dimmed);
  EXPECT_EQ(POPDULL(ui), 1);
  EXPECT_EQ(cells(), before);

  // At level 1 a further pop restores the bottom entry again.
  SCROLL(ui);
  EXPECT_EQ(POPDULL(ui), 1);
  EXPECT_EQ(cell(3, 4), before[3 * 80 + 4]);
  // Row 0 lies outside the saved 3,4-12,60, so it keeps the blank that SCROLL left.
  EXPECT_EQ(cell(0, 0), (Cell{' ', 0x07}));
}

TEST_F(ColourTest, PushDullWithOneToThreeArgumentsDoesNothing) {
  fill_pattern();
  const auto before = cells();
  PUSHDULL(ui, 5);
  PUSHDULL(ui, 5, 10);
  PUSHDULL(ui, 5, 10, 7);
  PUSHDULL(ui, std::nullopt, 10, 7, 9);
  EXPECT_EQ(ui.stacks.dull_level, 1);
  EXPECT_EQ(cells(), before);
  // Nothing ever saved: POPDULL restores nothing and answers 1.
  EXPECT_EQ(POPDULL(ui), 1);
  EXPECT_EQ(cells(), before);
}

TEST_F(ColourTest, PushDullClampedRegionAndDeepStacks) {
  fill_pattern();
  const auto before = cells();
  PUSHDULL(ui, 20, 70, 130, 190);  // beyond two digits: stored clamped
  // Row 130 becomes 24 and column 190 becomes 79, which keeps the string at eight characters.
  EXPECT_EQ(ui.stacks.dull_coords[0], "20702479");
  EXPECT_EQ(cell(24, 79).attr, kDullClr);
  POPDULL(ui);
  EXPECT_EQ(cells(), before);

  // Deeper than the 25 entries: pairs still match.
  for (int i = 0; i < 30; ++i) PUSHDULL(ui, i % 25, 0, i % 25, 5);
  // Pushes 25 to 29 dim rows 0 to 4 a second time, so those rows come back right only if the
  // entries pop in reverse order.
  for (int i = 0; i < 30; ++i) POPDULL(ui);
  EXPECT_EQ(ui.stacks.dull_level, 1);
  EXPECT_EQ(cells(), before);
}

TEST_F(ColourTest, LineDull) {
  fill_pattern();
  const auto before = cells();
  // Without a width LINEDULL leaves the screen alone; 3 from column 10 covers columns 10 to 12.
  LINEDULL(ui);
  LINEDULL(ui, 4, 10);
  EXPECT_EQ(cells(), before);
  LINEDULL(ui, 4, 10, 3);
  EXPECT_EQ(cell(4, 9), before[4 * 80 + 9]);
  EXPECT_EQ(cell(4, 10), (Cell{before[4 * 80 + 10].ch, kDullOptClr}));
  EXPECT_EQ(cell(4, 12).attr, kDullOptClr);
  EXPECT_EQ(cell(4, 13), before[4 * 80 + 13]);
}

TEST_F(ColourTest, PushColorPopColor) {
  // POPCOLOR answers the level left, 1 when the last entry goes, and 0 when nothing was there to
  // pop; POPDULL answers 1 in both cases.
  EXPECT_EQ(POPCOLOR(ui), 0);  // empty: nothing changes
  EXPECT_EQ(ui.colour, ColourSlots{});

  SETCOLOR(ui, "W/B,N/BG,R/W,G/G,BG+/N");
  PUSHCOLOR(ui);
  COLOR_E(ui);
  PUSHCOLOR(ui);
  EXPECT_EQ(ui.stacks.colors[1], "142014011");
  SETCOLOR(ui, "");
  EXPECT_EQ(POPCOLOR(ui), 2);
  EXPECT_EQ(STANDARD(ui), 0x8E);
  EXPECT_EQ(POPCOLOR(ui), 1);
  EXPECT_EQ(STANDARD(ui), 0x17);
  EXPECT_EQ(ENHANCED(ui), 0x30);
  EXPECT_EQ(UNSELECTED(ui), 0x0B);
  EXPECT_EQ(ui.colour.border, 0x00);  // not kept by the stack: the "" reset stays
  EXPECT_EQ(POPCOLOR(ui), 0);

  // One argument sets the standard colour alone, so the enhanced 0x30 popped above stays.
  EXPECT_TRUE(SET_CLR(ui, 0x1E));
  EXPECT_EQ(STANDARD(ui), 0x1E);
  EXPECT_EQ(ENHANCED(ui), 0x30);
  SET_CLR(ui, 0x2E, 0x3E, 0x4E);
  EXPECT_EQ(UNSELECTED(ui), 0x4E);
}

TEST_F(ColourTest, PaletteStack) {
  EXPECT_EQ(POPPAL(ui), 0);
  EXPECT_EQ(PUSHPAL(ui), 2);
  // Sixteen registers of three digits, 48 characters; the values are the palette before the
  // changes below, so register 15 comes back as 63.
  EXPECT_EQ(ui.stacks.palettes[0], "000001002003004005020007056057058059060061062063");
  PALETTE(ui, 0, 9);
  PALETTE(ui, 15, 1);
  EXPECT_EQ(POPPAL(ui), 1);
  EXPECT_EQ(PALETTE(ui, 0), 0);
  EXPECT_EQ(PALETTE(ui, 15), 63);
  EXPECT_TRUE(ui.stacks.palettes[0].empty());

  con.video().adapter = Adapter::CGA;  // no palette: -01 stored, written back to no effect
  PUSHPAL(ui);
  // A register of -1 takes three characters as -01, so the entry keeps its 48.
  EXPECT_EQ(ui.stacks.palettes[0].substr(0, 6), "-01-01");
  EXPECT_EQ(ui.stacks.palettes[0].size(), 48u);
  EXPECT_EQ(POPPAL(ui), 1);
}

TEST_F(ColourTest, PushAllPopAll) {
  fill_pattern();
  const auto before = cells();
  COLOR_N(ui);
  EXPECT_TRUE(PUSHALL(ui));
  // Colour, palette and blink all change between push and pop, so each has to be restored on its
  // own.
  COLOR_E(ui);
  PALETTE(ui, 1, 40);
  BLINKBIT(ui, true);
  EXPECT_TRUE(POPALL(ui));
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(STANDARD(ui), 0x17);
  EXPECT_EQ(PALETTE(ui, 1), 1);
  EXPECT_FALSE(con.video().blink);
  EXPECT_EQ(ui.stacks.dull_level, 1);
  EXPECT_EQ(ui.stacks.color_level, 1);
  EXPECT_EQ(ui.stacks.palette_level, 1);
}

}  // namespace
}  // namespace kx::ui::testing
