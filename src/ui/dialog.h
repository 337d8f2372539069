#pragma once
// Dialogue pieces: the Yes/No box, the error box, text centring, and three
// small numeric and string utilities. Dialogues return no status: they
// leave the last key in Ui::last_key; Esc means cancel.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "ui/ui.h"

namespace kx::ui {

// The Yes/No box. Selects COLOR_S (and leaves it selected); box colour b =
// STANDARD(), button highlight ROLOC(b). The text is centred in 22 when
// shorter, cut to MAXCOL()-9 when longer; box width w = length + 6. Row:
// the row argument when given, else (MAXROW()+1)/2-2; column: the column
// argument when given, else (MAXCOL()+1-w)/2. With M_DATA(22) = 1 the
// region rows r-1..r+7, columns c-1..c+w+1 is saved first and restored
// exactly on the answer. Keys (WAITKEY: hot keys run): Y/N either case
// answer Yes/No, Esc answers No, Enter/PgUp/PgDn answer the selection,
// Up/Left/Home select Yes, Right/Down/End select No, others are ignored.
// `colour` is accepted and not used. True for Yes.
// "Exit System" on 80x25: box rows 10-16, cols 26-54; text at 11,30; Yes
// button 13-15 x 30-36, No 13-15 x 44-50; shadow column 25 rows 11-17 and
// row 17 cols 25-53; saved rows 9-17 x cols 25-55.
bool M_QUERY(Ui& ui, std::string_view text, std::optional<std::string_view> colour = {},
             std::optional<int> row = {}, std::optional<int> col = {});

// The error box: PUSHDULL() and PUSHCOLOR(), cursor hidden; COLOR_E; BOX
// rows 11-13, columns 37-len/2 to 42+len/2 with SINGLEB, shadow 1 in
// attribute 8; the text centred on row 12 (CENTERMSG). Waits for any key
// (no hot keys), shows the cursor again when it was shown, POPDULL(),
// POPCOLOR(). Returns the key (27 for Esc: the caller decides).
int DISP_ERROR(Ui& ui, std::string_view text);

// Writes text with "say" (current standard colour, cursor moves) at:
//   (text)                    row 12, column (80-len)/2
//   (row, text)               row,    column (80-len)/2
//   (row, width, text)        row,    column (width-len)/2
//   (row, left, right, text)  row,    column left+((right-left)-len)/2
// Returns the column before its fraction is dropped for writing. Cells
// left of column 0 are not written.
double CENTERMSG(Ui& ui, std::string_view text);
double CENTERMSG(Ui& ui, int row, std::string_view text);
double CENTERMSG(Ui& ui, int row, int width, std::string_view text);
double CENTERMSG(Ui& ui, int row, int left, int right, std::string_view text);
// The same with the arguments as values (last one the text); any other
// number of arguments, or wrong types, writes nothing and returns -1.
double CENTERMSG(Ui& ui, std::span<const Value> args);

// The number in `length` characters with `decimals` decimals (rounded
// half away from zero), left-padded with zeros; a minus sign moves to the
// front: STRZERO(-5, 4) = "-005", STRZERO(3.5, 6, 2) = "003.50". A number
// too wide for the length gives `length` asterisks.
std::string STRZERO(double number, int length, int decimals = 0);
// The number right-aligned in `length` characters with `decimals`
// decimals, blank-padded; too wide: asterisks.
std::string STR(double number, int length = 10, int decimals = 0);
// The length of the number's plain text form without leading blanks
// (integers as digits, others in their shortest exact decimal form):
// LENNUM(123) = 3, LENNUM(-4.5) = 4.
int LENNUM(double number);
// Remainder with the sign of the base; base 0 returns the number.
// MOD(-7, 3) = 2, MOD(7, -3) = -2, MOD(7, 0) = 7.
double MOD(double number, double base);

}  // namespace kx::ui
