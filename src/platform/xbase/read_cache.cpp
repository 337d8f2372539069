/*
 * Serves small reads from in-memory slots and refills one slot per miss, fetching more as a
 * forward walk continues. spans_ and bufs_ grow together and share an index. Writes and cuts are
 * applied to the slots, so later hits match the file.
 */
#include "platform/xbase/read_cache.h"

#include <algorithm>
#include <cstring>

namespace kx::xbase {

Result<size_t> ReadCache::read(File& file, uint64_t off, char* buf, size_t n) {
  if (n > kBlock) return file.read_at(off, buf, n);
  for (size_t i = 0; i < spans_.size(); ++i) {
    const uint64_t into = off - spans_[i].base;  // wraps when off lies before it
    // Only a slot holding the whole request serves it: base 4096, len 2048, off 6000, n 200 leaves
    // 144 bytes, a miss.
    if (into < spans_[i].len && spans_[i].len - into >= n) {
      std::memcpy(buf, bufs_[i].get() + into, n);
      return n;
    }
  }
  size_t want = n;
  if (read_end_ != UINT64_MAX && off > read_base_ && off <= read_end_ + kAheadGap) {
    want = std::max(n, ahead_);
    ahead_ = std::min(kBlock, 2 * ahead_);
  } else {
    ahead_ = kFirstAhead;
  }
  if (spans_.size() < kSlots) {
    spans_.emplace_back();
    bufs_.emplace_back(new char[kBlock]);
  }
  const size_t i = next_;
  next_ = (next_ + 1) % kSlots;
  // Emptied first, as a failed read may leave the buffer partly overwritten.
  spans_[i].len = 0;
  auto got = file.read_at(off, bufs_[i].get(), want);
  if (!got) return got;
  spans_[i] = Span{off, *got};
  read_base_ = off;
  read_end_ = off + *got;
  const size_t give = std::min(*got, n);
  std::memcpy(buf, bufs_[i].get(), give);
  return give;
}

void ReadCache::note_write(uint64_t off, const char* buf, size_t n, bool ok) {
  for (size_t i = 0; i < spans_.size(); ++i) {
    Span& s = spans_[i];
    const uint64_t from = std::max(off, s.base);
    const uint64_t to = std::min(off + n, s.base + s.len);
    if (from >= to) continue;
    if (ok)
      std::memcpy(bufs_[i].get() + (from - s.base), buf + (from - off), to - from);
    else
      s.len = 0;
  }
}

void ReadCache::note_cut(uint64_t length) {
  for (Span& s : spans_)
    if (s.base + s.len > length) s.len = s.base < length ? length - s.base : 0;
}

void ReadCache::clear() {
  spans_.clear();
  bufs_.clear();
  // Must restart at 0: the next miss adds a single slot, and next_ has to index it.
  next_ = 0;
  read_end_ = UINT64_MAX;
  ahead_ = kFirstAhead;
}

}  // namespace kx::xbase
