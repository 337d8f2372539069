#pragma once
// The light-bar menu: the one loop every menu of the system runs over its
// own option texts, positions, schemes and hot-key letters.
//
// The caller draws the menu (frame and option texts, in the normal scheme)
// and then calls LIGHTBAR, which runs exactly these steps:
//   1. OLDCHOICE := 0, NEWCHOICE := start, KEY := 0; cursor hidden.
//   2. loop:
//      a. NEWCHOICE != OLDCHOICE: select the highlight scheme, draw option
//         NEWCHOICE, select the normal scheme; OLDCHOICE := NEWCHOICE.
//      b. KEY is Enter, or the upper-cased character of KEY is one of
//         OPTKEYS: leave.
//      c. KEY := next key, polling the keyboard (no hot keys).
//      d. Esc: on_escape absent or returning true: leave; false: go on
//         (the menu then waits for the next key, scheme as on_escape left
//         it).
//      e. Down/Right: OLDCHOICE+1, wrapping to 1; Up/Left: OLDCHOICE-1,
//         wrapping to NUMOPTS; a letter of OPTKEYS (either case): its
//         position. Other keys: nothing.
//      f. NEWCHOICE != OLDCHOICE: draw option OLDCHOICE in the current
//         scheme (un-highlight).
//   3. cursor shown; returns KEY and NEWCHOICE.
// "Draw option n" writes its text with "say" at its row and column in the
// current standard colour, or calls its own draw procedure when it has one
// (for options drawn as a block, such as a two-row entry).
#include <functional>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace kx::ui {

struct LightBarOption {
  int row = 0;
  int col = 0;
  std::string text;               // the full-width line, padded with blanks
  std::function<void(Ui&)> draw;  // optional: draws the option in the current colours
};

struct LightBar {
  std::vector<LightBarOption> options;  // NUMOPTS = options.size()
  std::string optkeys;                  // OPTKEYS: n-th letter chooses option n
  int start = 1;                        // the starting NEWCHOICE (1-based)
  std::function<void(Ui&)> highlight;   // e.g. COLOR_M
  std::function<void(Ui&)> normal;      // e.g. COLOR_N
  std::function<bool(Ui&)> on_escape;   // optional: true leaves the menu
};

struct LightBarResult {
  int key = 0;        // KEY: 27 when left with Esc
  int newchoice = 0;  // NEWCHOICE: the option highlighted at the end
};

LightBarResult LIGHTBAR(Ui& ui, const LightBar& bar);

}  // namespace kx::ui
