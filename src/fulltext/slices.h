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
//
// The text summary: field 60 is its number of bits, kSummaryBits, or 0 for
// none. When present it follows the columns: kSummaryBits columns of
// (words + 63) / 64 u64 each, bit b % 64 of word b / 64 of column t set when
// a text of block b (records 64b + 1 .. 64b + 64) has a run of three
// characters whose summary bit is t. It is made from the texts a full build
// of this engine keyed into the index (create, then adds, no replace), so it
// is written only right after such a build, for the very file it closed.
// A search set up by text (Engine::set_text) passes over the blocks it rules
// out; every entry whose text holds the query's text is still a candidate.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fulltext/format.h"
#include "platform/fs/file_system.h"

namespace kx::cfts {

inline constexpr uint32_t kSlicesHeaderSize = 64;
inline constexpr uint32_t kSummaryBits = 2048;

// The summary bit of three adjacent normalised characters: the top 11 bits
// of (a << 16 | b << 8 | c) * 0x9E3779B1 in 32-bit arithmetic.
inline uint32_t summary_bit(uint8_t a, uint8_t b, uint8_t c) {
  const uint32_t x = (uint32_t{a} << 16) | (uint32_t{b} << 8) | c;
  return (x * 0x9E3779B1u) >> 21;
}

// Calls f(bit) for every run of three adjacent characters of `text` (cut at
// its first NUL, normalised under r) that holds no blank: a text that holds
// another (as verify type 4 compares them) has every bit the other has.
template <class F>
void for_each_summary_bit(std::string_view text, const KeyRules& r, F&& f) {
  text = until_nul(text);
  if (text.size() < 3) return;
  const uint8_t* norm = normalise_table(r);
  uint8_t a = norm[static_cast<uint8_t>(text[0])], b = norm[static_cast<uint8_t>(text[1])];
  for (size_t i = 2; i < text.size(); ++i) {
    const uint8_t c = norm[static_cast<uint8_t>(text[i])];
    if (a != 0x20 && b != 0x20 && c != 0x20) f(summary_bit(a, b, c));
    a = b;
    b = c;
  }
}

// The text summary a full build gathers, text by text, in groups of 64
// blocks (4096 texts): one word per summary bit for each group.
class TextSummary {
 public:
  explicit TextSummary(const KeyRules& r) : rules_(r) {}
  void add(std::string_view text);
  uint32_t count() const { return count_; }
  // Word g of summary column t (blocks 64g .. 64g + 63).
  uint64_t word(uint32_t t, size_t g) const { return (*groups_[g])[t]; }
  size_t groups() const { return groups_.size(); }

  // The file the build closed, as it was then.
  FileStamp stamp;
  bool stamped = false;

 private:
  KeyRules rules_;
  uint32_t count_ = 0;
  std::vector<std::unique_ptr<std::array<uint64_t, kSummaryBits>>> groups_;
};

// The side file's path for an index path.
std::string slices_path(const std::string& index_path);

// An open side file, checked against the index it was made for. It is
// read, never mapped: a search reads the words of the columns it needs into
// bounded buffers (SliceWindow), so it holds no more of the file than that.
struct Slices {
  uint32_t record_length = 0;
  uint32_t count = 0;
  uint32_t words = 0;
  FileStamp index_stamp;
  std::unique_ptr<File> file;  // the side file, and its stamp when opened
  FileStamp stamp;

  // True while the side file is still the one opened, unchanged.
  bool unchanged() const {
    auto now = file->stamp();
    return now && *now == stamp;
  }

  std::vector<uint32_t> counts;  // records with each bit set, per column
  uint32_t summary_bits = 0;     // 0: no text summary

  uint32_t summary_words() const { return (words + 63) / 64; }
  // Where summary column t starts in the side file.
  uint64_t summary_offset(uint32_t t) const {
    return kSlicesHeaderSize + uint64_t{32} * record_length +
           uint64_t{8} * record_length * 8 * words + uint64_t{8} * t * summary_words();
  }
  // Where column c starts in the side file.
  uint64_t column_offset(uint32_t c) const {
    return kSlicesHeaderSize + uint64_t{32} * record_length + uint64_t{8} * c * words;
  }
  uint32_t ones(uint32_t c) const { return counts[c]; }

  // Reads words [w, w + n) of column c into out. -> false when the read
  // fails or comes short.
  bool read_column(uint32_t c, uint64_t w, size_t n, uint64_t* out) const;
};

// The candidates of a run of words of a side file at a time
// (records 64w + 1 .. 64w + 64 in word w): the AND of a query's columns,
// within the blocks a mask leaves, without the deleted entries unless they
// are wanted too. Each column
// is read only over the words the columns before it left, so a query's
// sparsest column first keeps the reads short.
class SliceWindow {
 public:
  // 262,144 records a window: 64 kB of buffers.
  static constexpr uint32_t kWords = 4096;

  explicit SliceWindow(uint32_t words = kWords) : size_(words == 0 ? 1 : words) {}
  void clear() { lo_ = hi_ = 0; }
  bool covers(uint64_t w) const { return w >= lo_ && w < hi_; }
  // The candidates of word w; covers(w) must hold.
  uint64_t word(uint64_t w) const { return acc_[w - lo_]; }
  // Works out words [w, w + size) (to the end of the columns) of `cols`,
  // within the blocks `allowed` leaves (bit b % 64 of word b / 64 for word
  // b; null: all), live entries only or deleted ones too. -> false when a
  // read failed (the window is then empty).
  bool load(const Slices& sl, const std::vector<uint32_t>& cols, const uint64_t* allowed,
            uint64_t w, bool live_only);

 private:
  uint32_t size_;
  std::vector<uint64_t> acc_, col_;
  uint64_t lo_ = 0, hi_ = 0;
};

// Opens the side file of the index at `index_path` and checks its layout;
// nullptr when there is none, it cannot be read, or it is not a well-formed
// side file.
std::unique_ptr<Slices> open_slices(FileSystem& fs, const std::string& index_path);

// Writes the side file of the index at `index_path` (read whole): under a
// work name, then renamed into place, with the text summary of `summary`
// when that was gathered for this very file (same device, inode, size,
// modification time and count). Writes nothing (and removes a side file
// left from before) when the index's records do not fill it exactly as its
// count says, or it changes while read. -> true when written.
bool write_slices(FileSystem& fs, const std::string& index_path,
                  const TextSummary* summary = nullptr);

// Removes the side file of the index, if there is one.
void remove_slices(FileSystem& fs, const std::string& index_path);

}  // namespace kx::cfts
