#pragma once
// The general text-mode layer's output: "say" with pictures, clearing,
// frames, whole-screen save and restore, and value formatting. Unlike the
// primitives of ui/screen.h, "say" moves the cursor.
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "ui/ui.h"

namespace kx::ui {

// Writes text at row, col in the standard colour and leaves the cursor
// after it (on the last column when it reaches the edge). Cells outside the
// screen are not written (no wrap).
void say(Ui& ui, int row, int col, std::string_view text);
// A value with an optional picture (see TRANSFORM).
void say(Ui& ui, int row, int col, const Value& value, std::string_view picture);

// A value as text through a picture:
//  - character: "@!" or "!" positions upper-case; other template
//    characters pass the character through, literals are shown.
//  - numeric: a template of "9"/"#" digit positions with "," and "."
//    right-aligns the number ("999,999,999": 1234567 -> "  1,234,567";
//    commas left of the first digit become blanks; a minus sign goes before
//    the first digit). A number that does not fit shows every digit
//    position as "*" (separators kept): never a wrong figure. No template:
//    right-aligned in 10 characters (wider when needed), integers as
//    digits, other numbers in their shortest exact decimal form.
//  - date: "@D" or none: the current date format; a blank date is blanks.
//  - logical: "Y" template gives Y/N, otherwise T/F.
std::string TRANSFORM(const Ui& ui, const Value& value, std::string_view picture);

// Date text in the current format (blanks for a blank date), and back
// (two-digit years 00-49 are 20xx, 50-99 are 19xx); blank or invalid text
// gives a blank date, `ok` false for invalid non-blank text.
std::string DTOC(const Ui& ui, Date d);
Date CTOD(const Ui& ui, std::string_view text, bool* ok = nullptr);
// Sets the date format (see FormState::date_format).
void set_date_format(Ui& ui, std::string format);

// Blanks the screen in the standard colour, cursor to 0,0, and discards
// pending form fields.
void clear_screen(Ui& ui);
// Blanks the rectangle in the standard colour (cursor to top, left).
void clear_rect(Ui& ui, int top, int left, int bottom, int right);
// Frames the rectangle's border with single or double lines in the
// standard colour; the interior is untouched.
void frame_single(Ui& ui, int top, int left, int bottom, int right);
void frame_double(Ui& ui, int top, int left, int bottom, int right);
// Frames with a frame string (top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left); a ninth character fills the
// interior. Standard colour. Does not change BOX's current frame.
void box_frame(Ui& ui, int top, int left, int bottom, int right, std::string_view frame);

// The whole screen as 4000 bytes (80 x 25 cells, character then attribute)
// and back; a shorter string restores the cells it holds.
std::string save_screen(Ui& ui);
void restore_screen(Ui& ui, std::string_view saved);

}  // namespace kx::ui
