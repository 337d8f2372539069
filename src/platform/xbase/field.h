#pragma once
// Field definitions of a dBASE III table and the conversion of a field's
// bytes to and from a typed Value.
//
// Encodings (as stored in the record):
//   C  left-justified, blank-padded to the width; bytes taken as they are.
//   N  right-aligned ASCII, '-' in front, exactly `dec` digits after the
//      point; all blanks reads as 0.
//   D  "YYYYMMDD"; 8 blanks is the blank date (Date{} with jdn 0).
//   L  'T'/'F' ('Y','N' and lower case read too); '?' or blank reads false.
//   M  10-character right-aligned block number of the .DBT file; blank means
//      "no memo". The Value of a memo field is its text (see memo.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/status.h"
#include "platform/core/value.h"

namespace kx::xbase {

struct FieldDef {
  std::string name;  // upper case, 1 to 10 characters
  char type = 'C';   // 'C', 'N', 'D', 'L' or 'M'
  int len = 0;       // bytes in the record (D 8, L 1, M 10)
  int dec = 0;       // decimals of an N field, else 0
  int offset = 0;    // position in the record (the deletion flag is byte 0)
};

// Checks a definition (name syntax, known type, width limits: C 1-1024,
// N 1-19 with dec <= len - 2 when dec > 0, D 8, L 1, M 10). Err::Invalid
// naming the field when wrong.
Status validate_field(const FieldDef& f);

// Decodes the bytes of field `f` (exactly f.len bytes). For M this yields
// the block number as a Numeric value; the engine reads the memo text.
Value decode_field(const FieldDef& f, std::string_view bytes);

// Encodes `v` for field `f` into exactly f.len bytes: C cut or padded; N
// formatted with f.dec decimals (Err::Invalid "field numeric overflow" when
// it does not fit); D as YYYYMMDD; L as T/F. A value of the wrong type is
// Err::Invalid "type mismatch". M fields are encoded by the memo writer.
Result<std::string> encode_field(const FieldDef& f, const Value& v);

// The blank Value of a field's type (C: f.len blanks, N: 0, D: blank, L:
// false, M: "").
Value blank_value(const FieldDef& f);

// Formats a number right-aligned in `len` characters with `dec` decimals;
// empty when it does not fit.
std::string format_number(double n, int len, int dec);

}  // namespace kx::xbase
