#pragma once
// ICD92300, option D of the UTILITIES menu: the CODE DELETIONS menu, and
// ICD92310, the pack that rewrites the code table in code order without its
// deleted records, with its progress display BAR_PACK.
//
// Precondition (both): the code table is open exclusively in work area 15
// with ICD9.NTX as controlling index (the UTILITIES menu runs under
// OPEN_ICD9(true)).
//
// ICD92300 performs at most one action per call:
//   D  the whole table: ICD9.NTX and ICD9.IA erased, ICD9.DBF replaced in
//      one step by an empty table (ICD9_FL1), both indexes built anew over
//      it, so that no search meets entries of records that no longer
//      exist; a failure leaves the old table or the empty one, never none;
//   1  codes "001" .. "389.99"    2  codes "390" .. "799.99"
//   3  codes "800" .. "999.99"
//   4  codes "V01" to the end, and codes whose first four characters lie in
//      "E800" .. "E999" (E000-E030 stay);
//   R  no deletion, the table rewritten in code order.
// Ranges are deleted record by record under RECLOCK (mark, commit, unlock);
// then ICD92310 packs and both indexes are rebuilt (ICD9.NTX through
// OPEN_ICD9, ICD9.IA through CFTS_INDEX into ICD_HNDL). "N" or Esc at
// "Continue (Y/N):" changes nothing. A failed reopen ends the program.
#include "app/app.h"

namespace kx::maint {

void ICD92300(App& app);

// Pack: copies the live records of the current work area in index order to
// TEMPPACK.DBF on the data drive (every record visited, BAR_PACK deciding),
// closes the area, replaces ICD9.DBF by the copy (N_FCOPY: the target is
// either the old table or the complete copy, never a part) and erases
// TEMPPACK.DBF only after a successful copy; then reopens ICD9.DBF
// exclusively without index in the current area. A failing reopen shows
// "File Maintenance Error 001" (DISP_ERROR) and ends the program.
// Postcondition: ICD9.NTX and ICD9.IA are stale; the caller rebuilds them.
void ICD92310(App& app);

}  // namespace kx::maint
