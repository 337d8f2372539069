#pragma once
// ICD9200X, the UTILITIES menu (option 2 of the MASTER MENU).
//
// Precondition: the caller has closed the code table's full-text index and
// reopened the code table exclusively (OPEN_ICD9(true)); every action below
// runs while this station alone holds it. On return the caller closes the
// full-text index and reopens all tables in their normal mode.
//
// Box 6,19 to 16,55 (double frame, junctions on row 8), "UTILITIES" at 7,31,
// options at column 20 on rows 9 (R), 10 (L), 11 (D), 12 (U) and 15 (exit),
// a light bar in COLOR_M over COLOR_N. After each action the screen saved on
// entry is restored and the menu is drawn again with option 1 highlighted.
// Esc, or Enter on the exit line, returns with the screen as last drawn.
#include <functional>

#include "app/app.h"

namespace kx::maint {

// The personalization update of option U. It lives in the shell, which sits
// above this subsystem, so the shell passes it in. An empty function makes
// option U do nothing but redraw the menu.
using PersonalizationUpdate = std::function<void(App&)>;

// The actions of the menu, replaceable for tests of the menu alone. The
// defaults are ICD92100 (re-index), ICD92200 (load) and ICD92300 (deletions).
struct UtilityActions {
  std::function<void(App&)> reindex;
  std::function<void(App&)> load;
  std::function<void(App&)> deletions;
  PersonalizationUpdate personalization;
};

// The menu with the system's own actions and the given personalization update.
void ICD9200X(App& app, const PersonalizationUpdate& personalization);

// The same menu over the given actions (an empty action does nothing).
void run_utilities_menu(App& app, const UtilityActions& actions);

}  // namespace kx::maint
