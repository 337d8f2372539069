#pragma once
// The records of a table known not to carry the deletion mark, for a handle
// nobody else can write (an exclusive table): one bit a record, set or
// cleared from the deletion flag of every record the handle reads or
// writes, so that a move can take a record as visible without reading it.
// A record never seen is not known; bits are added as records are seen
// (an eighth of a byte a record).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::xbase {

class LiveRecords {
 public:
  // Record r (from 1) was last seen without the deletion mark.
  bool known(uint32_t r) const {
    const uint32_t i = r - 1;
    return r >= 1 && i / 64 < bits_.size() && (bits_[i / 64] >> (i % 64) & 1) != 0;
  }
  // Record r's deletion flag, as read or written just now.
  void note(uint32_t r, char flag);
  // Record r's flag is no longer known (a write of it that failed).
  void forget(uint32_t r);
  // Records from r on are no longer known (the file was cut).
  void forget_from(uint32_t r);

 private:
  std::vector<uint64_t> bits_;
};

}  // namespace kx::xbase
