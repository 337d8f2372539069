#pragma once
// ICD92200, option L of the UTILITIES menu: loads ICD-9-CM distribution files
// (*.ASC on drive A or B) into ICD9.DBF on the data drive, one file after
// another and one diskette after another, then rebuilds ICD9.NTX (through
// OPEN_ICD9, with the progress bar) and ICD9.IA (CFTS_INDEX), storing the
// new full-text handle in ICD_HNDL.
//
// Row rules: maintenance/asc_rows.h. Each file goes through the work table
// TEMP1.DBF (one field DATA C 67) on the data drive, made through TEMP.DBF in
// the current directory; both are erased afterwards. Records are appended at
// the end of ICD9.DBF in file order; nothing already stored is touched.
//
// Returns in every case except a failed reopen of the code table after the
// load, which ends the program (ProgramEnd, after OPEN_ICD9 showed its
// message). Esc at the drive prompt leaves at once; when files were already
// loaded in this run, the indexes are rebuilt first so that they never stay
// stale.
//
// Safety: a typed file name is a plain DOS name on the source drive; one
// that tries to leave the drive's directory ("..", "/", "\", a drive letter)
// is "** INPUT FILE NOT FOUND ? **". A load interrupted by a failing write
// keeps every record appended before it, and ICD9.DBF stays a readable
// table (its header count always matches the records on disk).
#include "app/app.h"

namespace kx::maint {

void ICD92200(App& app);

}  // namespace kx::maint
