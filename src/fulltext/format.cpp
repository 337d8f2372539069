// File format and keying rules of the .IA index (see format.h).
#include "fulltext/format.h"

namespace kx::cfts {

namespace {

// Converts file headers to and from their byte image and turns text into fixed-length bit
// signatures. On opening a file, decode_header reads the fields, header_usable vets them and
// rules_of derives the keying rules; key_text then sets one bit for each pair of neighbouring
// characters under those rules. Records and queries must be keyed under the same rules, or equal
// pairs land on different bits. Header numbers are stored low byte first, whatever the machine's
// own order.
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Rows are the first letter of a pair, columns the second; each cell is the
// pair-table bit (0..255, never 7: bit 7 is the deleted mark). Frequent
// pairs have bits of their own, rare ones share the low bits.
const uint8_t kPairTable[26][26] = {
    /* A */ {0,   97, 217, 190, 20,  55,  160, 3,  170, 3,  72, 252, 197,
             253, 0,  188, 0,   252, 214, 254, 46, 98,  32, 26, 64,  47},
    /* B */ {155, 4,   0, 0, 146, 0,  0, 0,   171, 0, 0, 99, 0,
             0,   147, 0, 0, 108, 33, 0, 121, 0,   0, 0, 0,  0},
    /* C */ {237, 0,   33, 0, 226, 0,  0,   215, 150, 0, 115, 109, 0,
             0,   250, 0,  0, 161, 47, 234, 134, 0,   0, 0,   56,  3},
    /* D */ {122, 3,   3, 26, 250, 0,  27, 0,   229, 0, 0, 4,  4,
             3,   135, 0, 0,  123, 43, 3,  116, 0,   3, 0, 34, 0},
    /* E */ {198, 34, 235, 193, 117, 89,  110, 4,  43, 0,  3,   242, 152,
             252, 90, 144, 35,  255, 250, 251, 35, 65, 27, 148, 20,  3},
    /* F */ {91, 0,   0, 0, 124, 73, 0,  0,  179, 0, 0, 145, 0,
             0,  125, 0, 0, 111, 3,  36, 48, 0,   0, 0, 0,   0},
    /* G */ {126, 0,  0, 0, 196, 0,  5, 81, 74, 0, 0, 82, 5,
             75,  48, 0, 0, 180, 28, 3, 49, 0,  0, 0, 56, 0},
    /* H */ {194, 0,   0, 0, 227, 0, 0,  0,  163, 0, 0, 21,  3,
             6,   219, 0, 0, 100, 0, 57, 36, 0,   0, 0, 174, 0},
    /* I */ {199, 101, 253, 200, 156, 136, 153, 6,   0,   0, 6, 211, 164,
             255, 253, 102, 0,   181, 230, 251, 137, 127, 0, 3, 0,   83},
    /* J */ {3, 0, 0, 0, 37, 0, 0, 1, 1, 1, 1, 1, 1, 1, 8, 1, 1, 1, 1, 1, 37, 1, 1, 1, 1, 1},
    /* K */ {8, 1, 1, 1, 128, 1, 1, 1, 66, 1, 1, 3, 1, 9, 9, 1, 1, 1, 9, 1, 1, 1, 1, 1, 28, 1},
    /* L */ {250, 3,   10, 57, 252, 21, 3,   1,   248, 1, 29, 210, 22,
             1,   233, 10, 1,  1,   84, 165, 157, 11,  1, 1,  129, 1},
    /* M */ {223, 49,  1,   1, 249, 1, 1, 1,   224, 1, 1, 1, 67,
             11,  216, 139, 1, 1,   3, 1, 149, 1,   1, 1, 3, 1},
    /* N */ {225, 1,   203, 205, 251, 50,  241, 1,  228, 3,  50, 3,  3,
             44,  202, 3,   1,   12,  206, 252, 76, 51,  12, 1,  38, 3},
    /* O */ {77,  103, 166, 172, 38,  78,  175, 22,  130, 3,   13, 244, 243,
             255, 85,  220, 1,   253, 213, 208, 184, 51,  112, 52, 39,  3},
    /* P */ {189, 1,   1,  1, 239, 1,  1,  231, 167, 1, 1, 185, 1,
             1,   222, 29, 1, 186, 39, 93, 68,  1,   1, 1, 52,  1},
    /* Q */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 104, 1, 1, 1, 1, 1, 1},
    /* R */ {254, 94,  114, 118, 253, 40,  105, 40,  251, 1,  41, 30,  192,
             119, 254, 106, 1,   140, 176, 151, 141, 53,  13, 1,  158, 1},
    /* S */ {86, 1,   168, 2, 221, 14,  2,   173, 240, 2,  44, 69, 53,
             23, 201, 182, 3, 2,   183, 251, 177, 2,   14, 2,  58, 2},
    /* T */ {245, 2,   23, 3, 254, 2,  2,   218, 255, 2, 2, 30,  15,
             2,   246, 2,  2, 253, 54, 131, 159, 2,   3, 2, 178, 3},
    /* U */ {87,  88, 95,  58, 59,  15,  41,  2, 59, 2, 2, 209, 195,
             191, 42, 132, 2,  204, 187, 169, 2, 2,  2, 3, 2,   2},
    /* V */ {142, 2, 2, 2, 207, 2, 2, 2, 133, 2, 2, 2, 2, 2, 54, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2},
    /* W */ {143, 2, 2, 2, 70, 2, 2, 24, 60, 2, 3, 3, 2, 16, 61, 2, 2, 3, 3, 2, 2, 2, 2, 2, 2, 2},
    /* X */ {3, 2, 16, 2, 24, 2, 2, 2, 31, 2, 2, 2, 2, 2, 17, 17, 2, 2, 2, 42, 2, 2, 2, 2, 25, 2},
    /* Y */ {25, 18, 45, 79, 18, 2,   3, 2, 3, 3, 3, 120, 19,
             96, 19, 80, 3,  71, 107, 3, 3, 3, 3, 3, 3,   3},
    /* Z */ {45, 3, 3, 3, 63, 3, 3, 3, 31, 3, 3, 3, 3, 3, 46, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3},
};

HeaderImage encode_header(const Header& h) {
  HeaderImage img{};
  put32(&img[0], h.count);
  put32(&img[4], h.record_length);
  put32(&img[8], h.length_shift);
  img[12] = h.fold;
  img[13] = 0;
  img[14] = static_cast<uint8_t>(h.filter_mode);
  img[15] = static_cast<uint8_t>(h.filter_mode >> 8);
  img[16] = h.pair_table;
  return img;
}

// Byte 13 and the bytes past 16 are not carried into the Header, so encoding a decoded header
// loses them; the handle keeps the image itself for writing back.
Header decode_header(const HeaderImage& img) {
  Header h;
  h.count = get32(&img[0]);
  h.record_length = get32(&img[4]);
  h.length_shift = get32(&img[8]);
  h.fold = img[12];
  h.filter_mode = static_cast<uint16_t>(img[14] | (img[15] << 8));
  h.pair_table = img[16];
  return h;
}

bool header_usable(const Header& h) {
  if (h.record_length != 16 && h.record_length != 32 && h.record_length != 64) return false;
  // Record offsets are computed from the shift and buffer sizes from the length, so a header where
  // the two disagree would place records wrongly.
  if (h.length_shift != length_shift_of(h.record_length)) return false;
  if (h.pair_table == 1 && h.record_length < 32) return false;
  return true;
}

uint32_t image_count(const HeaderImage& img) { return get32(&img[0]); }
void set_image_count(HeaderImage& img, uint32_t count) { put32(&img[0], count); }

uint32_t class_record_length(int size_class) {
  if (size_class <= 1) return 16;
  if (size_class == 2) return 32;
  return 64;
}

// Finds the smallest shift whose power of two reaches the length: 16 gives 4, 64 gives 6, and 48
// would also give 6. The limit of 31 keeps the shift within the 32-bit type.
uint32_t length_shift_of(uint32_t record_length) {
  uint32_t shift = 0;
  while ((uint32_t{1} << shift) < record_length && shift < 31) ++shift;
  return shift;
}

// Only the value 1 switches a rule on; a filter_mode of 2, say, stays in the header but keys
// without the filter.
KeyRules rules_of(const Header& h) {
  KeyRules r;
  r.record_length = h.record_length;
  r.fold = h.fold == 1;
  r.filter = h.filter_mode == 1;
  // The pair table addresses bits up to 255: never on 16-byte records.
  r.pair_table = h.pair_table == 1 && h.record_length >= 32;
  return r;
}

namespace {

// Holds normalise() worked out for every byte under each mix of fold and filter, so keying costs
// one lookup per character. The bits of v must match the index in normalise_table: fold and filter
// together are 3.
struct NormaliseTables {
  uint8_t t[4][256];  // index: fold + 2 * filter
  NormaliseTables() {
    for (int v = 0; v < 4; ++v) {
      KeyRules r;
      r.fold = (v & 1) != 0;
      r.filter = (v & 2) != 0;
      for (int c = 0; c < 256; ++c) t[v][c] = normalise(static_cast<uint8_t>(c), r);
    }
  }
};

}  // namespace

const uint8_t* normalise_table(const KeyRules& r) {
  // Built once, on the first call, and kept from then on, so callers may hold the pointer.
  static const NormaliseTables tables;
  return tables.t[(r.fold ? 1 : 0) + (r.filter ? 2 : 0)];
}

std::string_view until_nul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// For 'A' then 'B' in 16-byte records, 78 * 66 + 65 = 5213, and 5213 % 127 = 6; 'B' then 'A' gives
// 56, so order counts. The sum is at most 20145 and fits 16 bits.
uint16_t hashed_bit(uint8_t p, uint8_t c, uint32_t record_length) {
  uint16_t modulus = static_cast<uint16_t>(8 * record_length - 1);
  uint16_t sum = static_cast<uint16_t>(78 * c + p);
  uint16_t h = static_cast<uint16_t>(sum % modulus);
  // Hashed bit 0 would be the top bit of byte 0, the deleted mark, so a remainder of 0 moves to 1.
  return h == 0 ? uint16_t{1} : h;
}

void key_text(std::string_view text, const KeyRules& r, uint8_t* record) {
  // Clears the whole record, its deleted mark included, so text shorter than two characters leaves
  // all zeros.
  for (uint32_t i = 0; i < r.record_length; ++i) record[i] = 0;
  text = until_nul(text);
  if (text.size() < 2) return;
  const uint8_t* norm = normalise_table(r);
  uint8_t prev = norm[static_cast<uint8_t>(text[0])];
  for (size_t i = 1; i < text.size(); ++i) {
    uint8_t cur = norm[static_cast<uint8_t>(text[i])];
    // A space on either side breaks the pair, so "AB CD" sets bits for AB and CD but none for B
    // with C.
    if (prev != 0x20 && cur != 0x20) {
      if (r.pair_table && prev >= 'A' && prev <= 'Z' && cur >= 'A' && cur <= 'Z') {
        uint8_t v = kPairTable[prev - 'A'][cur - 'A'];
        record[v >> 3] |= static_cast<uint8_t>(1u << (v & 7));
      } else {
        uint16_t h = hashed_bit(prev, cur, r.record_length);
        // Hashed bits count from the top of a byte, table bits from the bottom: 10 is mask 0x20 of
        // byte 1 here and 0x04 there.
        record[h >> 3] |= static_cast<uint8_t>(0x80u >> (h & 7));
      }
    }
    prev = cur;
  }
}

// Lists in ascending order the 16-bit words of the query that hold a bit; a zero word asks for
// nothing and so can rule out no record. The positions array needs room for record_length / 2
// entries, and a blank query returns 0.
size_t build_word_list(const uint8_t* query, uint32_t record_length, uint16_t* positions) {
  size_t n = 0;
  for (uint32_t i = 0; i < record_length / 2; ++i)
    if (record_word(query, i) != 0) positions[n++] = static_cast<uint16_t>(i);
  return n;
}

}  // namespace kx::cfts
