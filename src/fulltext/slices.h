#pragma once
// The bit-sliced copy of an index: a side file beside NAME.IA, named
// .NAME.IA.kxslices, written by every full build of the index. It holds the
// same signatures transposed: one column of bits per signature bit, so a
// search reads only the columns its query sets instead of every record.
//
// It is tied to the index by the index's stamp (device, inode, size,
// modification and change times) and its record count, and serves a search
// only while all of them still match and no handle of this engine has
// written the index since; any writer of this engine removes it. The index
// itself is never changed by it: deleting the side file is always safe (the
// search then scans the index, and the next full build writes it again).
//
// Layout, little-endian: 0 "KXSLICE2" | 8 u32 L | 12 u32 count | 16 u64
// device | 24 u64 inode | 32 u64 size | 40 i64 modification ns | 48 i64
// change ns | 56 u32 words per column (count / 64 rounded up) | 60 u32 0 |
// 64 8L u32, the number of records with each bit set | 64 + 32L the 8L
// columns, each `words` u64: bit r % 64 of word r / 64 of column c is the
// bit of record r + 1 at byte c / 8, mask 1 << c % 8 (so the deleted mark
// is column 7). A search ANDs its columns sparsest first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/file_system.h"

namespace kx::cfts {

inline constexpr uint32_t kSlicesHeaderSize = 64;

// The side file's path for an index path.
std::string slices_path(const std::string& index_path);

// An open side file, checked against the index it was made for.
struct Slices {
  uint32_t record_length = 0;
  uint32_t count = 0;
  uint32_t words = 0;
  FileStamp index_stamp;
  std::unique_ptr<File> file;  // the side file, and its stamp when mapped
  FileStamp stamp;
  std::unique_ptr<FileView> view;  // the whole side file

  // True while the side file is still the one mapped, unchanged.
  bool unchanged() const {
    auto now = file->stamp();
    return now && *now == stamp;
  }

  const uint64_t* columns = nullptr;  // in the view
  const uint8_t* counts = nullptr;    // in the view

  const uint64_t* column(uint32_t c) const { return columns + static_cast<size_t>(c) * words; }
  uint32_t ones(uint32_t c) const {
    const uint8_t* p = counts + 4 * static_cast<size_t>(c);
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
};

// Opens and maps the side file of the index at `index_path` and checks its
// layout; nullptr when there is none, it cannot be mapped, or it is not a
// well-formed side file.
std::unique_ptr<Slices> open_slices(FileSystem& fs, const std::string& index_path);

// Writes the side file of the index at `index_path` (read whole): under a
// work name, then renamed into place. Writes nothing (and removes a side
// file left from before) when the index's records do not fill it exactly
// as its count says, or it changes while read. -> true when written.
bool write_slices(FileSystem& fs, const std::string& index_path);

// Removes the side file of the index, if there is one.
void remove_slices(FileSystem& fs, const std::string& index_path);

}  // namespace kx::cfts
