#pragma once
// The conversion at the heart of the load: one distribution file into
// ICD9.DBF through the work table TEMP1.DBF, with the two status lines of
// the load screen.
#include <cstdint>
#include <string>

#include "app/app.h"

namespace kx::maint {

// Converts the file `source` (a DOS name on the source drive, "A:NAME.ASC",
// known to exist): all tables closed; TEMP1.DBF (DATA C 67) made anew on the
// data drive through TEMP.DBF; "** READING DISKETTE FILE **" on row 20; every
// line of the file appended to TEMP1.DBF; ICD9.DBF created empty when it is
// missing; "** BUILDING ICD-9 FILE **"; every row of TEMP1.DBF converted
// (maintenance/asc_rows.h) and its record appended to ICD9.DBF; all tables
// closed and TEMP1.DBF erased. Indexes are not maintained: ICD9.NTX and
// ICD9.IA are erased before the first append (the caller rebuilds them).
//
// TEMP1.DBF is read, and ICD9.DBF appended to, a batch of rows at a time
// (one read, one write and one count update per batch).
//
// Returns the number of records appended. A failure of the table engine
// goes to the run-time error handlers (the program ends); every batch
// appended before it stays in ICD9.DBF, complete, and no part of the batch
// being written is left after them. A symbolic link under the name
// TEMP1.DBF is refused (refuse_linked_work_table): nothing is loaded and -1
// is returned; the work table is opened without following a link.
long convert_distribution_file(App& app, const std::string& source);

// Rows per batch (tests use small batches to fail between them); 0 restores
// the normal size.
void set_copy_batch_for_test(uint32_t rows);

}  // namespace kx::maint
