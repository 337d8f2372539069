#pragma once
// korvalex check [--repair]: every file of the data drive checked on its
// own bytes, one verdict line each:
//   ICD9.DBF      header against the file size, the field layout of the
//                 code table, the end byte after the last record;
//   ICD9.NTX      the tree (cli reads it read-only, taking no lock), one
//                 entry for every record and nothing else, each entry's
//                 key CODE+R_NO of its record, the stored key expression;
//   ICD9.IA       a usable header, as many entries as the table has
//                 records, every entry the fresh signature of its record's
//                 DESC (trailing blanks removed);
//   CHGTABLE.DBF  when present, with CHGTABLE.NTX and CHGTABL2.NTX, the
//                 same checks for the practice table and its two keys;
//   work files    TEMP.DBF and CMSLOAD.ASC of the current directory,
//                 TEMP1.DBF and TEMPPACK.DBF of the data drive, which only
//                 a load or a pack that ended before its end leaves.
// With repair, the data drive is taken exclusively (status 3 naming the
// stations that have a table or a work table open) and whatever failed is
// made again from its table: a table's header is set back to the whole
// records it holds and its end byte rewritten, an index is built again,
// a work file is erased. No record of a table is changed. The files are
// then checked again.
#include <ostream>

#include "cli/station.h"

namespace kx::cli {

// 0 when everything is sound (after the repair, with repair), 1 when not.
int check_command(Station& st, bool repair, std::ostream& out, std::ostream& err);

}  // namespace kx::cli
