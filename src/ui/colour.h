#pragma once
// Colour setting strings, the nine colour schemes and the screen, colour and
// palette stacks.
//
// A colour setting has up to five comma-separated slots: standard,
// enhanced, border, background, unselected. A slot is a foreground, "/" and
// a background, each written with N (black), B, G, R and their combinations
// in any order (BG/GB cyan, RB/BR magenta, GR/RG brown, W white) or a
// number 0..15; "+" anywhere in the slot sets the intensity bit (8), "*"
// the blink bit (128). A slot without "/" sets only the foreground (the
// slot's background and blink bit are kept). Unknown characters are
// ignored. An empty slot keeps its previous value; a string of fewer than
// five slots keeps the missing border and background and gives unselected
// the (resulting) enhanced colour; the empty string restores the defaults
// (W/N, N/W, N, N, N/W).
#include <optional>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace kx::ui {

// --- colour settings ----------------------------------------------------

// The colour slots that `setting` makes of `previous`.
ColourSlots parse_colour_setting(std::string_view setting, const ColourSlots& previous);
// One slot ("GR+*/N") applied to the previous attribute of that slot.
uint8_t parse_colour_slot(std::string_view slot, uint8_t previous);
// The canonical text of the five slots, e.g. "W/N,N/W,N/N,N/N,N/W" (bright
// "+" and blink "*" after the foreground); parses back to the same slots.
std::string format_colour_setting(const ColourSlots& slots);

// Returns the current setting; with an argument then replaces it.
std::string SETCOLOR(Ui& ui, std::optional<std::string_view> setting = {});

// --- schemes ------------------------------------------------------------
// Each selects its colours (and redraws nothing). With MMDMONO = "Y" or on
// a display without colour the monochrome string is used; otherwise the
// colour string, which for the variable-backed schemes is that variable's
// current text (its default when undefined or not character).
struct Scheme {
  const char* name;    // "COLOR_N"
  const char* var;     // "MMDNCLR", or nullptr for the fixed schemes
  const char* colour;  // default / fixed colour string
  const char* mono;    // monochrome string
};
extern const Scheme kColorN, kColorNS, kColorB, kColorM, kColorM1, kColorE, kColorE1, kColorE2,
    kColorS;
// The setting a scheme would select now.
std::string scheme_setting(const Ui& ui, const Scheme& scheme);
void select_scheme(Ui& ui, const Scheme& scheme);

void COLOR_N(Ui& ui);   // normal screens, menus, forms
void COLOR_NS(Ui& ui);  // variant of normal
void COLOR_B(Ui& ui);   // plain white on black
void COLOR_M(Ui& ui);   // highlighted menu line
void COLOR_M1(Ui& ui);  // message panel of the search screen
void COLOR_E(Ui& ui);   // error and warning boxes (blinking)
void COLOR_E1(Ui& ui);  // status messages on the search screen
void COLOR_E2(Ui& ui);  // status messages on the loading screen
void COLOR_S(Ui& ui);   // special boxes: title, date, disk space, Yes/No

// --- screen stack -------------------------------------------------------

// No arguments: the whole screen. Four: that rectangle. Any other number of
// given arguments: nothing at all. Saves the region (SAVESCREEN) and its
// coordinates ("TTLLBBRR", two digits each) at DULL_LEVEL, increments the
// level, then paints the region with DULLCLR keeping the characters.
void PUSHDULL(Ui& ui, std::optional<int> top = {}, std::optional<int> left = {},
              std::optional<int> bottom = {}, std::optional<int> right = {});
// Restores entry DULL_LEVEL - 1 (entry 1 when the level is 1) exactly and
// makes it the level; the entry stays stored, so at level 1 a further pop
// restores the bottom entry again. Nothing ever saved: restores nothing.
// Returns the new level.
int POPDULL(Ui& ui);
// Paints `length` cells of `row` from `col` with DULLOPTCLR (characters
// kept). With no arguments (any absent): nothing.
void LINEDULL(Ui& ui, std::optional<int> row = {}, std::optional<int> col = {},
              std::optional<int> length = {});

// --- colour stack -------------------------------------------------------

// Pushes STRZERO(standard,3)+STRZERO(enhanced,3)+STRZERO(unselected,3).
void PUSHCOLOR(Ui& ui);
// Empty stack: 0, nothing changed. Otherwise restores the three attributes
// (SET_CLR) and returns the new level. Border and background are not kept.
int POPCOLOR(Ui& ui);
// Sets as many of standard, enhanced, unselected as given; true.
bool SET_CLR(Ui& ui, int standard, std::optional<int> enhanced = {},
             std::optional<int> unselected = {});

// --- palette stack ------------------------------------------------------

// Pushes the 16 registers PALETTE(0..15) as 48 digits ("-01" for -1) and
// returns the new level.
int PUSHPAL(Ui& ui);
// Empty: 0. Otherwise writes the 16 saved values back with PALETTE(i, v),
// clears the entry and returns the new level.
int POPPAL(Ui& ui);

// PUSHDULL() of the whole screen, PUSHCOLOR(), PUSHPAL(); true.
bool PUSHALL(Ui& ui);
// BLINKBIT(false), POPCOLOR(), POPDULL(), POPPAL(); true.
bool POPALL(Ui& ui);

}  // namespace kx::ui
