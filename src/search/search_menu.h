#pragma once
// ICD91000, the search menu: the SEARCH ON box with its light bar
// ((D)escription, (C)ode), the key entry (code: one 6-character field;
// description: three 9-character fields; upper case forced; F1 shows the
// field's help), then the search and browse screen ICD91100; asked again
// when that returns. Esc at the choice or in the key entry returns to the
// caller (the MASTER MENU).
//
// Requires: the code table open in work area 15 with its code index in
// control and its full-text index open under ICD_HNDL (OPEN_ICD9).
// The screen it found is restored before each pass; on return the screen
// shows the menu's last state (the caller redraws its own).
namespace kx {
struct App;
}

namespace kx::search {

void ICD91000(App& app);

}  // namespace kx::search
