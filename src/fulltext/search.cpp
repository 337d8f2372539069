// The chunked search: set-up planning, chunk scan into the match bitmap,
// and the enumeration of candidates in ascending record number.
//
// A block is one load of the read buffer (capacity records); a chunk is up
// to blocks-per-chunk blocks whose matches are marked in the bitmap before
// any is returned. The plan never puts more records in a chunk than the
// bitmap has bits.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "fulltext/cfts.h"
#include "fulltext/control_block.h"

namespace kx::cfts {

namespace {

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Once a read met the end of the file, no planned chunk after this one can
// hold a record: a header count larger than the file ends the enumeration
// there instead of reading the end of the file once per planned chunk.
void stop_at_end_of_file(SearchState& s) {
  if (s.end_of_file) s.chunks_planned = s.chunks_scanned;
}

// The first bit set in the bitmap at or after `from`, below `limit`
// (limit when none): 64 bits at a time where they are aligned, then a byte.
uint32_t first_set(const uint8_t* bitmap, uint32_t from, uint32_t limit) {
  while (from < limit) {
    if ((from & 63) == 0 && limit - from >= 64) {
      uint64_t w;
      std::memcpy(&w, bitmap + (from >> 3), sizeof w);
      if (w == 0) {
        from += 64;
        continue;
      }
      from += static_cast<uint32_t>(std::countr_zero(w));
      return std::min(from, limit);
    }
    const uint32_t rest = static_cast<uint32_t>(bitmap[from >> 3]) >> (from & 7);
    if (rest == 0) {
      from = (from | 7) + 1;
      continue;
    }
    from += static_cast<uint32_t>(std::countr_zero(rest));
    return std::min(from, limit);
  }
  return limit;
}

}  // namespace

int Engine::set(int handle, std::string_view query) { return set_up(handle, query, false); }

int Engine::set_text(int handle, std::string_view query) { return set_up(handle, query, true); }

int Engine::set_up(int handle, std::string_view query, bool by_text) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  if (cb->appending) {
    int rc = flush(handle);
    if (rc < 0) return rc;
  }
  const uint64_t count = cb->count();  // not re-read here
  if (count == 0) return NORECS;

  const uint64_t bits = uint64_t{cb->bitmap.size()} * 8;
  const uint64_t cap = cb->capacity;
  uint64_t chunks = ceil_div(count, bits);
  uint64_t blocks = ceil_div(count, cap);
  uint64_t per_chunk = std::min(ceil_div(blocks, chunks), std::max<uint64_t>(bits / cap, 1));
  SearchState& s = cb->search;
  s.blocks_per_chunk = static_cast<uint32_t>(per_chunk);
  s.chunks_planned = static_cast<uint32_t>(ceil_div(blocks, per_chunk));
  s.chunks_scanned = 0;
  s.records_before = 0;
  s.records_in_chunk = 0;
  s.next_bit = 0;
  s.end_of_file = false;
  s.active = true;

  key_text(query, cb->rules, cb->query.data());
  cb->word_list_len = build_word_list(cb->query.data(), cb->L(), cb->word_list.data());

  // The cache serves only while it holds at least the working count of
  // records (a peer's appends seen by a refresh, or a header count larger
  // than the file, send the search back to the file).
  if (cb->cache_valid && (count > cap || count > cb->cached_records)) cb->cache_valid = false;
  cb->use_slices = slices_serve(*cb);
  cb->window.clear();
  cb->masked = false;
  cb->by_blocks = false;
  cb->empty_from = cb->empty_to = 0;
  cb->found_known = false;
  if (cb->use_slices) sliced_columns(*cb);
  if (by_text && cb->use_slices && cb->slices->summary_bits == kSummaryBits)
    read_block_mask(*cb, query);
  if (!cb->use_slices) prepare_view(*cb);
  cb->pos = kHeaderSize;
  return 1;
}

namespace {

// Sets the side file aside, and everything read from it.
void drop_slices(ControlBlock& cb) {
  cb.slices.reset();
  cb.sliced_valid = false;
  cb.mask_known = false;
  cb.tested_known = false;
  cb.tested.clear();
  cb.window.clear();
  cb.named_window.clear();
}

}  // namespace

