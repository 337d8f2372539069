#pragma once
// The code table kept to one station for a whole maintenance run (the
// utilities, a command-line load or rebuild): the load closes and reopens
// ICD9.DBF between its files and for the final rebuild, and no other
// station may get in between. While kept, every other station's open of
// the table, shared or exclusive, is refused and waits in the open-refused
// box naming this station; this station's own opens go on as usual.
#include <string>

namespace kx {
struct App;
}

namespace kx::data {

// Opens the code table exclusively (OPEN_ICD9, waiting in its box while
// another station has it) and keeps it. True when kept, with the table
// open in area 15 and its full-text index under ICD_HNDL; false when the
// user gave up with Esc (nothing kept), or when this user may only read
// ICD9.DBF: neither the keep nor an exclusive open can be had then, so a
// maintenance run could not keep the other stations out. That refusal is
// logged in F_ERROR.LOG and shown in the error box ("ICD9.DBF: cannot be
// written (this user may only read it); no utilities"), or, with
// `refused`, given there instead of shown. The table is closed then.
bool keep_code_table(App& app, std::string* refused = nullptr);

// Lets the kept table go (nothing when none is kept). Its open in area 15,
// if any, stays as it is.
void release_code_table(App& app);

}  // namespace kx::data
