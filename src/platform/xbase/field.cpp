/*
 * Checks field definitions and converts between a field's stored bytes and typed values. Reading
 * is lenient: decode_field() turns unreadable numbers into 0 and does not fail. Writing is strict:
 * encode_field() reports a wrong type or a number that does not fit. Both number output here and
 * STR() in expressions go through format_number(), so rounding is the same in tables and keys.
 */
#include "platform/xbase/field.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/text.h"

namespace kx::xbase {

Status validate_field(const FieldDef& f) {
  auto bad = [&](const std::string& why) {
    return Status(
        Err::Invalid,
        "invalid field " + (f.name.empty() ? std::string("(no name)") : f.name) + ": " + why);
  };
  if (f.name.empty() || f.name.size() > 10) return bad("name must have 1 to 10 characters");
  if (!std::isalpha(static_cast<unsigned char>(f.name[0])))
    return bad("name must begin with a letter");
  for (char c : f.name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isupper(u) || std::isdigit(u) || c == '_'))
      return bad("name must be upper-case letters, digits, _");
  }
  switch (f.type) {
    case 'C':
      if (f.len < 1 || f.len > 1024) return bad("character width must be 1 to 1024");
      if (f.dec != 0) return bad("character field has no decimals");
      break;
    case 'N':
      if (f.len < 1 || f.len > 19) return bad("numeric width must be 1 to 19");
      // Decimals need room for the point and one digit before it, so a width of 5 allows at most
      // 3, as in "1.234".
      if (f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
        return bad("too many decimals for the width");
      break;
    case 'D':
      if (f.len != 8 || f.dec != 0) return bad("date fields are 8 wide");
      break;
    case 'L':
      if (f.len != 1 || f.dec != 0) return bad("logical fields are 1 wide");
      break;
    case 'M':
      if (f.len != 10 || f.dec != 0) return bad("memo fields are 10 wide");
      break;
    default:
      return bad(std::string("unknown type '") + f.type + "'");
  }
  return {};
}

// Gives exactly len characters, right-aligned, or an empty string when the value or the sizes are
// out of range. Callers must test for empty and choose between an error and a filler.
std::string format_number(double n, int len, int dec) {
  if (!std::isfinite(n) || len <= 0 || len > 40) return {};
  if (dec < 0 || dec > 15) return {};
  // Halves round away from zero, as tables show them; the nudge keeps a
  // value like 12.345 (stored as 12.34499...) rounding up.
  double scale = std::pow(10.0, dec);
  double scaled = n * scale;
  scaled += std::copysign(std::fabs(scaled) * 1e-12, scaled);
  double rounded = std::round(scaled) / scale;
  // With this limit and at most 15 decimals the text stays well inside buf.
  if (std::fabs(rounded) >= 1e20) return {};
  char buf[128];
  std::snprintf(buf, sizeof buf, "%*.*f", len, dec, rounded);
  std::string s = buf;
  // "-0.00" reads oddly and sorts wrongly: a value that rounds to zero is 0.
  bool all_zero = true;
  for (char c : s)
    if (c >= '1' && c <= '9') all_zero = false;
  // For example, -0.004 with 2 decimals prints as "-0.00" and is replaced by "0.00".
  if (all_zero && s.find('-') != std::string::npos) {
    std::snprintf(buf, sizeof buf, "%*.*f", len, dec, 0.0);
    s = buf;
  }
  // The width in snprintf() is only a minimum. 1234.5 with length 5 and 2 decimals prints as
  // "1234.50", seven characters, and is refused.
  if (static_cast<int>(s.size()) > len) return {};
  return s;
}

namespace {

std::string trim(std::string_view b) {
  return std::string(text::trim(b, text::Side::Both, text::kBlanksAndNuls));
}

double parse_number(std::string_view bytes) {
  std::string t = trim(bytes);
  if (t.empty()) return 0;
  char* end = nullptr;
  // Reads the leading number and ignores what follows, so "12abc" gives 12 and text without a
  // number gives 0.
  double d = std::strtod(t.c_str(), &end);
  if (!std::isfinite(d)) return 0;
  return d;
}

}  // namespace

Value decode_field(const FieldDef& f, std::string_view bytes) {
  switch (f.type) {
    case 'N':
    case 'F':
    case 'M':
      // For a memo field the value is the block number, not the text; the text has to be read from
      // the memo file.
      return Value(parse_number(bytes));
    case 'D': {
      std::string t = trim(bytes);
      return Value(Date::from_dtos(t));
    }
    case 'L': {
      char c = bytes.empty() ? ' ' : bytes[0];
      // A blank or empty logical reads as false, so the difference between blank and F is lost
      // once decoded.
      return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    default:
      // Character values keep their trailing blanks; callers trim where they need to.
      return Value(std::string(bytes));
  }
}

namespace {
Result<std::string> encode_raw(const FieldDef& f, const Value& v);
}

// Always exactly f.len bytes, whatever the definition says.
Result<std::string> encode_field(const FieldDef& f, const Value& v) {
  auto s = encode_raw(f, v);
  if (s && s->size() != static_cast<size_t>(f.len)) s->resize(static_cast<size_t>(f.len), ' ');
  return s;
}

namespace {
Result<std::string> encode_raw(const FieldDef& f, const Value& v) {
  const size_t len = static_cast<size_t>(f.len);
  auto mismatch = [&] {
    return Status(Err::Invalid, "type mismatch: field " + f.name + " is " + std::string(1, f.type));
  };
  switch (f.type) {
    case 'N':
    case 'F': {
      if (!v.is_num()) return mismatch();
      std::string s = format_number(v.num(), f.len, f.dec);
      if (s.empty()) return Status(Err::Invalid, "field numeric overflow: " + f.name);
      return s;
    }
    case 'D':
      if (!v.is_date()) return mismatch();
      return v.date().dtos();
    case 'L':
      if (!v.is_logical()) return mismatch();
      return std::string(1, v.logical() ? 'T' : 'F');
    // The bytes of a memo field are a block number that exists only after the text has been
    // stored, so it cannot be made from the value alone.
    case 'M':
      return Status(Err::Invalid, "memo field " + f.name + " is written through its memo file");
    default: {
      if (!v.is_char()) return mismatch();
      std::string s = v.str();
      // Longer text is cut without an error: "ABCDE" in a field 3 wide becomes "ABC".
      s.resize(len, ' ');
      return s;
    }
  }
}

}  // namespace

Value blank_value(const FieldDef& f) {
  switch (f.type) {
    case 'N':
    case 'F':
      return Value(0.0);
    case 'D':
      return Value(Date{});
    case 'L':
      return Value(false);
    case 'M':
      // A blank memo is empty text, although decode_field() yields a number for the same field.
      return Value(std::string());
    default:
      return Value(std::string(static_cast<size_t>(f.len), ' '));
  }
}

}  // namespace kx::xbase