// The side file serves a search that would take more than one load of the
// buffer, while the file is exactly as it was sliced (stamp, count, record
// length), the side file is still in place and unchanged since it was
// opened, and this handle has written nothing since it was opened.
bool Engine::slices_serve(ControlBlock& cb) {
  if (cb.wrote || cb.count() <= cb.capacity) return false;
  if (!cb.slices_looked_for) {
    cb.slices_looked_for = true;
    drop_slices(cb);
    cb.slices = open_slices(fs_, cb.file->path());
  }
  if (!cb.slices) return false;
  auto stamp = cb.file->stamp();
  // Only a handle of this engine that writes the file removes the side file
  // (even where its write leaves the file's times as they were), and none
  // can while an exclusive handle holds the file: that one asks for the side
  // file by name only when the stamps do not already tell.
  if (!stamp || !(*stamp == cb.slices->index_stamp) || cb.slices->count != cb.count() ||
      cb.slices->record_length != cb.L() || !cb.slices->unchanged() ||
      (!cb.local && !fs_.exists(slices_path(cb.file->path())))) {
    drop_slices(cb);
    return false;
  }
  return true;
}

namespace {

// The summary bits of `text`, ascending, each once (none when it has no run
// of three characters).
void summary_bits_of(std::string_view text, const KeyRules& rules, std::vector<uint32_t>& bits) {
  bits.clear();
  for_each_summary_bit(text, rules, [&](uint32_t t) { bits.push_back(t); });
  std::sort(bits.begin(), bits.end());
  bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
}

// The blocks the side file's summary leaves for the summary bits `bits`,
// read column by column (small reads: the summary is never mapped, so a
// search keeps only what it reads). -> false when a read failed.
bool read_summary_mask(const Slices& sl, const std::vector<uint32_t>& bits,
                       std::vector<uint64_t>& mask, std::vector<uint64_t>& column) {
  const uint32_t n = sl.summary_words();
  try {
    mask.assign(n, ~uint64_t{0});
    column.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t t : bits) {
    auto got = sl.file->read_at(sl.summary_offset(t), column.data(), size_t{n} * 8);
    if (!got || *got != size_t{n} * 8) return false;
    for (uint32_t i = 0; i < n; ++i) mask[i] &= column[i];
  }
  return true;
}

// The columns of the query words q, sparsest first: most words are ruled
// out by the first column or two.
void columns_of(const Slices& sl, const QueryWords& q, std::vector<uint32_t>& cols) {
  cols.clear();
  for (uint32_t k = 0; k < q.count; ++k)
    for (uint64_t w = q.word[k]; w != 0; w &= w - 1)
      cols.push_back(64 * k + static_cast<uint32_t>(std::countr_zero(w)));
  std::stable_sort(cols.begin(), cols.end(),
                   [&](uint32_t a, uint32_t b) { return sl.ones(a) < sl.ones(b); });
}

}  // namespace

void Engine::read_block_mask(ControlBlock& cb, std::string_view query) {
  const Slices& sl = *cb.slices;
  if (sl.summary_bits != kSummaryBits) return;
  summary_bits_of(query, cb.rules, cb.bits_scratch);
  if (cb.bits_scratch.empty()) return;
  // What an exclusive local handle read for the same bits still holds: the
  // side file is unchanged since (the set-up checked it).
  if (!(cb.local && cb.mask_known && cb.mask_bits == cb.bits_scratch)) {
    cb.mask_known = false;
    if (!read_summary_mask(sl, cb.bits_scratch, cb.block_mask, cb.column_scratch)) return;
    cb.mask_left = UINT64_MAX;
    if (cb.local) {
      cb.mask_bits = cb.bits_scratch;
      cb.mask_known = true;
    }
  }
  try {
    cb.block_records.resize(size_t{64} * cb.L());
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!cb.mask_known || cb.mask_left == UINT64_MAX) {
    uint64_t left = 0;
    for (uint64_t w : cb.block_mask) left += static_cast<uint64_t>(std::popcount(w));
    cb.mask_left = left;
  }
  const uint64_t left = cb.mask_left;
  cb.masked = true;
  // A block read costs about as much as testing a few dozen words of the
  // columns.
  cb.by_blocks = left * 16 <= sl.words;
}

