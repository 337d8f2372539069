#include "platform/xbase/read_cache.h"

#include <algorithm>
#include <cstring>

namespace kx::xbase {

Result<size_t> ReadCache::read(File& file, uint64_t off, char* buf, size_t n) {
  if (n > kBlock) return file.read_at(off, buf, n);
  for (Slot& s : slots_) {
    if (off >= s.base && off + n <= s.base + s.data.size()) {
      std::memcpy(buf, s.data.data() + (off - s.base), n);
      s.used = ++tick_;
      return n;
    }
  }
  const bool ahead = read_end_ != UINT64_MAX && off >= read_end_ && off - read_end_ <= kAheadGap;
  Slot& s = victim();
  s.data.resize(ahead ? kBlock : n);
  auto got = file.read_at(off, s.data.data(), s.data.size());
  if (!got) {
    s.data.clear();
    return got;
  }
  s.data.resize(*got);
  s.base = off;
  s.used = ++tick_;
  read_end_ = off + *got;
  const size_t give = std::min(*got, n);
  std::memcpy(buf, s.data.data(), give);
  return give;
}

ReadCache::Slot& ReadCache::victim() {
  if (slots_.size() < kSlots) return slots_.emplace_back();
  Slot* oldest = &slots_[0];
  for (Slot& s : slots_)
    if (s.used < oldest->used) oldest = &s;
  return *oldest;
}

void ReadCache::note_write(uint64_t off, const char* buf, size_t n, bool ok) {
  for (Slot& s : slots_) {
    const uint64_t from = std::max(off, s.base);
    const uint64_t to = std::min(off + n, s.base + s.data.size());
    if (from >= to) continue;
    if (ok)
      std::memcpy(s.data.data() + (from - s.base), buf + (from - off), to - from);
    else
      s.data.clear();
  }
}

void ReadCache::note_cut(uint64_t length) {
  for (Slot& s : slots_)
    if (s.base + s.data.size() > length) s.data.resize(s.base < length ? length - s.base : 0);
}

void ReadCache::clear() {
  slots_.clear();
  read_end_ = UINT64_MAX;
}

}  // namespace kx::xbase
