#pragma once
// The procedures the application calls for its full-text index. Each calls
// one entry point of fulltext/cfts.h on app.fts and turns any failure into
// CFTS_ERR, which shows "Proc <wrapper> line <location>, <description>" on
// row 0 and ends the program (throws kx::ProgramEnd with a non-zero status).
// So a caller never sees an engine error.
//
// File names are host paths (map a DOS name with app.dos first). Handles are
// the numbers the engine hands out; the application keeps its one in
// ICD_HNDL. The buffer size the application passes is 20 (KB).
#include <cstdint>
#include <functional>
#include <string>

namespace kx {
struct App;
}

namespace kx::cfts {

// Builds the index of the table in the current work area of app.db: creates
// `file` (16-byte entries, folding on, filter mode 1), adds DESC with
// trailing blanks removed for every record in natural order, deleted records
// included (so entry n belongs to record n), closes it and reopens it shared
// when NETWORKED is true, exclusively otherwise. The table's record position,
// controlling order and deleted-records setting are as before afterwards.
// -> the handle of the reopened index (kGivenUp when its open wait was given
// up: the index is complete all the same). Fails at location 212 (create) or 240
// (add), or in CFTS_CLOSE / CFTS_OPEN.
int CFTS_INDEX(App& app, const std::string& file, int buffer_kb);

// What CFTS_OPEN (and CFTS_INDEX through it) returns when the user gave up
// its wait with Esc: no handle. CFTS_CLOSE of it closes nothing.
inline constexpr int kGivenUp = -1000;

// Mode 1 when NETWORKED is false; when true, 1 if exclusive, 2 if not.
// While another station holds the header lock longer than a moment it waits
// in the open box ("Unable to open ICD9.IA at this time."), retrying every
// two seconds; kGivenUp on Esc there.
int CFTS_OPEN(App& app, const std::string& file, int buffer_kb, bool exclusive);
int CFTS_CLOSE(App& app, int handle);                                          // -> 0
int CFTS_ADD(App& app, int handle, const std::function<std::string()>& text);  // -> 0
int CFTS_REPL(App& app, int handle, const std::function<std::string()>& text,
              int32_t record);                         // -> 0
int CFTS_DEL(App& app, int handle, int32_t record);    // -> 0; already deleted is fine
int CFTS_UNDEL(App& app, int handle, int32_t record);  // -> 0; not deleted is fine
bool CFTS_IFDEL(App& app, int handle, int32_t record);
int32_t CFTS_RECN(App& app, int handle);  // an empty index is a failure (code 0)
// How a search is set up: Signature (CFTSSET, every entry whose signature
// holds the query's) or ByText, for a caller that verifies each candidate as
// text (type 4): the entries the index's text summary rules out are passed
// over (Engine::set_text).
enum class SetUp { Signature, ByText };
int CFTS_SET(App& app, int handle, const std::string& query,
             SetUp how = SetUp::Signature);  // -> 0
int32_t CFTS_NEXT(App& app, int handle);     // record number, 0 at the end
int CFTS_VERI(App& app, int handle, const std::string& source, const std::string& target,
              int type);  // -> 1 or 0

// Shows "Proc " + proc + " line " + location + ", " + description(code) at
// row 0, column 0 in the current colours (rest of the row untouched),
// appends that line to F_ERROR.LOG (followed by the index file's name when
// `file` is given) and ends the program: throws kx::ProgramEnd{1, that line}.
[[noreturn]] void CFTS_ERR(App& app, const std::string& proc, int location, int code,
                           const std::string& file = {});

// The line CFTS_ERR shows.
std::string cfts_error_line(const std::string& proc, int location, int code);

}  // namespace kx::cfts
