#pragma once
// Bytes of a table file kept from earlier reads, for a handle nobody else
// can write (an exclusive table): every write of that handle goes through
// note_write (or note_cut), which brings the kept bytes up to date, so a
// read served from here is always what the file holds.
//
// A read that is not in the cache reads only what it asks for, unless it
// starts after the previous file read began and at most kAheadGap bytes
// after where it ended: a walk forward through the file (the matches of a
// word, in record order) reads ahead from there, kFirstAhead bytes and
// twice as many at each further step of the walk up to kBlock, so that a
// short run of neighbours costs little and a long walk few reads. Both are
// kept in kSlots buffers of kBlock bytes, taken in turn (the oldest read
// going first).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::xbase {

class ReadCache {
 public:
  static constexpr size_t kBlock = 16384;
  static constexpr size_t kFirstAhead = 2048;
  static constexpr size_t kSlots = 32;
  static constexpr uint64_t kAheadGap = 4096;

  // Reads n bytes at off from `file` or from the kept bytes; the count read
  // (short at the end of the file). Reads larger than a block pass through.
  Result<size_t> read(File& file, uint64_t off, char* buf, size_t n);
  // This handle wrote n bytes at off (ok: the write succeeded, else the
  // bytes it covered are unknown and are dropped).
  void note_write(uint64_t off, const char* buf, size_t n, bool ok);
  // The file was cut to `length` bytes.
  void note_cut(uint64_t length);
  void clear();

 private:
  // What slot i holds: len bytes from base, in bufs_[i] (kBlock bytes).
  struct Span {
    uint64_t base = 0;
    uint64_t len = 0;
  };
  std::vector<Span> spans_;
  std::vector<std::unique_ptr<char[]>> bufs_;
  size_t next_ = 0;                 // the slot the next file read fills
  uint64_t read_base_ = 0;          // where the last file read began
  uint64_t read_end_ = UINT64_MAX;  // and ended
  size_t ahead_ = kFirstAhead;      // the next read ahead's length
};

}  // namespace kx::xbase
