#pragma once
// Pieces shared by the practice information form (first run) and the
// personalization update: the six practice fields, their rules, and the
// one-character Y/N answer field. Internal to the shell.
#include <string>
#include <string_view>

#include "app/app.h"

namespace kx::shell {

// Places the six practice fields on the form layer, in editing order, at
// the positions of the practice form: MMDPNAME 9,31; MMDPADD1 10,31;
// MMDPADD2 11,31; MMDPCITY 12,31; MMDPST 13,31; MMDPZIP 13,51, each variable
// first brought to its declared width (32, 32, 32, 20, 12, 10). The name
// and the ZIP code cannot be left while blank (the form's message says
// so); the ZIP code is upper case.
void get_practice_fields(App& app);

// True when neither the practice name nor the ZIP code is blank.
bool practice_complete(const App& app);

// After "Y" with the practice incomplete: the stale answer at answer_row,
// answer_col blanked and the form's message saying which field is empty.
void explain_incomplete(App& app, int answer_row, int answer_col);

// Edits a one-character answer field (picture "Y": only Y or N) at row, col
// starting with `start`, through the form editor under procedure name
// `proc` (the F1 help key is proc + "MYN"). Returns the answer; the key
// that ended the read is the kit's last key.
std::string ask_yes_no(App& app, int row, int col, const std::string& start, std::string_view proc);

}  // namespace kx::shell
