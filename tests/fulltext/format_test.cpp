// Keying rules, header layout and the containment test of the .IA format.
#include "fulltext/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::cfts {
namespace {

KeyRules rules(uint32_t L, bool fold = true, bool filter = true, bool pairs = false) {
  return KeyRules{L, fold, filter, pairs};
}

std::vector<uint8_t> key(std::string_view text, const KeyRules& r) {
  std::vector<uint8_t> rec(r.record_length, 0xEE);
  key_text(text, r, rec.data());
  return rec;
}

int bits_set(const std::vector<uint8_t>& rec) {
  int n = 0;
  for (uint8_t b : rec) n += __builtin_popcount(b);
  return n;
}

TEST(CftsKeying, WorkedExampleABSetsHashedBit6) {
  auto rec = key("AB", rules(16));
  std::vector<uint8_t> want(16, 0);
  want[0] = 0x02;  // (78*66 + 65) mod 127 = 6 -> byte 0, mask 0x80 >> 6
  EXPECT_EQ(rec, want);
  EXPECT_EQ(hashed_bit('A', 'B', 16), 6);
  EXPECT_EQ(key("ab", rules(16)), want);  // folding on
  EXPECT_NE(key("ab", rules(16, /*fold=*/false)), want);
}

TEST(CftsKeying, TextsWithoutPairsGiveAllZero) {
  std::vector<uint8_t> zero(16, 0);
  for (std::string_view t : {"", "A", "A B", "A B C D", " X  Y ", "A\tB"})
    EXPECT_EQ(key(t, rules(16)), zero) << '"' << t << '"';
  // A NUL ends the text.
  EXPECT_EQ(key(std::string_view("A\0BC", 4), rules(16)), zero);
  // Without the filter a tab is an ordinary character and pairs with A and B.
  EXPECT_EQ(bits_set(key("A\tB", rules(16, true, /*filter=*/false))), 2);
}

TEST(CftsKeying, NormalisationFoldsThenFilters) {
  KeyRules r = rules(16);
  EXPECT_EQ(normalise('a', r), 'A');
  EXPECT_EQ(normalise('z', r), 'Z');
  EXPECT_EQ(normalise('{', r), '{');
  EXPECT_EQ(normalise(0xE1, r), 0x61);  // seven-bit value, not folded
  EXPECT_EQ(normalise(0x82, r), 0x20);  // 0x02: control -> blank
  EXPECT_EQ(normalise(0x7F, r), 0x20);
  EXPECT_EQ(normalise(0x09, r), 0x20);
  EXPECT_EQ(normalise(0xE1, rules(16, true, false)), 0xE1);
}

TEST(CftsKeying, ModulusFollowsRecordLength) {
  // p = 'Z', c = 'Z': 78*90 + 90 = 7110.
  EXPECT_EQ(hashed_bit('Z', 'Z', 16), 7110 % 127);
  EXPECT_EQ(hashed_bit('Z', 'Z', 32), 7110 % 255);
  EXPECT_EQ(hashed_bit('Z', 'Z', 64), 7110 % 511);
  // 78*c + p divisible by the modulus becomes bit 1, never the deleted mark.
  // c = 1, p = 49: 127 -> 0 -> 1.
  EXPECT_EQ(hashed_bit(49, 1, 16), 1);
  for (uint32_t L : {16u, 32u, 64u}) {
    for (int p = 0; p < 256; ++p)
      for (int c = 0; c < 256; ++c) {
        uint16_t h = hashed_bit(static_cast<uint8_t>(p), static_cast<uint8_t>(c), L);
        ASSERT_GE(h, 1);
        ASSERT_LT(h, 8 * L - 1);
      }
  }
}

TEST(CftsKeying, LongTextIsKeyedInFull) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "WORD" + std::to_string(i) + " ";
  auto all = key(text, rules(64));
  auto head = key(text.substr(0, 40), rules(64));
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i] & head[i], head[i]);
  EXPECT_GT(bits_set(all), bits_set(head));
  EXPECT_EQ(all[0] & 0x80, 0);
}

