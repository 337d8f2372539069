/*
 * Keeps the records known to be undeleted as a growing bitmap, record r being bit (r - 1) % 64 of
 * word (r - 1) / 64.
 */
#include "platform/xbase/live_records.h"

namespace kx::xbase {

void LiveRecords::note(uint32_t r, char flag) {
  if (r == 0) return;
  if (flag == '*') {
    forget(r);
    return;
  }
  const uint32_t i = r - 1;
  if (i / 64 >= bits_.size()) bits_.resize(std::size_t{i / 64} + 1, 0);
  bits_[i / 64] |= uint64_t{1} << (i % 64);
}

void LiveRecords::forget(uint32_t r) {
  const uint32_t i = r - 1;
  if (r >= 1 && i / 64 < bits_.size()) bits_[i / 64] &= ~(uint64_t{1} << (i % 64));
}

void LiveRecords::forget_from(uint32_t r) {
  if (r <= 1) {
    bits_.clear();
    return;
  }
  const uint32_t i = r - 1;
  if (i / 64 >= bits_.size()) return;
  // For r = 67, i is 66: word 1 keeps bits 0 and 1, records 65 and 66.
  bits_[i / 64] &= (uint64_t{1} << (i % 64)) - 1;
  bits_.resize(i / 64 + 1);
}

}  // namespace kx::xbase
