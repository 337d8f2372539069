#pragma once
// The per-file state behind an open handle (engine-internal). Created with
// the slot at create/open, freed at close; all buffers are allocated once,
// at buffer set-up, and never resized in between.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fulltext/format.h"
#include "fulltext/scan.h"
#include "fulltext/slices.h"
#include "platform/fs/file_system.h"

namespace kx::cfts {

struct SearchState {
  bool active = false;  // a set-up happened and the enumeration is not over
  uint32_t chunks_planned = 0;
  uint32_t chunks_scanned = 0;
  uint32_t blocks_per_chunk = 0;
  uint32_t records_in_chunk = 0;
  uint32_t next_bit = 0;
  uint32_t records_before = 0;
  bool end_of_file = false;  // a block read of this enumeration met the end
  // The bits of the bitmap the last chunk scan may have set: [marked_from,
  // marked_end); the bitmap is clear outside them.
  uint32_t marked_from = 0;
  uint32_t marked_end = UINT32_MAX;
};

// Bytes that are always written before they are read (records keyed into
// the append buffer, or read from the file into it): allocated without
// being cleared, so that an open touches none of their pages.
class RecordBuffer {
 public:
  void allocate(size_t n) {
    bytes_.reset(new uint8_t[n]);
    size_ = n;
  }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

struct ControlBlock {
  HeaderImage image{};  // the file header; its count is the working count
  Header header;        // fields of the image, as they govern the handle
  KeyRules rules;
  std::unique_ptr<File> file;
  uint64_t pos = 0;  // the file position (the search reads from here)

  bool header_dirty = false;  // exclusive: count grew, header written at close
  bool appending = false;
  uint32_t pending = 0;        // records waiting in the append buffer
  uint32_t capacity = 0;       // records the buffer holds
  RecordBuffer buffer;         // append buffer, and read buffer of the search
  std::vector<uint8_t> query;  // L bytes: query signature / replace scratch
  uint32_t word_count = 0;     // L / 2
  std::vector<uint16_t> word_list;
  size_t word_list_len = 0;
  std::vector<uint8_t> bitmap;  // one bit per record of a chunk, LSB first

  // An exclusive handle on a local drive scans a file larger than its buffer
  // in place, through a view of the whole file (mapped again when the file
  // grew); nullptr when the search reads through the buffer.
  bool local = false;
  std::unique_ptr<FileView> view;

  // The bit-sliced side file, looked for at the first search that would
  // take more than one load of the buffer; it serves a search (use_slices)
  // while it matches the file and this handle has written nothing.
  std::unique_ptr<Slices> slices;
  bool slices_looked_for = false;
  bool wrote = false;
  bool use_slices = false;
  bool sliced_valid = false;  // sliced_cols belong to sliced_query
  QueryWords sliced_query;
  std::vector<uint32_t> sliced_cols;  // the query's columns, sparsest first
  SliceWindow window;                 // of the enumeration's scan
  SliceWindow named_window;           // of holders()
  // A search set up by text over a side file with a summary: the blocks the
  // summary leaves (bit b % 64 of word b / 64 for block b), read from the
  // side file at the set-up; masked is false when it rules nothing out (no
  // summary, or a query without a run of three characters). With few blocks
  // left, each is tested from its records in the index (one read of 64
  // records into block_records) instead of from the columns.
  bool masked = false;
  bool by_blocks = false;
  std::vector<uint64_t> block_mask;
  std::vector<uint8_t> block_records;
  // What the last pass over empty chunks read by blocks, for the chunk scan
  // after it: no candidate in words [empty_from, empty_to), and the
  // candidates of word empty_to (found_word) in found.
  uint64_t empty_from = 0, empty_to = 0, found = 0;
  bool found_known = false;

  // On an exclusive local handle, what the last searches read from the
  // side file and the index while both stayed as the set-up found them
  // (dropped with the side file): the summary bits of block_mask
  // (mask_bits, when mask_known), and the candidates of the blocks tested
  // by blocks for the query words tested_query.
  bool mask_known = false;
  std::vector<uint32_t> mask_bits;
  uint64_t mask_left = 0;  // blocks block_mask leaves (UINT64_MAX: not counted)
  bool tested_known = false;
  QueryWords tested_query;
  std::vector<std::pair<uint64_t, uint64_t>> tested;  // (word, candidates), ascending
  // Scratch of the summary reads and of holders(), kept between calls.
  std::vector<uint32_t> bits_scratch;
  std::vector<uint64_t> column_scratch, named_mask;
  std::vector<uint8_t> named_query;
  std::vector<uint16_t> named_positions;
  std::vector<uint32_t> named_cols;

  // A handle made by create gathers the summary of the texts it adds while
  // it changes no text (a replace ends it; a deletion mark changes none);
  // nullptr otherwise.
  std::unique_ptr<TextSummary> summary;

  // The buffer holds the first cached_records records of the file, read by a
  // search; it serves later searches while the working count fits in it.
  bool cache_valid = false;
  uint32_t cached_records = 0;

  SearchState search;

  uint32_t count() const { return image_count(image); }
  void set_count(uint32_t n) { set_image_count(image, n); }
  uint32_t L() const { return header.record_length; }
};

}  // namespace kx::cfts
