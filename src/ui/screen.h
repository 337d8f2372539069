#pragma once
// Screen and keyboard primitives. They write the cell buffer directly
// (never through the cursor, never allocating per cell) and none of them
// reports an error: coordinates are clamped or clipped to the screen, bad
// slots and registers answer -999 or -1.
//
// Optional arguments are std::optional so that "absent" stays different
// from any value where the behaviour depends on the number of arguments.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace kx::ui {

// Frame strings (code page 437), order: top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left [, fill].
inline const std::string kSingleFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline const std::string kDoubleFrame = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
// SINGLEB: the single-line frame with a blank fill.
inline const std::string kSingleB = kSingleFrame + " ";
// The M_FRAME start value: double horizontal, single vertical lines.
inline const std::string kMFrameStart = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3";

// --- rectangles ---------------------------------------------------------

// Copies the rectangle row by row, two bytes per cell (character, then
// attribute). Each coordinate is clamped to 0..MAXROW() / 0..MAXCOL();
// bottom < top or right < left (after clamping), or memory short, gives "". The result has
// exactly (bottom-top+1)*(right-left+1)*2 bytes. Without arguments: the
// whole screen (4000 bytes).
std::string SAVESCREEN(Ui& ui);
std::string SAVESCREEN(Ui& ui, int top, int left, int bottom, int right);
// The same into `out`, reusing its capacity (the screen stack uses this).
void save_screen_into(Ui& ui, int top, int left, int bottom, int right, std::string& out);

// Writes a SAVESCREEN string of the same rectangle back, clamped the same
// way; a reversed rectangle writes nothing; a string shorter than the
// rectangle restores only the whole cells it holds. The one-argument form
// writes the string to the whole screen.
void RESTSCREEN(Ui& ui, std::string_view saved);
void RESTSCREEN(Ui& ui, int top, int left, int bottom, int right, std::string_view saved);

// lines == 0: clears the rectangle to `fill` (blank) in `attr` (the current
// attribute when negative or absent). lines > 0 scrolls the contents up,
// lines < 0 down, by that many rows, the rows left behind cleared likewise.
// Without arguments: clears the whole screen in the current attribute.
void SCROLL(Ui& ui);
void SCROLL(Ui& ui, int top, int left, int bottom, int right, int lines,
            std::optional<int> attr = {}, std::optional<uint8_t> fill = {});

// Sets the attribute of every cell of the clamped rectangle (negative: the
// current one); with `ch` every cell also takes that character.
void SETATTR(Ui& ui, int top, int left, int bottom, int right, int attr,
             std::optional<uint8_t> ch = {});

// The attribute byte of one cell; -1 outside the screen.
int GETATTR(Ui& ui, int row, int col);

// Writes text at row, col in `attr` (current when negative or absent),
// without moving the cursor. With `count` exactly count cells are written
// (the text padded with blanks in the same attribute, or cut); count <= 0
// counts as absent. Output continues on the next row past the right edge
// and stops at the last cell of the screen. A start outside the screen
// writes nothing.
void PRINT(Ui& ui, int row, int col, std::string_view text, std::optional<int> attr = {},
           std::optional<int> count = {});

// Draws a frame over top..bottom, left..right:
//  - frame given and not empty: its first up to 8 characters replace the
//    current frame (Ui::box_frame, kept for later calls); 9 or more
//    characters: the ninth fills the interior; 8 or fewer (or ""): the
//    interior is left untouched. Frame absent: the current frame with a
//    blank fill.
//  - bottom above top is raised to top; right left of left moved to left.
//  - attr absent or negative: the current attribute.
//  - shadow only when both shadow and shadow_attr are given: the low byte
//    of shadow is a keypad direction (1 lower-left, 2 below, 3 lower-right,
//    4 left, 6 right, 7 upper-left, 8 above, 9 upper-right); the shadow is
//    the box moved one cell that way, minus the box. Bit 256 set: shadow
//    cells become blanks in shadow_attr; clear: only their attribute
//    changes. Position 1: column left-1 from top+1 to bottom+1 and row
//    bottom+1 from left-1 to right-1.
// Cells outside the screen are skipped.
void BOX(Ui& ui, int top, int left, int bottom, int right,
         std::optional<std::string_view> frame = {}, std::optional<int> attr = {},
         std::optional<int> shadow = {}, std::optional<int> shadow_attr = {});

