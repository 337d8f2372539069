// The chunked search: set-up planning, chunk scan into the match bitmap,
// and the enumeration of candidates in ascending record number.
//
// A block is one load of the read buffer (capacity records); a chunk is up
// to blocks-per-chunk blocks whose matches are marked in the bitmap before
// any is returned. The plan never puts more records in a chunk than the
// bitmap has bits.
#include <algorithm>
#include <array>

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

}  // namespace

int Engine::set(int handle, std::string_view query) {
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
  if (!cb->use_slices) prepare_view(*cb);
  cb->pos = kHeaderSize;
  return 1;
}

// The side file serves a search that would take more than one load of the
// buffer, while the file is exactly as it was sliced (stamp, count, record
// length), the side file is still in place and unchanged since it was
// mapped, and this handle has written nothing since it was opened.
bool Engine::slices_serve(ControlBlock& cb) {
  if (cb.wrote || cb.count() <= cb.capacity) return false;
  if (!cb.slices_looked_for) {
    cb.slices_looked_for = true;
    cb.slices = open_slices(fs_, cb.file->path());
  }
  if (!cb.slices) return false;
  auto stamp = cb.file->stamp();
  if (!stamp || !(*stamp == cb.slices->index_stamp) || cb.slices->count != cb.count() ||
      cb.slices->record_length != cb.L() || !cb.slices->unchanged() ||
      !fs_.exists(slices_path(cb.file->path()))) {
    cb.slices.reset();
    return false;
  }
  return true;
}

// A handle that writes the file removes its side file (and stops using
// it), so that no station takes it for the file's contents any more, even
// where the write leaves the file's times as they were.
void Engine::retire_slices(ControlBlock& cb) {
  if (cb.wrote) return;
  cb.wrote = true;
  cb.use_slices = false;
  cb.slices.reset();
  remove_slices(fs_, cb.file->path());
}

bool Engine::write_slices(const std::string& path) { return cfts::write_slices(fs_, path); }

// scan_chunk over the side file: the chunk's records, as the plan lays
// them out, tested column by column, a word of 64 records at a time.
int Engine::scan_chunk_sliced(ControlBlock& cb) {
  SearchState& s = cb.search;
  std::fill(cb.bitmap.begin(), cb.bitmap.end(), 0);
  s.next_bit = 0;
  const Slices& sl = *cb.slices;
  const uint64_t start = s.records_before;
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
  const QueryWords q = query_words(cb.query.data(), cb.L(), cb.word_list.data(), cb.word_list_len);
  std::array<const uint64_t*, 512> cols{};
  size_t ncols = 0;
  for (uint32_t k = 0; k < q.count; ++k)
    for (uint64_t w = q.word[k]; w != 0; w &= w - 1)
      cols[ncols++] = sl.column(64 * k + static_cast<uint32_t>(__builtin_ctzll(w)));
  const uint64_t* deleted = sl.column(7);
  const uint64_t end = start + n;
  int found = 0;
  for (uint64_t w = start / 64; w * 64 < end; ++w) {
    uint64_t m = ~deleted[w];
    for (size_t k = 0; k < ncols && m != 0; ++k) m &= cols[k][w];
    const uint64_t lo = w * 64;
    if (lo < start) m &= ~uint64_t{0} << (start - lo);
    if (end - lo < 64) m &= (uint64_t{1} << (end - lo)) - 1;
    for (; m != 0; m &= m - 1) {
      const uint64_t bit = lo + static_cast<uint64_t>(__builtin_ctzll(m)) - start;
      cb.bitmap[bit >> 3] = static_cast<uint8_t>(cb.bitmap[bit >> 3] | (1u << (bit & 7)));
      ++found;
    }
  }
  cb.pos = kHeaderSize + end * cb.L();
  return found;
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
    for (uint32_t i = s.next_bit; i < s.records_in_chunk; ++i) {
      if ((i & 7) == 0 && cb->bitmap[i >> 3] == 0) {
        i += 7;  // a byte without matches
        continue;
      }
      if (cb->bitmap[i >> 3] & (1u << (i & 7))) {
        s.next_bit = i + 1;
        return static_cast<int32_t>(s.records_before + i + 1);
      }
    }
    if (s.chunks_scanned >= s.chunks_planned) {
      s.next_bit = 0;
      s.active = false;
      return 0;
    }
    s.records_before += s.records_in_chunk;
    int m = scan_chunk(*cb);
    if (m < 0) return m;
    ++s.chunks_scanned;
    stop_at_end_of_file(s);
  }
}

}  // namespace kx::cfts
