/*
 * Turns an index's records into a side file of bit columns and reads that file back for searches.
 * write_slices reads the index in blocks, transposes it in memory, and writes header, per-column
 * counts, columns and optionally the TextSummary under a work name before renaming. open_slices
 * accepts such a file only when its size equals what its own header fields imply;
 * SliceWindow::load then ANDs columns fetched through Slices::read_column. The layout is expressed
 * three times, in the size helpers here, in write_slices and in the offset methods of Slices, and
 * these must change together. Texts must reach TextSummary::add in record order, since only their
 * position ties them to a block.
 */
#include "fulltext/slices.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "fulltext/format.h"

namespace kx::cfts {

namespace {

constexpr char kMagic[8] = {'K', 'X', 'S', 'L', 'I', 'C', 'E', '2'};
constexpr size_t kReadBlock = size_t{1} << 20;

// Shifting byte by byte gives little-endian header fields and counts whatever the host; the
// columns, by contrast, are written straight from memory.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// One u32 for each of the 8L columns: L = 16 gives 128 columns and 512 bytes.
uint64_t counts_bytes(uint32_t record_length) { return uint64_t{4} * 8 * record_length; }

uint64_t columns_bytes(uint32_t record_length, uint32_t words) {
  return uint64_t{8} * record_length * words * 8;
}

// One bit per column word, packed 64 to a u64: 65 words need 2 u64 per summary bit. Zero summary
// bits give zero bytes, so file_bytes needs no special case.
uint64_t summary_bytes(uint32_t summary_bits, uint32_t words) {
  return uint64_t{8} * summary_bits * ((uint64_t{words} + 63) / 64);
}

uint64_t file_bytes(uint32_t record_length, uint32_t words, uint32_t summary_bits) {
  return kSlicesHeaderSize + counts_bytes(record_length) + columns_bytes(record_length, words) +
         summary_bytes(summary_bits, words);
}

// The summary was gathered for the file whose stamp is `ia`, with `count`
// texts.
bool summary_describes(const TextSummary& s, const FileStamp& ia, uint32_t count) {
  // The group count must match because write_slices emits groups() words per summary column, while
  // readers derive that number from the header: 4097 texts make 65 words and so 2 groups.
  return s.stamped && s.stamp.device == ia.device && s.stamp.inode == ia.inode &&
         s.stamp.size == ia.size && s.stamp.modified_ns == ia.modified_ns && s.count() == count &&
         s.groups() == (uint64_t{count} + 4095) / 4096;
}

}  // namespace

// A text that sets no bit still advances count_, which keeps later texts in their right blocks.
// Text number 4160 (from 0) falls in block 65, which is bit 1 of the second group.
void TextSummary::add(std::string_view text) {
  const uint32_t block = count_ / 64;
  if (count_ % 4096 == 0) {
    groups_.push_back(std::make_unique<std::array<uint64_t, kSummaryBits>>());
    groups_.back()->fill(0);
  }
  std::array<uint64_t, kSummaryBits>& g = *groups_.back();
  const uint64_t bit = uint64_t{1} << (block % 64);
  for_each_summary_bit(text, rules_, [&](uint32_t t) { g[t] |= bit; });
  ++count_;
}

// "data/A.IA" becomes "data/.A.IA.kxslices", so the side file stays in the index's directory.
std::string slices_path(const std::string& index_path) {
  const size_t slash = index_path.find_last_of('/');
  if (slash == std::string::npos) return "." + index_path + ".kxslices";
  return index_path.substr(0, slash + 1) + "." + index_path.substr(slash + 1) + ".kxslices";
}

// The index itself is not looked at here: index_stamp is only carried out of the header, and
// comparing it with the live index is left to the caller.
std::unique_ptr<Slices> open_slices(FileSystem& fs, const std::string& index_path) {
  auto f = fs.open(slices_path(index_path), OpenMode::Read);
  if (!f) return nullptr;
  auto stamp = (*f)->stamp();
  if (!stamp) return nullptr;
  auto size = (*f)->size();
  if (!size || *size < kSlicesHeaderSize || *size != stamp->size) return nullptr;
  uint8_t h[kSlicesHeaderSize];
  auto got = (*f)->read_at(0, h, sizeof h);
  if (!got || *got != sizeof h) return nullptr;
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return nullptr;
  auto s = std::make_unique<Slices>();
  s->record_length = get32(h + 8);
  s->count = get32(h + 12);
  s->index_stamp.device = get64(h + 16);
  s->index_stamp.inode = get64(h + 24);
  s->index_stamp.size = get64(h + 32);
  s->index_stamp.modified_ns = static_cast<int64_t>(get64(h + 40));
  s->index_stamp.changed_ns = static_cast<int64_t>(get64(h + 48));
  s->words = get32(h + 56);
  s->summary_bits = get32(h + 60);
  const uint32_t L = s->record_length;
  // Checked before L is used in any size, which keeps the products below well within 64 bits and
  // the counts buffer at 2048 bytes or less.
  if (L != 16 && L != 32 && L != 64) return nullptr;
  if (s->summary_bits != 0 && s->summary_bits != kSummaryBits) return nullptr;
  if (s->words != (uint64_t{s->count} + 63) / 64) return nullptr;
  // An exact match refuses both truncated files and files with extra bytes, and puts the end of
  // the last column inside the file.
  if (*size != file_bytes(L, s->words, s->summary_bits)) return nullptr;
  if (s->index_stamp.size != kHeaderSize + uint64_t{s->count} * L) return nullptr;
  std::vector<uint8_t> counts(counts_bytes(L));
  got = (*f)->read_at(kSlicesHeaderSize, counts.data(), counts.size());
  if (!got || *got != counts.size()) return nullptr;
  s->counts.resize(8 * L);
  for (uint32_t c = 0; c < 8 * L; ++c) s->counts[c] = get32(&counts[4 * c]);
  s->file = std::move(*f);
  s->stamp = *stamp;
  return s;
}

bool Slices::read_column(uint32_t c, uint64_t w, size_t n, uint64_t* out) const {
  // The columns are in the file's byte order (the host's, little-endian).
  const size_t bytes = n * sizeof(uint64_t);
  auto got = file->read_at(column_offset(c) + 8 * w, out, bytes);
  return got && *got == bytes;
}

bool SliceWindow::load(const Slices& sl, const std::vector<uint32_t>& cols, const uint64_t* allowed,
                       uint64_t w, bool live_only) {
  // Emptied first and set again only after the last read, so an early return leaves covers() false
  // for any word.
  lo_ = hi_ = 0;
  if (w >= sl.words) return true;
  if (acc_.empty()) {
    acc_.resize(size_);
    col_.resize(size_);
  }
  // The last window is cut short: with 5000 words, a size of 4096 and w = 4096, it holds 904
  // words.
  const uint64_t lo = w, hi = std::min<uint64_t>(w + size_, sl.words);
  const size_t n = static_cast<size_t>(hi - lo);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t b = lo + i;
    // One mask bit stands for a whole word of 64 records, so a ruled-out block starts at zero and
    // no later AND can bring it back.
    acc_[i] = allowed && ((allowed[b >> 6] >> (b & 63)) & 1) == 0 ? 0 : ~uint64_t{0};
  }
  // The query's columns, then the deleted marks (column 7) taken out; each
  // read over the words still holding a candidate.
  const size_t steps = cols.size() + (live_only ? 1 : 0);
  for (size_t k = 0; k < steps; ++k) {
    // Trimmed afresh for each column, since the previous AND may have cleared more words at the
    // ends. If only words 2 and 5 are nonzero, words 2 to 5 are read; zero words in between are
    // read too.
    size_t first = 0, last = n;
    while (first < n && acc_[first] == 0) ++first;
    // Nothing is left to narrow. Leaving here also guarantees that the backward scan below meets a
    // nonzero word.
    if (first == n) break;
    while (acc_[last - 1] == 0) --last;
    const bool deleted = k == cols.size();
    if (!sl.read_column(deleted ? 7 : cols[k], lo + first, last - first, col_.data())) return false;
    for (size_t i = first; i < last; ++i) acc_[i] &= deleted ? ~col_[i - first] : col_[i - first];
  }
  lo_ = lo;
  hi_ = hi;
  return true;
}