// --- text and attributes ------------------------------------------------

// `width` characters (default 80) of `fill` with text centred:
// (width-len)/2 fill characters before it; a longer text keeps its middle
// width characters, dropping (len-width)/2 from the left. width <= 0: "".
std::string STRCENTER(std::string_view text, std::optional<int> width = {}, char fill = ' ');

// Background and foreground swapped, blink and intensity dropped.
int ROLOC(int attr);

// With an argument sets that colour slot from an attribute byte (low byte
// taken); always returns the slot's attribute. The standard colour stays
// the current drawing colour.
int STANDARD(Ui& ui, std::optional<int> attr = {});
int ENHANCED(Ui& ui, std::optional<int> attr = {});
int UNSELECTED(Ui& ui, std::optional<int> attr = {});

// --- switches, cursor, palette ------------------------------------------

// Switch n of 19; 6 is the cursor switch (true when the cursor is shown).
// n outside 1..19: false.
bool STATUS(Ui& ui, int n);
// Sets switch n (1..19; 6 shows/hides the cursor). Other n: nothing.
void set_status(Ui& ui, int n, bool on);
// True when deleted records are hidden (asks Ui::deleted_query).
bool ISDELETE(Ui& ui);
// Cursor shape in scan lines: 12,13 underline; 1,13 block.
void SETCURSOR(Ui& ui, int top, int bottom);
// The cursor switch: shows or hides the cursor.
void show_cursor(Ui& ui, bool on);
// false: attribute bit 7 is a bright background; true: it blinks.
void BLINKBIT(Ui& ui, bool blink);
// EGA/VGA and registers 0..15 only: with value writes the register (low
// 6 bits) and remembers it; returns the remembered value. Otherwise -1 and
// nothing written.
int PALETTE(Ui& ui, int reg, std::optional<int> value = {});
int MAXROW(const Ui& ui);
int MAXCOL(const Ui& ui);
// Slots 1..31: with value stores it (slots 1..30 keep 16 bits, 31 keeps 32);
// returns the slot's value. Any other slot: -999.
int M_DATA(Ui& ui, int slot, std::optional<int> value = {});
// With frame: its first up to 8 characters replace the buffer's first
// characters. Returns the 8-character frame.
std::string M_FRAME(Ui& ui, std::optional<std::string_view> frame = {});
// True on a colour display (any adapter but the monochrome one).
bool ISCOLOR(const Ui& ui);

// --- keyboard -----------------------------------------------------------
// Every read shows the screen first (Console::present) and records the key
// in Ui::last_key.

// Absent: one poll (0 when no key waits); 0: waits for a key; n > 0: waits
// up to n timer ticks (0 on timeout). A hot key read here runs its
// procedure, then the wait goes on (the poll returns 0 after it); the
// timeout counts from the call.
int WAITKEY(Ui& ui, std::optional<double> ticks = {});
// The general layer's key poll (0 when none) and key wait: no hot keys.
int poll_key(Ui& ui);
int wait_key(Ui& ui);
// The last key read through the kit (after a read: the key that ended it).
int last_key(const Ui& ui);
void discard_typeahead(Ui& ui);
// Binds a key to a procedure (replacing any binding); an empty function
// removes the binding.
void set_hot_key(Ui& ui, int key, std::function<void()> proc);
// Runs the hot key bound to `key` when there is one and none is running;
// true when it ran. For readers of the kit (WAITKEY, the form editor).
bool run_hot_key(Ui& ui, int key);

}  // namespace kx::ui
