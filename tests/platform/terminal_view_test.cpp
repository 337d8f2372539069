// The pure parts of the terminal view: how an attribute looks in each
// colour mode, the EGA palette, colour pairs, the too-small window.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <gtest/gtest.h>
#include <ncursesw/curses.h>

#include <set>

#include "platform/console/keys.h"
#include "platform/console/terminal_look.h"

namespace kx::term {
namespace {

const std::array<uint8_t, 16> kIdentity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(TerminalLook, AttributeBitsInEachMode) {
  struct Case {
    uint8_t attr;
    bool blink;
    ColourMode mode;
    CellLook look;
  } cases[] = {
      {0x1F, true, ColourMode::Sixteen, {15, 1, false, false, false, false}},
      {0x8E, true, ColourMode::Sixteen, {14, 0, false, true, false, false}},  // bit 7 blinks
      {0x8E,
       false,
       ColourMode::Sixteen,
       {14, 8, false, false, false, false}},  // or brightens the background
      {0xF0, false, ColourMode::Sixteen, {0, 15, false, false, false, false}},
      {0x1F, true, ColourMode::Eight, {7, 1, true, false, false, false}},   // bright = bold
      {0x8E, false, ColourMode::Eight, {6, 0, true, false, false, false}},  // no bright background
      {0x70,
       true,
       ColourMode::Mono,
       {7, 0, false, false, true, false}},  // light background = reverse
      {0x0F, true, ColourMode::Mono, {7, 0, true, false, false, false}},
      {0x87, true, ColourMode::Mono, {7, 0, false, true, false, false}},
      {0x00,
       true,
       ColourMode::Mono,
       {7, 0, false, false, false, true}},  // black on black shows nothing
      {0x01,
       true,
       ColourMode::Mono,
       {7, 0, false, false, false, false, true}},  // the monochrome underline
      {0x09, true, ColourMode::Mono, {7, 0, true, false, false, false, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cell_look(c.attr, c.blink, c.mode, kIdentity), c.look) << std::hex << int(c.attr);
  }
}

TEST(TerminalLook, PaletteRegistersPickTheNearestPcColour) {
  const std::array<uint8_t, 16> standard = {0,  1,  2,  3,  4,  5,  20, 7,
                                            56, 57, 58, 59, 60, 61, 62, 63};
  EXPECT_EQ(colour_map(standard), kIdentity);
  EXPECT_EQ(ega_to_pc_colour(6), 6);  // the CGA's dark yellow is nearest brown
  EXPECT_EQ(ega_to_pc_colour(0), 0);
  EXPECT_EQ(ega_to_pc_colour(63), 15);
  EXPECT_EQ(ega_to_pc_colour(60), 12);
  EXPECT_EQ(ega_to_pc_colour(36),
            4);  // 100100, no PC colour: nearest is red (2,0,0), not light red (3,1,1)
  // Register 1 set to black: blue text on black disappears as on the PC.
  auto dimmed = standard;
  dimmed[1] = 0;
  CellLook look = cell_look(0x01, true, ColourMode::Sixteen, colour_map(dimmed));
  EXPECT_EQ(look.fg, 0);
}

TEST(TerminalLook, ColourPairsAreDistinctAndFit) {
  for (int n : {8, 16}) {
    for (bool plus_one : {true, false}) {
      std::set<int> seen;
      for (int bg = 0; bg < n; ++bg) {
        for (int fg = 0; fg < n; ++fg) {
          int p = pair_number(fg, bg, n, plus_one);
          EXPECT_TRUE(seen.insert(p).second);
          EXPECT_GE(p, plus_one ? 1 : 0);
          EXPECT_LT(p, n * n + (plus_one ? 1 : 0));
        }
      }
    }
  }
  EXPECT_EQ(pair_number(15, 1, 16, true), 1 + 16 + 15);
  EXPECT_EQ(pair_number(7, 0, 8, false), 0);  // the terminal's own white on black
  EXPECT_EQ(curses_colour(1), COLOR_BLUE);
  EXPECT_EQ(curses_colour(6), COLOR_YELLOW);  // brown
  EXPECT_EQ(curses_colour(12), COLOR_RED + 8);
}

TEST(TerminalLook, TooSmallWindowSaysTheSizeAndHowToLeave) {
  const std::string m = too_small_message(80, 24);
  EXPECT_NE(m.find("80x25"), std::string::npos) << m;
  EXPECT_NE(m.find("80x24"), std::string::npos) << m;
  EXPECT_NE(m.find("Esc"), std::string::npos) << m;
  for (int k : {27, 3, int('q'), int('Q')}) EXPECT_TRUE(leaves_small_terminal(k)) << k;
  for (int k : {13, int('x'), 5, 0}) EXPECT_FALSE(leaves_small_terminal(k)) << k;
  EXPECT_EQ(too_small_ending(70, 20), "the terminal is 70x20; KORVALEX needs at least 80x25");
}

}  // namespace
}  // namespace kx::term