// Every entry (deleted ones too) whose signature holds the signature of
// `text` and that the summary does not rule out, from the side file of the
// enumeration in progress; the enumeration itself is left as it is.
int Engine::holders(int handle, std::string_view text, std::vector<uint32_t>& out) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  out.clear();
  if (!cb->search.active || !cb->use_slices || !cb->slices) return 0;
  const Slices& sl = *cb->slices;
  const uint32_t L = cb->L();
  cb->named_query.resize(L);
  cb->named_positions.resize(L / 2);
  key_text(text, cb->rules, cb->named_query.data());
  const size_t n = build_word_list(cb->named_query.data(), L, cb->named_positions.data());
  const QueryWords q = query_words(cb->named_query.data(), L, cb->named_positions.data(), n);
  columns_of(sl, q, cb->named_cols);
  if (cb->named_cols.empty()) return 0;  // every entry: nothing to narrow
  bool masked = false;
  if (sl.summary_bits == kSummaryBits) {
    summary_bits_of(text, cb->rules, cb->bits_scratch);
    masked = !cb->bits_scratch.empty() &&
             read_summary_mask(sl, cb->bits_scratch, cb->named_mask, cb->column_scratch);
  }
  cb->named_window.clear();
  for (uint64_t w = 0; w < sl.words;) {
    if (masked) {
      const uint64_t blocks = cb->named_mask[w >> 6] >> (w & 63);
      if (blocks == 0) {
        w = ((w >> 6) + 1) << 6;
        continue;
      }
      w += static_cast<uint64_t>(std::countr_zero(blocks));
      if (w >= sl.words) break;
    }
    if (!cb->named_window.covers(w) &&
        !cb->named_window.load(sl, cb->named_cols, masked ? cb->named_mask.data() : nullptr, w,
                               false)) {
      out.clear();  // a read failed: nothing is named
      return 0;
    }
    for (uint64_t m = cb->named_window.word(w); m != 0; m &= m - 1)
      out.push_back(static_cast<uint32_t>(64 * w + static_cast<uint64_t>(std::countr_zero(m)) + 1));
    ++w;
  }
  return 1;
}

// A handle that writes the file removes its side file (and stops using
// it), so that no station takes it for the file's contents any more, even
// where the write leaves the file's times as they were.
void Engine::retire_slices(ControlBlock& cb) {
  if (cb.wrote) return;
  cb.wrote = true;
  cb.use_slices = false;
  drop_slices(cb);
  remove_slices(fs_, cb.file->path());
}

bool Engine::write_slices(const std::string& path) {
  const std::unique_ptr<TextSummary> summary = std::move(built_);
  return cfts::write_slices(fs_, path, summary.get());
}

// The query words of a sliced search and the columns it ANDs, as the test
// reads the query set up (see query_words), at the set-up: the query bytes
// change after it only by a write, which ends the use of the side file.
// The columns are sorted again only when the query words change.
const std::vector<uint32_t>& Engine::sliced_columns(ControlBlock& cb) {
  const QueryWords q = query_words(cb.query.data(), cb.L(), cb.word_list.data(), cb.word_list_len);
  if (cb.sliced_valid && q.word == cb.sliced_query.word) return cb.sliced_cols;
  cb.sliced_query = q;
  columns_of(*cb.slices, q, cb.sliced_cols);
  cb.window.clear();
  cb.sliced_valid = true;
  return cb.sliced_cols;
}

namespace {

// The record (0-based) the scan would read next, from the file position as
// a plain scan reads from it; false when the position is not at a record.
bool sliced_position(const ControlBlock& cb, uint64_t& record) {
  if (cb.pos < kHeaderSize || (cb.pos - kHeaderSize) % cb.L() != 0) return false;
  record = (cb.pos - kHeaderSize) / cb.L();
  return true;
}

}  // namespace

// What one sliced scan tests: the query's columns, a window of words at a
// time, or (by blocks) the records of each block left by the summary, read
// from the index.
struct SlicedScan {
  ControlBlock& cb;
  const std::vector<uint32_t>* cols = nullptr;
  QueryWords q;

