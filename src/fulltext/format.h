#pragma once
// The .IA file and the rules that turn a text into a signature.
//
// File: a 512-byte header, then `count` signature records of L bytes each
// (L = 16, 32 or 64); record n (1-based) is at 512 + (n - 1) * L. No magic,
// no trailer. All integers little-endian.
//
// Header: 0 u32 record count (deleted ones included) | 4 u32 L | 8 u32
// log2(L) | 12 u8 fold flag (1 = fold a..z to upper case) | 13 u8 0 | 14 u16
// filter mode (1 = seven-bit printable filter) | 16 u8 pair-table flag (1 =
// letter pairs take their bit from the pair table; only with L = 32 and
// folding) | 17..511 zero.
//
// Bits: hashed bit h is byte h/8, mask 0x80 >> h%8 (MSB first); pair-table
// bit v is byte v/8, mask 1 << v%8 (LSB first). The deleted mark is 0x80 of
// byte 0, which no keying rule ever sets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kx::cfts {

inline constexpr uint32_t kHeaderSize = 512;

struct Header {
  uint32_t count = 0;
  uint32_t record_length = 16;
  uint32_t length_shift = 4;
  uint8_t fold = 0;
  uint16_t filter_mode = 1;
  uint8_t pair_table = 0;
};

using HeaderImage = std::array<uint8_t, kHeaderSize>;

// Writes every field; reserved bytes become zero.
HeaderImage encode_header(const Header& h);
// Takes the fields as found (reserved bytes ignored).
Header decode_header(const HeaderImage& image);
// True when the engine can work on the header without reading or writing
// outside a record: L is 16, 32 or 64, the shift is log2(L), and the pair
// table (bits up to 255) is not asked for on 16-byte records.
bool header_usable(const Header& h);

// Count field of a header image.
uint32_t image_count(const HeaderImage& image);
void set_image_count(HeaderImage& image, uint32_t count);

// Size class 1..3 (clamped) -> L 16, 32, 64.
uint32_t class_record_length(int size_class);
uint32_t length_shift_of(uint32_t record_length);

// Offset of record n (n >= 1), in 64-bit arithmetic.
inline uint64_t record_offset(uint32_t n, uint32_t length_shift) {
  return kHeaderSize + (static_cast<uint64_t>(n - 1) << length_shift);
}

// How a handle keys and compares characters, taken from its header.
struct KeyRules {
  uint32_t record_length = 16;
  bool fold = false;
  bool filter = false;
  bool pair_table = false;
};
KeyRules rules_of(const Header& h);

// Fold (when on) then filter (when on): a..z -> A..Z; & 0x7F, below 0x20 or
// 0x7F -> blank.
inline uint8_t normalise(uint8_t c, const KeyRules& r) {
  if (r.fold && c >= 0x61 && c <= 0x7A) c = static_cast<uint8_t>(c - 0x20);
  if (r.filter) {
    c &= 0x7F;
    if (c < 0x20 || c == 0x7F) c = 0x20;
  }
  return c;
}

// normalise() as a 256-entry table for the rules' fold and filter settings.
const uint8_t* normalise_table(const KeyRules& r);

// The text up to its first NUL.
std::string_view until_nul(std::string_view text);

// Pair-table cell for two upper-case letters (row = first letter).
extern const uint8_t kPairTable[26][26];

// Hashed bit of the pair (p, c) in a record of L bytes: (78c + p) mod
// (8L - 1) in 16-bit arithmetic, 0 becoming 1.
uint16_t hashed_bit(uint8_t p, uint8_t c, uint32_t record_length);

// Clears the L bytes at `record` and sets the bits of every pair of adjacent
// normalised characters of text (cut at NUL) that contains no blank.
void key_text(std::string_view text, const KeyRules& r, uint8_t* record);

inline bool is_deleted(const uint8_t* record) { return (record[0] & 0x80) != 0; }

// Little-endian 16-bit word i of a record.
inline uint16_t record_word(const uint8_t* record, size_t i) {
  return static_cast<uint16_t>(record[2 * i] | (record[2 * i + 1] << 8));
}

// Positions of the non-zero words of the query, ascending; returns how many
// were written to `positions` (room for L/2).
size_t build_word_list(const uint8_t* query, uint32_t record_length, uint16_t* positions);

// The containment test: the record is not deleted and holds every bit of the
// query's words at the listed positions.
inline bool matches(const uint8_t* record, const uint8_t* query, const uint16_t* positions,
                    size_t n) {
  if (is_deleted(record)) return false;
  for (size_t k = 0; k < n; ++k) {
    uint16_t q = record_word(query, positions[k]);
    if ((record_word(record, positions[k]) & q) != q) return false;
  }
  return true;
}

// Verify: does `target` match `source` under the rules (see Engine::verify).
bool verify_text(std::string_view source, std::string_view target, int type, const KeyRules& r);

}  // namespace kx::cfts
