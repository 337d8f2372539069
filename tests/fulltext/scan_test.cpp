// The word-at-a-time containment test against the plain statement of the
// rule (matches), over random records of every record length.
#include "fulltext/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fulltext/format.h"

namespace kx::cfts::test {
namespace {

TEST(MarkMatches, AgreesWithThePlainTestForEveryRecordLength) {
  std::mt19937 rng(14);
  for (uint32_t L : {16u, 32u, 64u}) {
    for (int round = 0; round < 200; ++round) {
      // Sparse queries (so that some records hold them), denser records.
      std::vector<uint8_t> query(L, 0);
      for (int k = static_cast<int>(rng() % 6); k > 0; --k)
        query[rng() % L] |= static_cast<uint8_t>(1u << (rng() % 8));
      query[0] &= 0x7F;
      const uint32_t n = 1 + rng() % 150;
      std::vector<uint8_t> recs(size_t{n} * L);
      for (auto& b : recs) b = static_cast<uint8_t>(rng() | rng());
      for (uint32_t i = 0; i < n; ++i) {
        if (rng() % 3 == 0)
          for (uint32_t j = 0; j < L; ++j) recs[i * L + j] |= query[j];  // holds the query
        if (rng() % 4 != 0) recs[i * L] &= 0x7F;                         // most not deleted
      }
      std::vector<uint16_t> words(L / 2);
      const size_t nw = build_word_list(query.data(), L, words.data());
      const uint32_t first = rng() % 13;
      std::vector<uint8_t> bitmap((first + n) / 8 + 1, 0);
      const uint32_t found = mark_matches(
          recs.data(), n, query_words(query.data(), L, words.data(), nw), bitmap.data(), first);
      uint32_t want = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const bool m = matches(&recs[i * L], query.data(), words.data(), nw);
        want += m ? 1 : 0;
        const uint32_t bit = first + i;
        ASSERT_EQ((bitmap[bit >> 3] >> (bit & 7)) & 1, m ? 1 : 0) << "L " << L << " record " << i;
      }
      for (uint32_t bit = 0; bit < first; ++bit) ASSERT_EQ((bitmap[bit >> 3] >> (bit & 7)) & 1, 0);
      EXPECT_EQ(found, want);
    }
  }
}

TEST(MarkMatches, QueryWordsTakeOnlyTheListedPositions) {
  // A replace during a search rewrites the query bytes; the test then reads
  // the new bytes at the positions listed at the set-up, as matches() does.
  std::vector<uint8_t> query(16, 0);
  query[2] = 0x01;  // word 1
  std::vector<uint16_t> words(8);
  const size_t nw = build_word_list(query.data(), 16, words.data());
  ASSERT_EQ(nw, 1u);
  query[6] = 0x40;  // word 3, not listed
  query[3] = 0x02;  // word 1, listed
  const QueryWords q = query_words(query.data(), 16, words.data(), nw);
  EXPECT_EQ(q.count, 2u);
  EXPECT_EQ(q.word[0], uint64_t{0x0201} << 16);
  EXPECT_EQ(q.word[1], 0u);
}

}  // namespace
}  // namespace kx::cfts::test
