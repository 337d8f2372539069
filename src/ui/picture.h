#pragma once
// Pictures as the form layer reads them (internal to the UI kit): an
// optional "@" function part, then after a blank an optional template; a
// picture not starting with "@" is a template alone.
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kx::ui {

struct Picture {
  std::string functions;  // function letters, upper-cased ("!", "D", ...)
  std::string tmpl;       // the template; empty when none

  bool has(char f) const { return functions.find(f) != std::string::npos; }
  bool upper() const { return has('!'); }
};

Picture parse_picture(std::string_view picture);

// Whether template character t is an edit position for a value of `type`
// (numeric: 9 # and the sign/blank positions; others: 9 # A N X ! Y L).
bool is_edit_position(char t, Value::Type type);

// Whether character c may be typed at a position with template character t
// (0 when there is no template) in a field of `type`; `c` is changed to the
// character stored (upper-cased for "!", "Y", "L" and the "@!" function).
bool accept_char(char t, Value::Type type, bool upper, char& c);

// A number through a numeric template ("999,999,999", "9,999.99"): digits
// right-aligned, commas left of the first digit blank, a minus sign before
// the first digit; a number that does not fit shows "*" in every digit
// position. The result has the template's length.
std::string format_numeric(double number, std::string_view tmpl);

// A number without template: right-aligned in 10 (wider when needed),
// integers as digits, others in their shortest exact decimal form.
std::string format_number_plain(double number);

}  // namespace kx::ui
