#pragma once
// Whether an index file has to be built before its table is opened with it.
// Indexes are derived from their table, so one that cannot be used is built
// again rather than stopping the program at every start.
#include <string>

namespace kx {
struct App;
}

namespace kx::data {

// True when the index `ntx` (DOS name with drive and extension) of table
// `dbf` (DOS name without extension) is missing, still carries the progress
// term of a build that did not finish, or is refused by the table engine as
// corrupted when the table is opened with it (a torn tree, or a key count
// that disagrees with the table). A table that cannot be opened at all, or
// is held by another station, is left to the normal open and its messages.
// Uses the current work area, which it leaves empty.
bool index_needs_rebuild(App& app, const std::string& dbf, const std::string& ntx);

}  // namespace kx::data
