#pragma once
// How one PC cell looks on a terminal: the pure part of the terminal view,
// kept apart from ncurses so it can be tested without a terminal.
//
// Colour numbers here are PC colours (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey, +8 bright); curses_colour()
// turns one into the terminal's colour number.
#include <array>
#include <cstdint>
#include <string>

namespace kx::term {

enum class ColourMode {
  Mono,     // NO_COLOR or no colour support: bold, reverse, blink only
  Eight,    // 8 colours: bright foreground as bold, no bright background
  Sixteen,  // 16 colours
};

struct CellLook {
  int fg = 7;  // PC colour (Mono: unused)
  int bg = 0;  // PC colour (Mono: unused)
  bool bold = false;
  bool blink = false;
  bool reverse = false;    // Mono only: a light background
  bool hidden = false;     // Mono only: black on black shows nothing
  bool underline = false;  // Mono only: the monochrome display's underline (blue on black)
  bool operator==(const CellLook&) const = default;
};

// The look of attribute byte `attr`. `blink` is the blink bit (true: bit 7
// blinks; false: bit 7 brightens the background). `colour_of` maps the
// attribute's colour index to the PC colour shown (the EGA palette).
CellLook cell_look(uint8_t attr, bool blink, ColourMode mode,
                   const std::array<uint8_t, 16>& colour_of);

// The PC colour nearest to a 6-bit EGA palette value (rgbRGB): the
// standard palette 0,1,2,3,4,5,20,7,56..63 maps to 0..15.
uint8_t ega_to_pc_colour(uint8_t ega);
// The colour map of a set of palette registers.
std::array<uint8_t, 16> colour_map(const std::array<uint8_t, 16>& palette);

// curses colour number of a PC colour (0-15).
int curses_colour(int pc);

// The colour pair for fg on bg among n colours (8 or 16). With plus_one
// the pair is 1 + bg*n + fg (needs n*n + 1 pairs); otherwise bg*n + fg with
// 0 and 7 swapped, so that pair 0, the terminal's white on black, is used
// for light grey on black (needs n*n pairs).
int pair_number(int fg, int bg, int n, bool plus_one);

// A window smaller than the screen: the message shown in it, which says
// the size needed and that Esc leaves; the keys that leave (Esc, Ctrl-C,
// q); and the line the program ends with when one of them is pressed.
std::string too_small_message(int cols, int rows);
bool leaves_small_terminal(int key);
std::string too_small_ending(int cols, int rows);

}  // namespace kx::term
