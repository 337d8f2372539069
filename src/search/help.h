#pragma once
// HELP: the field help shown by F1 during field entry anywhere in the
// system. The box, its four lines and its place come from the procedure
// running the entry and the name of the field's variable (help_texts.h);
// "PRESS ANY KEY TO CONTINUE" on its bottom line; any key closes it (the key
// is consumed) and the entry continues with the field unchanged. The screen
// and the colour setting are restored; the cursor is left on.
#include <string>

namespace kx {
struct App;
}

namespace kx::search {

// call_prg: the procedure running the entry ("ICD91000"); line_num: the
// source line (not used); input_var: the active field's variable ("MKEY2").
// Returns at once when call_prg is "HELP".
void HELP(App& app, const std::string& call_prg, int line_num, const std::string& input_var);

// Binds F1 of the form editor to HELP for every entry of this App (the shell
// calls it once at start-up; ICD91000 calls it too, which is harmless).
void install_help(App& app);

}  // namespace kx::search
