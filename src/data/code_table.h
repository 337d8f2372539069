#pragma once
// The code table: ICD9.DBF (CODE C6, R_NO C1, DESC C67; 75-byte records),
// its code index ICD9.NTX (key CODE+R_NO) and its full-text index ICD9.IA
// (entry n = record n), all on the data drive (MMDDSK). Open in work area
// 15 with ICD9.NTX controlling and ICD9.IA through ICD_HNDL.
//
// Every procedure names itself for the run-time error line and routes
// engine failures to the handlers (ui/error_handlers.h).
#include <string>

namespace kx {
struct App;
}

namespace kx::data {

inline constexpr int kCodeArea = 15;
inline constexpr int kIaBufferKb = 20;
inline constexpr const char* kCodeKey = "CODE+R_NO";

// ICD9_SL1(): selects work area 15 and clears its record filter.
void ICD9_SL1(App& app);

// ICD9_FL1(): creates ICD9.DBF empty (through TEMP.DBF in the current
// directory, erased afterwards), opens it exclusively without index in the
// lowest free area and builds ICD9.NTX (ICD9_FX1). When the open fails the
// procedure stops: TEMP.DBF stays, the earlier area is not reselected.
// On success the table stays open, no index open, and the area that was
// current before is selected again.
void ICD9_FL1(App& app);

// ICD9_FX1(): rebuilds ICD9.NTX over the table in the current area with the
// progress display (key "CODE+R_NO+bar_ntx()"), then KEYREMOVE, so the file
// stores "CODE+R_NO". No index is open in the area afterwards.
void ICD9_FX1(App& app);

// ICD9INIT(): the initial build of the first start ("** BUILDING ICD-9-CM
// FILES **"; when ICD9.DBF exists, "File 'ICD9.DBF' already exists -
// rebuild (Y/N):" with N preset). On Y: ICD9_FL1, and when ICD9TEMP.DBF
// exists in the current directory its live records are appended and
// ICD9.NTX rebuilt. An ICD9.IA left from the old table is erased with it
// (its entries would no longer match the record numbers), so the next
// OPEN_ICD9 builds it afresh. All tables are closed afterwards. The caller
// reads the last key (Esc: the user left, nothing changed).
void ICD9INIT(App& app);

// OPEN_ICD9(exclusive): opens the code table in area 15 with ICD9.NTX
// (rebuilt first when missing, from an exclusive open without index) and
// its full-text index (built when missing, else opened), storing the
// full-text handle in ICD_HNDL. False when a table open, or the wait for
// the full-text index's header lock, was given up (the area closed then).
bool OPEN_ICD9(App& app, bool exclusive = true);

}  // namespace kx::data