  // The candidates of block w from its records in the index into m; false
  // when the read failed.
  bool from_index(uint64_t w, uint64_t& m) {
    const uint64_t first = 64 * w;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(64, cb.slices->count - first));
    const size_t bytes = size_t{n} * cb.L();
    if (cb.block_records.size() < bytes) return false;
    auto got = cb.file->read_at(kHeaderSize + first * cb.L(), cb.block_records.data(), bytes);
    if (!got || *got != bytes) return false;
    uint8_t bits[8] = {};
    mark_matches(cb.block_records.data(), n, q, bits, 0);
    std::memcpy(&m, bits, sizeof m);
    return true;
  }

  // The candidates of block w from the columns (the file matched the side
  // file at the set-up: they hold the same records).
  uint64_t from_columns(uint64_t w) {
    const Slices& sl = *cb.slices;
    if (cb.window.covers(w) ||
        cb.window.load(sl, *cols, cb.masked ? cb.block_mask.data() : nullptr, w, true))
      return cb.window.word(w);
    uint64_t m = 0;
    try {
      cb.block_records.resize(size_t{64} * cb.L());
    } catch (const std::bad_alloc&) {
    }
    if (from_index(w, m)) return m;
    // Neither could be read: every record of the block is a candidate (the
    // caller tests each one it takes).
    const uint64_t n = std::min<uint64_t>(64, sl.count - 64 * w);
    return n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  }

  // The candidates of block w (records 64w .. 64w + 63, 0-based).
  uint64_t candidates(uint64_t w) {
    if (!cb.by_blocks) return from_columns(w);
    if (cb.found_known && w == cb.empty_to) return cb.found;
    // An exclusive local handle keeps what it tested for the same query
    // words while the side file (and so the index) stays as it was.
    if (cb.local && !(cb.tested_known && cb.tested_query.word == q.word)) {
      cb.tested.clear();
      cb.tested_query = q;
      cb.tested_known = true;
    }
    auto at = std::lower_bound(
        cb.tested.begin(), cb.tested.end(), w,
        [](const std::pair<uint64_t, uint64_t>& t, uint64_t v) { return t.first < v; });
    if (cb.local && at != cb.tested.end() && at->first == w) return at->second;
    uint64_t m = 0;
    if (!from_index(w, m)) return from_columns(w);
    if (cb.local) {
      if (cb.tested.size() >= kTestedBlocks) {
        cb.tested.clear();
        at = cb.tested.end();
      }
      cb.tested.insert(at, {w, m});
    }
    return m;
  }

  // The first word at or after w, below end, that holds a candidate (end
  // when none), and its candidates in m; the blocks the summary rules out
  // are passed over 64 at a time.
  uint64_t next(uint64_t w, uint64_t end, uint64_t& m) {
    while (w < end) {
      if (cb.by_blocks && w >= cb.empty_from && w < cb.empty_to) {
        w = cb.empty_to;
        continue;
      }
      if (cb.masked) {
        const uint64_t blocks = cb.block_mask[w >> 6] >> (w & 63);
        if (blocks == 0) {
          w = ((w >> 6) + 1) << 6;
          continue;
        }
        w += static_cast<uint64_t>(std::countr_zero(blocks));
        if (w >= end) break;
      }
      m = candidates(w);
      if (m != 0) return w;
      ++w;
    }
    m = 0;
    return end;
  }

  // Blocks whose candidates are kept (16 bytes each).
  static constexpr size_t kTestedBlocks = 4096;
};

SlicedScan Engine::sliced_scan(ControlBlock& cb) {
  return SlicedScan{cb, &cb.sliced_cols, cb.sliced_query};
}

