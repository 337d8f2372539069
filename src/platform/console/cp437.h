#pragma once
// Code page 437, the character set of the PC text screen, and its standard
// Unicode mapping. Bytes 0x01-0x1F and 0x7F are the PC glyphs (smileys,
// arrows, ...), not control characters; 0x00 shows as a space.
//
// Used by the terminal view (to draw cells), by the scripted console (to
// print readable screen dumps) and by tests that want to write expected
// screen text with box-drawing characters in UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// The Unicode code point that byte b shows as (0x00 -> U+0020).
char32_t cp437_to_unicode(uint8_t b);

// The byte of code page 437 showing as code point u, or -1 when none does.
// U+0020 maps to 0x20 (not 0x00); U+00A0 to 0xFF.
int unicode_to_cp437(char32_t u);

// Every byte of `bytes` as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 text to code page 437 bytes; characters without a CP437 form (and
// malformed UTF-8) become `unmapped`.
std::string utf8_to_cp437(std::string_view utf8, char unmapped = '?');

// An ASCII stand-in for byte b, for terminals that cannot show Unicode:
// line and block characters become - | + # and the like, accented letters
// their base letter, anything else '?'. 0x20-0x7E map to themselves.
char cp437_to_ascii(uint8_t b);

}  // namespace kx
