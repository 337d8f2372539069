#pragma once
// What a full check of an index found sound, so that a later open of the
// same unchanged files need not walk the tree again:
//   - within one engine, the close-and-reopen of a check before an open,
//     or the look at the stamp before one (VerifiedIndexes, by index path,
//     used once, while both files are exactly as then);
//   - across runs, a stamp file beside the index (ICD9.NTX: ICD9.NTV)
//     naming both files as they were when the check passed. Any write to
//     either file moves its change time, so a stamp that still matches
//     means neither file was touched since. The stamp is only a shortcut:
//     a missing, unreadable or stale one means a full check, and deleting
//     it is always safe.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/fs/file_system.h"

namespace kx::xbase {

// The file as it was when checked (size, header version, root, free list)
// and its table's record count. Any change to the file moves its version.
struct VerifiedIndex {
  uint64_t size = 0;
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t free_page = 0;
  uint64_t records = 0;
  bool operator==(const VerifiedIndex&) const = default;
};

// Both files of a checked index, as the stamp file keeps them, and the key
// text the index stores (its header's, up to the NUL).
struct IndexStamp {
  VerifiedIndex index;
  FileStamp ntx;
  FileStamp dbf;
  std::string key;
  bool operator==(const IndexStamp&) const = default;
};

// By index path: both files as a passing check (or a stamp standing for
// one) saw them.
using VerifiedIndexes = std::map<std::string, IndexStamp>;

// The stamp file of an index: its name with the extension .NTV.
std::string stamp_path(const std::string& ntx_path);

// True when the stamp file of `ntx_path` names exactly `now`.
bool stamp_matches(FileSystem& fs, const std::string& ntx_path, const IndexStamp& now);

// Writes the stamp of a passing check. Kept only when both files were last
// changed strictly before the stamp file was written: a file changed within
// the same tick of the file system's clock could change again without its
// times moving, so such a stamp is removed again. Failures are ignored (the
// next open checks in full).
void keep_stamp(FileSystem& fs, const std::string& ntx_path, const IndexStamp& checked);

// The stamp of `ntx_path` when its file names the index and its table
// `dbf_path` exactly as their file stamps are now, found without opening
// either: an exclusive open of the two would pass its check without a walk
// (the open holds the headers it reads against this stamp again). The
// header fields, the record count and the key text are the stamp's own,
// which files unchanged since it was written still hold; with `stored_key`,
// that key text is given there when the stamp matches.
// `dbf_now` and `ntx_now`, where given, are the files' stamps as a look by
// name just found them (each is asked for where not given): the stamp file
// vouches for files in the state it names whenever it is read, so the look
// may come first.
std::optional<IndexStamp> stamp_current(FileSystem& fs, const std::string& dbf_path,
                                        const std::string& ntx_path,
                                        std::optional<std::string>* stored_key = nullptr,
                                        const std::optional<FileStamp>& dbf_now = std::nullopt,
                                        const std::optional<FileStamp>& ntx_now = std::nullopt);

// Removes the stamp file of `ntx_path`, if any.
void drop_stamp(FileSystem& fs, const std::string& ntx_path);

}  // namespace kx::xbase
