/*
 * Splits a picture into function letters and a template, then applies templates in two directions:
 * judging characters as they are typed, and laying out finished numbers. parse_picture comes
 * first; its template supplies the characters that is_edit_position and accept_char are asked
 * about one at a time, and the whole string that format_numeric fills. Rounding is left to STR, so
 * a number through a template rounds as STR does. Nothing is kept between calls.
 */
#include "ui/picture.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/core/text.h"
#include "ui/dialog.h"

namespace kx::ui {
namespace {

using text::upper;
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// isalpha is undefined for negative values, which a plain char above 127 can be, hence the cast.
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

Picture parse_picture(std::string_view picture) {
  Picture p;
  if (!picture.empty() && picture.front() == '@') {
    const size_t blank = picture.find(' ');
    // The function part lies between the "@" and the first blank: for "@! 999" the blank is at 2,
    // so one character, "!", is taken and "999" is the template.
    const std::string_view f =
        picture.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1);
    for (char c : f) p.functions += upper(c);
    if (blank != std::string_view::npos) p.tmpl = std::string(picture.substr(blank + 1));
  } else {
    p.tmpl = std::string(picture);
  }
  return p;
}

bool is_edit_position(char t, Value::Type type) {
  const char u = upper(t);
  if (type == Value::Type::Numeric) return t == '9' || t == '#';
  return u == '9' || u == '#' || u == 'A' || u == 'N' || u == 'X' || u == '!' || u == 'Y' ||
         u == 'L';
}

bool accept_char(char t, Value::Type type, bool force_upper, char& c) {
  // Control characters are refused for every type, before the template is looked at.
  if (static_cast<unsigned char>(c) < 32) return false;
  const char u = upper(t);
  // For numbers the template character plays no part; sign, point and blank are accepted at each
  // position.
  if (type == Value::Type::Numeric) {
    return is_digit(c) || c == '-' || c == '.' || c == ' ' || c == '+';
  }
  if (type == Value::Type::Date) return is_digit(c) || c == ' ';
  if (type == Value::Type::Logical) {
    const char cu = upper(c);
    if (u == 'Y') {
      if (cu != 'Y' && cu != 'N') return false;
    } else if (cu != 'T' && cu != 'F' && cu != 'Y' && cu != 'N') {
      return false;
    }
    // The stored letter is upper case whether or not the caller asked for it, so this branch can
    // return before the force_upper step.
    c = cu;
    return true;
  }
  switch (u) {
    // Without a template any character that passed the control test is accepted, just as with "X".
    case 0:
    case 'X':
      break;
    case '9':
      if (!is_digit(c) && c != '-' && c != '+' && c != '.' && c != ' ') return false;
      break;
    case '#':
      if (!is_digit(c) && c != '-' && c != '+' && c != ' ') return false;
      break;
    case 'A':
      if (!is_alpha(c)) return false;
      break;
    case 'N':
      if (!is_alpha(c) && !is_digit(c)) return false;
      break;
    case '!':
      c = upper(c);
      break;
    case 'Y':
      c = upper(c);
      if (c != 'Y' && c != 'N') return false;
      break;
    case 'L':
      c = upper(c);
      if (c != 'T' && c != 'F' && c != 'Y' && c != 'N') return false;
      break;
    default:
      break;
  }
  if (force_upper) c = upper(c);
  return true;
}

std::string format_numeric(double number, std::string_view tmpl) {
  std::string out(tmpl);
  const size_t point = tmpl.find('.');
  // Without a point the whole template is the integer part, and the fraction loop at the end finds
  // nothing to do.
  const size_t int_end = point == std::string_view::npos ? tmpl.size() : point;
  int int_positions = 0, dec_positions = 0;
  for (size_t i = 0; i < tmpl.size(); ++i)
    if (tmpl[i] == '9' || tmpl[i] == '#') ++(i < int_end ? int_positions : dec_positions);

  auto stars = [&] {
    for (char& c : out)
      if (c == '9' || c == '#') c = '*';
    return out;
  };
  if (!std::isfinite(number)) return stars();

  // Digits of the rounded magnitude: integer part and fraction.
  const std::string text = STR(std::fabs(number), 40, dec_positions);
  // STR answers with stars when 40 characters are too few; they must not be taken for digits
  // below.
  if (text.find('*') != std::string::npos) return stars();
  std::string digits(text.substr(text.find_first_not_of(' ')));
  std::string frac;
  if (const size_t dot = digits.find('.'); dot != std::string::npos) {
    frac = digits.substr(dot + 1);
    digits.resize(dot);
  }
  // The minus is kept only if a digit other than zero survives the rounding, first in the integer
  // part and then in the fraction: -0.004 through "9.99" shows no sign.
  bool negative = number < 0 && digits.find_first_not_of("0") != std::string::npos;
  if (!negative && number < 0) negative = frac.find_first_not_of('0') != std::string::npos;
  // "0.50" shows as ".50" when there is no integer digit position.
  if (digits == "0" && int_positions == 0) digits.clear();
  // The sign needs a digit position of its own: "999" holds -99, but -100 needs four places and
  // gives stars.
  if (static_cast<int>(digits.size()) + (negative ? 1 : 0) > int_positions) return stars();

  // Integer part, right to left.
  int next = static_cast<int>(digits.size()) - 1;
  bool sign_placed = !negative;
  // next runs below 0 once the digits are used up; the first free position after that takes the
  // minus and the others turn blank. In "999,999" the number -123 puts its minus where the comma
  // was: "   -123".
  for (size_t k = int_end; k-- > 0;) {
    char& c = out[k];
    if (tmpl[k] == '9' || tmpl[k] == '#') {
      if (next >= 0) {
        c = digits[static_cast<size_t>(next--)];
      } else if (!sign_placed) {
        c = '-';
        sign_placed = true;
      } else {
        c = ' ';
      }
    } else if (tmpl[k] == ',') {
      if (next >= 0) {
        c = ',';
      } else if (!sign_placed) {
        c = '-';
        sign_placed = true;
      } else {
        c = ' ';
      }
    }
  }
  // Fraction, left to right.
  size_t f = 0;
  // STR stops at 15 decimals, so fraction positions beyond those are filled with zeros.
  for (size_t k = int_end + 1; k < tmpl.size(); ++k)
    if (tmpl[k] == '9' || tmpl[k] == '#') out[k] = f < frac.size() ? frac[f++] : '0';
  return out;
}

std::string format_number_plain(double number) {
  std::string s;
  if (!std::isfinite(number)) {
    s = "*";
  } else if (number == std::trunc(number) && std::fabs(number) < 1e18) {
    s = std::to_string(static_cast<int64_t>(number));
  } else {
    char buf[400];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // double.
    auto res = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
    s.assign(buf, res.ptr);
  }
  if (s.size() < 10) s.insert(0, 10 - s.size(), ' ');
  return s;
}

}  // namespace kx::ui
