#pragma once
// The form editor: fields placed in order (GET), then edited together
// (READ), or discarded unread (CLEAR_GETS: they stay on the screen as
// display-only fields).
//
// READ edits the pending fields in the order placed. The field being
// edited is shown in the enhanced colour, the others in the unselected
// colour. Keys while a field is edited:
//   printable   typed into the field through its picture (refused
//               characters are ignored); insert or overwrite mode. Past the
//               end: with confirm on the cursor stays in the field; with
//               confirm off the field is left as with Enter.
//   Left/Right  one edit position; Home/End: first position / after the
//               last non-blank; Backspace: deletes left of the cursor;
//               Del: deletes at the cursor; Ins: toggles insert mode.
//   Enter       next field; after the last field the read ends.
//   Down / Up   next / previous field; stays on the last / first field.
//   PgUp, PgDn  the read ends.
//   Esc         (escape switch on) the read ends at once; the field being
//               edited keeps the value it had when it was entered.
//   F1          help hook (FormState::help) with (proc, 0, field name);
//               the key is consumed, the field unchanged.
//   hot keys    the bound procedure runs; editing then resumes.
// Leaving a field stores its text in the variable (only when edited), then
// checks its validity condition; while false the field cannot be left (Esc
// still ends the read). Numeric fields clear when the first character is
// typed; date fields refuse invalid dates as a false condition would.
// After the read no fields are pending and Ui::last_key is the key that
// ended it (Enter, Esc, PgUp, PgDn, or the typed character that left the
// last field with confirm off).
#include <functional>
#include <string>
#include <string_view>

#include "ui/field.h"
#include "ui/ui.h"

namespace kx::ui {

// Places a field at row, col and shows it in the unselected colour.
void GET(Ui& ui, int row, int col, FieldRef ref, GetOptions opts = {});
void GET(Ui& ui, int row, int col, FieldRef ref, std::string picture,
         std::function<bool()> valid = {});

// Edits the pending fields (see above); `proc` is the procedure name handed
// to the help hook. Returns Ui::last_key. No pending fields: returns at
// once with last_key unchanged.
int READ(Ui& ui, std::string_view proc = {});

// Discards the pending fields (they stay displayed).
void CLEAR_GETS(Ui& ui);

// The form's message place: a short line saying what is wrong, centred on
// FormState::message_row in the error scheme (COLOR_E) without changing the
// current colours. A read shows a field's invalid_message there while its
// validity condition holds the cursor, and takes the message away (the row
// as it was before) when a field is left or the read ends; a caller may
// show one between reads (it goes with the next field left).
void form_message(Ui& ui, std::string_view text);
void clear_form_message(Ui& ui);

// Switches of the form layer.
void set_confirm(Ui& ui, bool on);
void set_escape(Ui& ui, bool on);
void set_help(Ui& ui,
              std::function<void(const std::string& proc, int line, const std::string& var)> help);

}  // namespace kx::ui
