/*
 * Tests runs of signature records against a query, 64 bits at a time. The query's listed 16-bit
 * words are first packed by query_words; mark_matches then picks a loop whose word count is fixed
 * at compile time and ORs the results into the caller's bitmap.
 */
#include "fulltext/scan.h"

#include <bit>
#include <cstring>

namespace kx::cfts {

static_assert(std::endian::native == std::endian::little,
              "signature words are read in the file's own (little-endian) byte order");

namespace {

// The deleted mark, 0x80 of byte 0, in the first word.
constexpr uint64_t kDeletedBit = 0x80;

template <uint32_t W>
uint32_t mark_words(const uint8_t* rec, uint32_t n, const QueryWords& q, uint8_t* bitmap,
                    uint32_t first) {
  uint64_t qw[W];
  for (uint32_t k = 0; k < W; ++k) qw[k] = q.word[k];
  uint32_t found = 0;
  for (uint32_t i = 0; i < n; ++i, rec += 8 * W) {
    uint64_t r[W];
    std::memcpy(r, rec, sizeof r);
    // Any query bit missing, or the deleted mark, leaves a bit in miss.
    uint64_t miss = r[0] & kDeletedBit;
    // Leaves the query bits the record lacks: query 0110 against record 0100 gives 0010, a miss.
    for (uint32_t k = 0; k < W; ++k) miss |= (r[k] & qw[k]) ^ qw[k];
    const uint32_t hit = miss == 0 ? 1u : 0u;
    const uint32_t bit = first + i;
    // With first = 10, record 3 is bit 13, so byte 1, bit 5; a miss ORs in zero.
    bitmap[bit >> 3] = static_cast<uint8_t>(bitmap[bit >> 3] | (hit << (bit & 7)));
    found += hit;
  }
  return found;
}

}  // namespace

QueryWords query_words(const uint8_t* query, uint32_t record_length, const uint16_t* positions,
                       size_t n) {
  QueryWords q;
  q.count = record_length / 8;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t i = positions[k];
    const uint64_t w = static_cast<uint64_t>(query[2 * i] | (query[2 * i + 1] << 8));
    // Position 5 lands in 64-bit word 1, shifted up by 16.
    q.word[i / 4] |= w << (16 * (i % 4));
  }
  return q;
}

uint32_t mark_matches(const uint8_t* records, uint32_t n, const QueryWords& q, uint8_t* bitmap,
                      uint32_t first) {
  switch (q.count) {
    case 2:
      return mark_words<2>(records, n, q, bitmap, first);
    case 4:
      return mark_words<4>(records, n, q, bitmap, first);
    default:
      return mark_words<8>(records, n, q, bitmap, first);
  }
}

}  // namespace kx::cfts