void remove_slices(FileSystem& fs, const std::string& index_path) {
  const std::string side = slices_path(index_path);
  if (fs.exists(side)) (void)fs.remove(side);
}

// The old side file goes first, so a failure at any later step leaves none rather than a stale
// one. The whole column matrix is held in memory, about as large as the index's records.
bool write_slices(FileSystem& fs, const std::string& index_path, const TextSummary* summary) {
  remove_slices(fs, index_path);
  auto f = fs.open(index_path, OpenMode::Read);
  if (!f) return false;
  File& ia = **f;
  auto before = ia.stamp();
  if (!before) return false;
  HeaderImage image{};
  auto got = ia.read_at(0, image.data(), kHeaderSize);
  if (!got || *got != kHeaderSize) return false;
  const Header h = decode_header(image);
  if (!header_usable(h)) return false;
  const uint32_t L = h.record_length;
  const uint32_t count = h.count;
  if (before->size != kHeaderSize + uint64_t{count} * L) return false;

  // A summary that does not fit is dropped without failing the build; the header then records 0
  // summary bits.
  if (summary && !summary_describes(*summary, *before, count)) summary = nullptr;
  const uint32_t words = static_cast<uint32_t>((uint64_t{count} + 63) / 64);
  const uint32_t columns = 8 * L;
  std::vector<uint64_t> cols;
  std::vector<uint8_t> block;
  try {
    cols.assign(static_cast<size_t>(columns) * words, 0);
    block.resize(kReadBlock);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Whole records only, so none straddles two reads: L = 32 gives 32768 records a block.
  const uint32_t per_block = static_cast<uint32_t>(kReadBlock / L);
  for (uint32_t first = 0; first < count; first += per_block) {
    const uint32_t n = std::min(per_block, count - first);
    auto r = ia.read_at(kHeaderSize + uint64_t{first} * L, block.data(), size_t{n} * L);
    if (!r || *r != size_t{n} * L) return false;
    const uint8_t* rec = block.data();
    for (uint32_t i = 0; i < n; ++i, rec += L) {
      const uint32_t r_index = first + i;
      const uint64_t bit = uint64_t{1} << (r_index & 63);
      // Points at this record's word in column 0; adding c * words reaches the same word of column
      // c. Record 70 (from 0) is bit 6 of word 1.
      uint64_t* word = cols.data() + (r_index >> 6);
      for (uint32_t b = 0; b < L; ++b) {
        // Clearing the lowest set bit each time visits only the set bits: value 5 in byte 2 marks
        // columns 16 and 18.
        for (uint32_t v = rec[b]; v != 0; v &= v - 1) {
          const uint32_t c = 8 * b + static_cast<uint32_t>(__builtin_ctz(v));
          word[static_cast<size_t>(c) * words] |= bit;
        }
      }
    }
  }
  auto after = ia.stamp();
  // The stamp taken before the first read must still hold, or the columns could mix two states of
  // the index.
  if (!after || !(*after == *before)) return false;

  std::vector<uint8_t> head(kSlicesHeaderSize, 0);
  std::memcpy(head.data(), kMagic, sizeof kMagic);
  put32(&head[8], L);
  put32(&head[12], count);
  put64(&head[16], before->device);
  put64(&head[24], before->inode);
  put64(&head[32], before->size);
  put64(&head[40], static_cast<uint64_t>(before->modified_ns));
  put64(&head[48], static_cast<uint64_t>(before->changed_ns));
  put32(&head[56], words);
  put32(&head[60], summary ? kSummaryBits : 0);
  std::vector<uint8_t> counts(counts_bytes(L), 0);
  for (uint32_t c = 0; c < columns; ++c) {
    uint32_t ones = 0;
    for (uint32_t w = 0; w < words; ++w)
      ones += static_cast<uint32_t>(std::popcount(cols[static_cast<size_t>(c) * words + w]));
    put32(&counts[4 * c], ones);
  }

  const std::string side = slices_path(index_path);
  const std::string work = side + ".kxtmp";
  auto out = fs.open(work, OpenMode::Create);
  if (!out) return false;
  bool ok = (*out)->write_at(0, head.data(), head.size()) &&
            (*out)->write_at(kSlicesHeaderSize, counts.data(), counts.size());
  // The columns in the file's byte order (the host's, little-endian).
  static_assert(sizeof(uint64_t) == 8);
  // An index without records has no column data, leaving just the header and zero counts.
  if (ok && !cols.empty())
    ok = static_cast<bool>((*out)->write_at(kSlicesHeaderSize + counts.size(), cols.data(),
                                            cols.size() * sizeof(uint64_t)));
  if (ok && summary) {
    // Column by column, one group's word after another, a few columns a write.
    uint64_t at = kSlicesHeaderSize + counts.size() + cols.size() * sizeof(uint64_t);
    const size_t g_count = summary->groups();
    // As many whole columns as fit in kReadBlock: 1000 groups give 131 columns a write. The inner
    // max avoids dividing by zero, the outer one keeps t advancing.
    const size_t per_write = std::max<size_t>(1, (kReadBlock / 8) / std::max<size_t>(1, g_count));
    std::vector<uint64_t> run;
    for (uint32_t t = 0; ok && t < kSummaryBits;) {
      run.clear();
      for (size_t k = 0; k < per_write && t < kSummaryBits; ++k, ++t)
        for (size_t g = 0; g < g_count; ++g) run.push_back(summary->word(t, g));
      ok = static_cast<bool>((*out)->write_at(at, run.data(), run.size() * sizeof(uint64_t)));
      at += run.size() * sizeof(uint64_t);
    }
  }
  // Synced and closed before the rename, so the final name is not given to data still waiting to
  // be written.
  if (ok) ok = static_cast<bool>((*out)->sync());
  out->reset();
  if (!ok || !fs.rename(work, side)) {
    (void)fs.remove(work);
    return false;
  }
  return true;
}

}  // namespace kx::cfts