TEST(CftsKeying, PairTableCellsAndLsbNumbering) {
  // Cells as the table prints them, including the corners and row Q.
  struct Cell {
    char p, c;
    int v;
  } cells[] = {{'A', 'A', 0},  {'A', 'B', 97}, {'A', 'Z', 47},  {'E', 'R', 255}, {'Q', 'T', 104},
               {'Q', 'U', 1},  {'J', 'O', 8},  {'K', 'E', 128}, {'T', 'H', 218}, {'Z', 'Y', 4},
               {'Z', 'Z', 3},  {'Z', 'A', 45}, {'I', 'N', 255}, {'S', 'T', 251}, {'Y', 'L', 120},
               {'X', 'Y', 25}, {'W', 'H', 24}, {'M', 'O', 216}, {'H', 'Y', 174}, {'U', 'M', 195}};
  for (const Cell& cell : cells)
    EXPECT_EQ(kPairTable[cell.p - 'A'][cell.c - 'A'], cell.v) << cell.p << cell.c;
  for (int i = 0; i < 26; ++i)
    for (int j = 0; j < 26; ++j) ASSERT_NE(kPairTable[i][j], 7);

  KeyRules r = rules(32, true, true, /*pairs=*/true);
  auto rec = key("QT", r);  // bit 104: byte 13, mask 1 << 0
  std::vector<uint8_t> want(32, 0);
  want[13] = 0x01;
  EXPECT_EQ(rec, want);
  rec = key("ab", r);  // bit 97: byte 12, mask 1 << 1
  want.assign(32, 0);
  want[12] = 0x02;
  EXPECT_EQ(rec, want);
  // A digit pair takes a hashed bit with modulus 255.
  rec = key("A1", r);
  uint16_t h = static_cast<uint16_t>((78 * '1' + 'A') % 255);
  want.assign(32, 0);
  want[h / 8] = static_cast<uint8_t>(0x80 >> (h % 8));
  EXPECT_EQ(rec, want);
  // Without the flag the same letters hash.
  EXPECT_NE(key("QT", rules(32)), key("QT", r));
}

TEST(CftsFormat, HeaderRoundTripAndLayout) {
  Header h;
  h.count = 0x01020304;
  h.record_length = 32;
  h.length_shift = 5;
  h.fold = 1;
  h.filter_mode = 0x0201;
  h.pair_table = 1;
  HeaderImage img = encode_header(h);
  EXPECT_EQ(img[0], 0x04);
  EXPECT_EQ(img[3], 0x01);
  EXPECT_EQ(img[4], 32);
  EXPECT_EQ(img[8], 5);
  EXPECT_EQ(img[12], 1);
  EXPECT_EQ(img[13], 0);
  EXPECT_EQ(img[14], 0x01);
  EXPECT_EQ(img[15], 0x02);
  EXPECT_EQ(img[16], 1);
  for (size_t i = 17; i < img.size(); ++i) ASSERT_EQ(img[i], 0);
  Header back = decode_header(img);
  EXPECT_EQ(back.count, h.count);
  EXPECT_EQ(back.record_length, 32u);
  EXPECT_EQ(back.filter_mode, 0x0201);
  EXPECT_TRUE(header_usable(back));
  EXPECT_EQ(record_offset(1, 5), 512u);
  EXPECT_EQ(record_offset(3, 4), 512u + 32);
  EXPECT_EQ(record_offset(0x08000001u, 6), 512ull + (0x08000000ull << 6));  // no 32-bit wrap
}

TEST(CftsFormat, UnusableHeaders) {
  auto with = [](uint32_t L, uint32_t shift, uint8_t pairs) {
    Header h;
    h.record_length = L;
    h.length_shift = shift;
    h.pair_table = pairs;
    return header_usable(h);
  };
  EXPECT_TRUE(with(16, 4, 0));
  EXPECT_TRUE(with(64, 6, 1));
  EXPECT_FALSE(with(0, 0, 0));
  EXPECT_FALSE(with(24, 5, 0));
  EXPECT_FALSE(with(128, 7, 0));
  EXPECT_FALSE(with(16, 5, 0));
  EXPECT_FALSE(with(16, 4, 1));  // pair-table bits would leave the record
}

TEST(CftsFormat, ContainmentTest) {
  KeyRules r = rules(16);
  auto rec = key("CHOLERA DUE TO VIBRIO", r);
  auto q = key("cholera", r);
  std::vector<uint16_t> words(8);
  size_t n = build_word_list(q.data(), 16, words.data());
  ASSERT_GT(n, 0u);
  for (size_t k = 1; k < n; ++k) EXPECT_LT(words[k - 1], words[k]);
  EXPECT_TRUE(matches(rec.data(), q.data(), words.data(), n));
  rec[0] |= 0x80;  // deleted
  EXPECT_FALSE(matches(rec.data(), q.data(), words.data(), n));
  // An all-zero query has no words and matches every record not deleted.
  auto empty = key("A", r);
  size_t none = build_word_list(empty.data(), 16, words.data());
  EXPECT_EQ(none, 0u);
  auto other = key("TYPHOID", r);
  EXPECT_TRUE(matches(other.data(), empty.data(), words.data(), none));
}

}  // namespace
}  // namespace kx::cfts
