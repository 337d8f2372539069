#pragma once
// The code table kept to one station for a whole maintenance run (the
// utilities, a command-line load or rebuild): the load closes and reopens
// ICD9.DBF between its files and for the final rebuild, and no other
// station may get in between. While kept, every other station's open of
// the table, shared or exclusive, is refused and waits in the open-refused
// box naming this station; this station's own opens go on as usual.
namespace kx {
struct App;
}

namespace kx::data {

// Opens the code table exclusively (OPEN_ICD9, waiting in its box while
// another station has it) and keeps it. True when kept, with the table
// open in area 15 and its full-text index under ICD_HNDL; false when the
// user gave up with Esc (nothing kept).
bool keep_code_table(App& app);

// Lets the kept table go (nothing when none is kept). Its open in area 15,
// if any, stays as it is.
void release_code_table(App& app);

}  // namespace kx::data