// scan_chunk over the side file: the records a read of the chunk would
// bring, from the file position on, tested column by column, 64 records a
// word. -> matches in it.
int Engine::scan_chunk_sliced(ControlBlock& cb) {
  SearchState& s = cb.search;
  // Only the bits the last scan may have set are cleared.
  const size_t bytes = cb.bitmap.size();
  const size_t from = std::min<size_t>(s.marked_from / 8, bytes);
  const size_t to = std::min<size_t>((uint64_t{s.marked_end} + 7) / 8, bytes);
  if (from < to)
    std::fill(cb.bitmap.begin() + static_cast<ptrdiff_t>(from),
              cb.bitmap.begin() + static_cast<ptrdiff_t>(to), 0);
  s.marked_from = s.marked_end = 0;
  s.next_bit = 0;
  const Slices& sl = *cb.slices;
  uint64_t start = 0;
  sliced_position(cb, start);
  const uint64_t count = sl.count;
  uint64_t n = start < count
                   ? std::min<uint64_t>(uint64_t{s.blocks_per_chunk} * cb.capacity, count - start)
                   : 0;
  n = std::min<uint64_t>(n, uint64_t{cb.bitmap.size()} * 8);
  s.records_in_chunk = static_cast<uint32_t>(n);
  if (n == 0) {
    s.end_of_file = true;
    return 0;
  }
  const uint64_t end = start + n;
  const uint64_t end_word = (end + 63) / 64;
  int found = 0;
  SlicedScan scan = sliced_scan(cb);
  uint64_t m = 0;
  for (uint64_t w = scan.next(start / 64, end_word, m); w < end_word;
       w = scan.next(w + 1, end_word, m)) {
    const uint64_t lo = w * 64;
    if (lo < start) m &= ~uint64_t{0} << (start - lo);
    if (end - lo < 64) m &= (uint64_t{1} << (end - lo)) - 1;
    for (; m != 0; m &= m - 1) {
      const uint64_t bit = lo + static_cast<uint64_t>(std::countr_zero(m)) - start;
      cb.bitmap[bit >> 3] = static_cast<uint8_t>(cb.bitmap[bit >> 3] | (1u << (bit & 7)));
      if (found == 0) s.marked_from = static_cast<uint32_t>(bit);
      s.marked_end = static_cast<uint32_t>(bit + 1);
      ++found;
    }
  }
  s.next_bit = s.marked_from;
  cb.pos = kHeaderSize + end * cb.L();
  return found;
}

// Before a sliced chunk scan: the whole chunks ahead that hold no candidate
// are passed over at once, as their scans would leave the search (chunks
// scanned, records before, file position), up to the last planned chunk.
void Engine::pass_empty_chunks(ControlBlock& cb) {
  SearchState& s = cb.search;
  uint64_t d = 0;
  if (!sliced_position(cb, d) || s.chunks_scanned + 1 >= s.chunks_planned) return;
  const Slices& sl = *cb.slices;
  const uint64_t per = uint64_t{s.blocks_per_chunk} * cb.capacity;
  if (per == 0 || per > uint64_t{cb.bitmap.size()} * 8 || d >= sl.count) return;
  const uint64_t most = s.chunks_planned - s.chunks_scanned - 1;
  // The first candidate at or after d, within the chunks that may be passed.
  const uint64_t limit = std::min<uint64_t>(sl.count, d + most * per);
  const uint64_t limit_word = (limit + 63) / 64;
  uint64_t c = limit;
  SlicedScan scan = sliced_scan(cb);
  uint64_t m = 0;
  for (uint64_t w = scan.next(d / 64, limit_word, m); w < limit_word;
       w = scan.next(w + 1, limit_word, m)) {
    if (cb.by_blocks) {
      cb.empty_from = d / 64;
      cb.empty_to = w;
      cb.found = m;
      cb.found_known = true;
    }
    if (w * 64 < d) m &= ~uint64_t{0} << (d - w * 64);
    if (m != 0) {
      c = std::min<uint64_t>(limit, w * 64 + static_cast<uint64_t>(std::countr_zero(m)));
      break;
    }
  }
  const uint64_t k = std::min<uint64_t>((c - d) / per, most);
  s.chunks_scanned += static_cast<uint32_t>(k);
  s.records_before += static_cast<uint32_t>(k * per);
  cb.pos += k * per * cb.L();
}

// A search that would take more than one load of the buffer, on an
// exclusive local handle, scans a view of the whole file instead; the view
// follows the file's size (the handle's own appends). Without a view (none
// wanted, or the file cannot be mapped) the search reads.
void Engine::prepare_view(ControlBlock& cb) {
  if (!cb.local || cb.count() <= cb.capacity) {
    cb.view.reset();
    return;
  }
  auto size = cb.file->size();
  if (!size) {
    cb.view.reset();
    return;
  }
  if (cb.view && cb.view->size() == *size) return;
  cb.view.reset();
  auto view = cb.file->map(*size);
  if (view) cb.view = std::move(*view);
}

