#pragma once
// The practice code table of the companion product: CHGTABLE.DBF on the
// data drive with CHGTABLE.NTX (CHG_TABLE+CHG_CODE, controlling) and
// CHGTABL2.NTX (CHG_TABLE+UPPER(CHG_DESC)), open in work area 9. This
// system relies on CHG_TABLE C2, CHG_CODE C8, CHG_DESC C>=32 and LUPDATE D;
// other fields are the companion's and are carried untouched.
#include <string>

namespace kx {
struct App;
}

namespace kx::data {

inline constexpr int kPracticeArea = 9;
inline constexpr const char* kPracticeKey1 = "CHG_TABLE+CHG_CODE";
inline constexpr const char* kPracticeKey2 = "CHG_TABLE+UPPER(CHG_DESC)";

// ORS_FX09(drive): rebuilds both index files of the table open in the
// current area (erasing them first), each with the progress display and
// then KEYREMOVE, with deleted records shown during the builds and hidden
// afterwards. No index is open in the area afterwards.
void ORS_FX09(App& app, const std::string& drive);

// ORS_SL09(): selects area 9, clears its filter, makes index 1 controlling.
void ORS_SL09(App& app);

// Whether the practice table can be used for transfers: a file of a kind
// this system does not read, a damaged one, one without the fields above
// or one that cannot be written is not. Then the error box names the file
// and why (a key closes it), F_ERROR.LOG keeps the line, and the caller
// leaves the transfer unavailable instead of ending the program. True when
// usable, or when it cannot be told now (held by another station: the
// open waits for it as usual).
bool practice_table_usable(App& app);

// Why the practice table cannot be used for transfers ("CHGTABLE.DBF: " and
// the cause), shown and logged nowhere; "" when usable or when it cannot be
// told now (missing, or held by another station).
std::string practice_table_problem(App& app);

// OPEN_ALL(exclusive): opens CHGTABLE in area 9 with both indexes, first
// rebuilding them (from an exclusive open without index) when either file
// is missing. False when an open was given up.
bool OPEN_ALL(App& app, bool exclusive = true);

}  // namespace kx::data
