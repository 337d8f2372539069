#pragma once
// The progress display of index builds and the removal of its term from a
// finished index file.
//
// BAR_NTX is written as the last term of a key expression ("CODE+R_NO+
// bar_ntx()"); the table engine calls it once before the first record and
// then once per record. Each call adds nothing to the key ("") and moves the
// bar (data/progress_bar.h): the first call of a build pushes the colour
// stack, shows deleted records and draws the box; the call for the last
// record (current record number = record count; for an empty table the
// only call) writes "100 %", pops the colour stack and hides deleted
// records again. The display state lives in the function registered with
// app.db, from the first call of a build to its completion.
#include <optional>
#include <string>

namespace kx {
struct App;
}

namespace kx::data {

// The key expression with the progress term, as the builds use it.
std::string with_bar_ntx(const std::string& key_expr);  // key + "+bar_ntx()"

// Registers BAR_NTX as a key-expression function of app.db (idempotent;
// OPENFILE and the index builders call it, so an index whose stored key
// still carries the term keeps working).
void register_bar_ntx(App& app);

// One call of BAR_NTX as the engine makes it, with the optional arguments
// (row, column, length). Returns "".
std::string BAR_NTX(App& app, std::optional<int> row = {}, std::optional<int> col = {},
                    std::optional<int> length = {});
// True while a display is in progress (__BARCNTR exists).
bool bar_ntx_active(App& app);

// KEYREMOVE(path): closes the indexes of the current work area, then
// removes the "+BAR_NTX(...)" term from the key text stored at offset 22
// of the index file `dos_name` (the bytes from its "+" up to and including
// the first ")" become 0, within the 255 bytes from offset 22). True when
// removed; false when the file cannot be opened for reading and writing or
// holds no such term (the file is then unchanged).
bool KEYREMOVE(App& app, const std::string& dos_name);

// True when the index file `dos_name` exists and its stored key text still
// carries the "+BAR_NTX(" term: a build whose KEYREMOVE never happened (the
// program ended in between, or the write failed). Such a file is not
// finished: other programs reading the index cannot evaluate the term, and
// every key update would draw the progress display, so the openers rebuild
// it like a missing one.
bool carries_bar_ntx(App& app, const std::string& dos_name);
// The same test of a stored key text already read (up to its NUL).
bool key_carries_bar_ntx(const std::string& stored_key);

}  // namespace kx::data
