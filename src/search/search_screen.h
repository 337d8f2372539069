#pragma once
// ICD91100, the search and browse screen. Positions the code table at the
// first code that satisfies the search keys and lists the table from there
// in code order, 16 codes to a page, with the selected code's description
// above the list. Keys: PgDn, PgUp, the arrows, N (next match, description
// mode), T (transfer to the practice table, when CHGTABLE.DBF is on the data
// drive), Esc (back to the caller).
//
// newchoice: 1 description search, 2 code search; forced to 2 when mkey is
// blank. mkey: the code (6) or key 1 (9); mkey2, mkey3: keys 2 and 3 (9
// each, description mode only). All arrive upper case, blank-padded; the
// search trims trailing blanks from them in place (the caller discards them).
//
// Requires: work area 15 holds the code table with its code index in control
// and ICD_HNDL the handle of its open full-text index. Leaves soft seek on.
// Does not restore the caller's screen. Esc while "** SEARCHING **" is shown
// returns at once without showing a list.
#include <string>

namespace kx {
struct App;
}

namespace kx::search {

void ICD91100(App& app, int& newchoice, std::string& mkey, std::string& mkey2, std::string& mkey3);

}  // namespace kx::search
