#pragma once
// Whether an index file has to be built before its table is opened with it.
// Indexes are derived from their table, so one that cannot be used is built
// again rather than stopping the program at every start.
#include <cstdint>
#include <optional>
#include <string>

namespace kx {
struct App;
}

namespace kx::data {

// True when the index `ntx` (DOS name with drive and extension) of table
// `dbf` (DOS name without extension) is missing, or still carries the
// progress term of a build that did not finish; and, with `check_open`,
// when the table engine refuses it as corrupted as the table is opened
// exclusively with it (a torn tree, a key count that disagrees with the
// table, a change cut short). The check opens the table exclusively for a
// moment, so callers ask for it only when they open the table exclusively
// themselves: on a shared open it would turn other stations' opens away.
// A table that cannot be opened at all, or is held by another station, is
// left to the normal open and its messages. Uses the current work area,
// which it leaves empty.
bool index_needs_rebuild(App& app, const std::string& dbf, const std::string& ntx, bool check_open);

// What an exclusive open finds of the full-text index `ia` (host path) of
// the table open in the current work area.
struct FullTextCheck {
  // It exists but cannot serve the table: a header no index can have, a
  // file shorter than its entries, or an entry count that differs from the
  // table's record count (every record has its entry, deleted ones
  // included). It is to be built again.
  bool rebuild = false;
  // >= 0: it passed, and this exclusive handle (with the buffer asked for)
  // is the one that checked it, open for use; -1 otherwise.
  int handle = -1;
};
// Checked only on an exclusive open (`exclusive`); a missing index, one
// held by another station or unreadable for another reason, is left to the
// normal open and its messages (nothing open, no rebuild).
FullTextCheck check_full_text(App& app, const std::string& ia, bool exclusive, int buffer_kb);

// The permission bits an index of the code table (host path) that is about
// to be erased and built again has, so that the new one comes back with
// them instead of the mode this user's umask gives a new file; nullopt
// when there is none (no such file, or modes unknown).
std::optional<uint32_t> rebuilt_index_mode(App& app, const std::string& index);

// Gives the rebuilt index, once complete, the bits rebuilt_index_mode gave
// (nothing for nullopt). One this user may not change (another user's
// file) stays as it was made: the index works either way.
void give_rebuilt_index_mode(App& app, const std::string& index, std::optional<uint32_t> mode);

}  // namespace kx::data
