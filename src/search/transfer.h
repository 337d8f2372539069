#pragma once
// The transfer of a code from the code table into table "99" (ICD-9-CM
// diagnosis codes) of the practice code table CHGTABLE.DBF (work area 9,
// indexes CHGTABLE.NTX = CHG_TABLE+CHG_CODE in control and CHGTABL2.NTX =
// CHG_TABLE+UPPER(CHG_DESC), both kept current).
#include <cstdint>
#include <string>

namespace kx {
struct App;
}

namespace kx::search {

// The T key of the search screen: shows the "< ORSAMI ICD-9-CM UPDATE >"
// box with the code and the first 32 characters of the record's line,
// asks "Correct (Y/N):" (anything but "Y" opens the description for
// correction, upper case forced; Esc at the question cancels), then writes
// with write_transfer. Restores the screen and selects COLOR_N; leaves work
// area 15 selected. `record`: record number in the code table (area 15).
// Requires that CHGTABLE.DBF exists on the data drive; when area 9 has no
// table open (the file appeared after start-up) the practice table is opened
// there first (OPEN_ALL), and nothing is written if that is given up.
void transfer_code(App& app, uint32_t record);

// The writes of a confirmed transfer, in area 9: the header record of table
// "99" ("ICD-9-CM DIAGNOSTIC CODES") when it is missing, then the code's
// record (added when new, else CHG_DESC replaced), each with LUPDATE =
// today, each committed and unlocked before the next step.
//
// Each step's seek and the append that follows run under a whole-table lock
// (FILELOCK), so two stations transferring the same code at the same moment
// leave one record, and one header. A refused lock waits with the usual box;
// Esc there makes that step write nothing and the transfer goes on with the
// next step. Under the table lock no record lock is taken: the table lock
// covers the record. Leaves work area 15 selected.
void write_transfer(App& app, const std::string& mcode, const std::string& mdesc);

}  // namespace kx::search
