#pragma once
// The containment test over a run of signature records, a whole 64-bit word
// at a time and without a branch per record: the same answers as matches()
// of format.h, which stays the plain statement of the rule.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kx::cfts {

// The query signature as little-endian 64-bit words (L / 8 of them).
struct QueryWords {
  std::array<uint64_t, 8> word{};
  uint32_t count = 0;
};
// The query's 16-bit words at the n listed positions (build_word_list), in
// their places; every other word zero. matches() reads the query the same
// way: the positions come from the set-up, the bits from the query bytes as
// they are at the test.
QueryWords query_words(const uint8_t* query, uint32_t record_length, const uint16_t* positions,
                       size_t n);

// Tests the n records of L = 8 * q.count bytes at `records`: every record
// that is not deleted and holds every bit of the query gets its bit set in
// `bitmap` (bit first + i for record i, LSB first; the bitmap is not
// cleared). -> how many were marked.
uint32_t mark_matches(const uint8_t* records, uint32_t n, const QueryWords& q, uint8_t* bitmap,
                      uint32_t first);

}  // namespace kx::cfts
