#include "platform/xbase/read_cache.h"

#include <algorithm>
#include <cstring>

namespace kx::xbase {

Result<size_t> ReadCache::read(File& file, uint64_t off, char* buf, size_t n) {
  if (n > kBlock) return file.read_at(off, buf, n);
  for (Slot& s : slots_) {
    if (off >= s.base && off + n <= s.base + s.len) {
      std::memcpy(buf, s.data.get() + (off - s.base), n);
      s.used = ++tick_;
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
  Slot& s = victim();
  s.len = 0;
  auto got = file.read_at(off, s.data.get(), want);
  if (!got) return got;
  s.base = off;
  s.len = *got;
  s.used = ++tick_;
  read_base_ = off;
  read_end_ = off + *got;
  const size_t give = std::min(*got, n);
  std::memcpy(buf, s.data.get(), give);
  return give;
}

ReadCache::Slot& ReadCache::victim() {
  if (slots_.size() < kSlots) {
    Slot& s = slots_.emplace_back();
    s.data.reset(new char[kBlock]);
    return s;
  }
  Slot* oldest = &slots_[0];
  for (Slot& s : slots_)
    if (s.used < oldest->used) oldest = &s;
  return *oldest;
}

void ReadCache::note_write(uint64_t off, const char* buf, size_t n, bool ok) {
  for (Slot& s : slots_) {
    const uint64_t from = std::max(off, s.base);
    const uint64_t to = std::min(off + n, s.base + s.len);
    if (from >= to) continue;
    if (ok)
      std::memcpy(s.data.get() + (from - s.base), buf + (from - off), to - from);
    else
      s.len = 0;
  }
}

void ReadCache::note_cut(uint64_t length) {
  for (Slot& s : slots_)
    if (s.base + s.len > length) s.len = s.base < length ? length - s.base : 0;
}

void ReadCache::clear() {
  slots_.clear();
  read_end_ = UINT64_MAX;
  ahead_ = kFirstAhead;
}

}  // namespace kx::xbase