// Scans one chunk into the bitmap. -> matches in it, or -5.
int Engine::scan_chunk(ControlBlock& cb) {
  if (cb.use_slices) return scan_chunk_sliced(cb);
  SearchState& s = cb.search;
  std::fill(cb.bitmap.begin(), cb.bitmap.end(), 0);
  s.marked_from = 0;
  s.marked_end = UINT32_MAX;  // anywhere in the bitmap
  s.next_bit = 0;
  s.records_in_chunk = 0;
  int found = 0;
  uint32_t bit = 0;
  const uint32_t L = cb.L();
  const uint64_t bitmap_bits = uint64_t{cb.bitmap.size()} * 8;
  bool from_cache = false;
  const QueryWords q = query_words(cb.query.data(), L, cb.word_list.data(), cb.word_list_len);
  for (uint32_t b = 0; b < s.blocks_per_chunk; ++b) {
    uint32_t records;
    const uint8_t* rec = cb.buffer.data();
    if (cb.cache_valid) {
      from_cache = true;
      records = std::min({cb.count(), cb.cached_records, cb.capacity});
    } else if (cb.view) {
      // As a read of one buffer load at the file position would give.
      const uint64_t end = cb.view->size();
      const uint64_t got =
          cb.pos < end ? std::min<uint64_t>(uint64_t{cb.capacity} * L, end - cb.pos) : 0;
      if (got == 0) {
        s.end_of_file = true;
        break;
      }
      rec = cb.view->data() + cb.pos;
      cb.pos += got;
      records = static_cast<uint32_t>(got / L);
    } else {
      auto got = cb.file->read_at(cb.pos, cb.buffer.data(), static_cast<size_t>(cb.capacity) * L);
      if (!got) return BADREAD;
      if (*got == 0) {
        s.end_of_file = true;
        break;
      }
      cb.pos += *got;
      records = static_cast<uint32_t>(*got / L);
    }
    // (The plan keeps a chunk within the bitmap; the guard is for safety.)
    records = static_cast<uint32_t>(std::min<uint64_t>(records, bitmap_bits - bit));
    s.records_in_chunk += records;
    found += static_cast<int>(mark_matches(rec, records, q, cb.bitmap.data(), bit));
    bit += records;
    if (from_cache) return found;
  }
  // The buffer now holds the whole file when one load took every record.
  if (cb.capacity >= cb.count() && s.records_in_chunk >= cb.count()) {
    cb.cache_valid = true;
    cb.cached_records = s.records_in_chunk;
  }
  return found;
}

int32_t Engine::next(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  SearchState& s = cb->search;
  if (!s.active) return 0;
  if (s.chunks_scanned == 0) {
    for (;;) {
      if (cb->use_slices) pass_empty_chunks(*cb);
      int m = scan_chunk(*cb);
      if (m < 0) return m;
      ++s.chunks_scanned;
      stop_at_end_of_file(s);
      if (m > 0) break;
      s.records_before += s.records_in_chunk;
      if (s.chunks_scanned >= s.chunks_planned) {
        s.active = false;
        return 0;
      }
    }
  }
  for (;;) {
    const uint32_t limit = std::min(s.records_in_chunk, s.marked_end);
    const uint32_t i = first_set(cb->bitmap.data(), std::min(s.next_bit, limit), limit);
    if (i < limit) {
      s.next_bit = i + 1;
      return static_cast<int32_t>(s.records_before + i + 1);
    }
    if (s.chunks_scanned >= s.chunks_planned) {
      s.next_bit = 0;
      s.active = false;
      return 0;
    }
    s.records_before += s.records_in_chunk;
    if (cb->use_slices) pass_empty_chunks(*cb);
    int m = scan_chunk(*cb);
    if (m < 0) return m;
    ++s.chunks_scanned;
    stop_at_end_of_file(s);
  }
}

}  // namespace kx::cfts
