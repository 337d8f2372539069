// STR, STRZERO, LENNUM, MOD.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ui/dialog.h"

namespace kx::ui {
namespace {

// The number with `decimals` decimals, rounded half away from zero, no
// padding: "-12.50".
std::string plain(double number, int decimals) {
  // The lone star marks a value without digits; STR pads it like a number and STRZERO looks for it
  // to skip the zero filling.
  if (!std::isfinite(number)) return std::string(1, '*');
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  const double a = std::fabs(number);
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(a * scale);
  std::string s;
  // Below this limit the scaled value fits 64 bits and is split as an integer: 1.05 with 2
  // decimals gives 105, then "1" and "5", and the fraction is padded to "05".
  if (scaled < 1e18) {
    const auto u = static_cast<uint64_t>(scaled);
    const auto p = static_cast<uint64_t>(scale);
    s = std::to_string(u / p);
    if (decimals > 0) {
      std::string frac = std::to_string(u % p);
      s += '.';
      s.append(static_cast<size_t>(decimals) - frac.size(), '0');
      s += frac;
    }
    // The sign depends on the rounded digits, so -0.004 with 2 decimals is "0.00" and not "-0.00".
    if (number < 0 && u != 0) s.insert(s.begin(), '-');
  } else {
    // The largest double has 309 integer digits, so sign, point and 15 decimals still fit.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, number);
    s = buf;
  }
  return s;
}

}  // namespace

std::string STR(double number, int length, int decimals) {
  if (length <= 0) return {};
  std::string s = plain(number, decimals);
  if (static_cast<int>(s.size()) > length) return std::string(static_cast<size_t>(length), '*');
  s.insert(0, static_cast<size_t>(length) - s.size(), ' ');
  return s;
}

std::string STRZERO(double number, int length, int decimals) {
  std::string s = STR(number, length, decimals);
  // An empty or starred result has no digits to fill and goes back as it is.
  if (s.empty() || s.find('*') != std::string::npos) return s;
  const size_t minus = s.find('-');
  if (minus == std::string::npos) {
    for (char& c : s) {
      if (c != ' ') break;
      c = '0';
    }
    return s;
  }
  // "  -5" -> "-005": the sign to the front, zeros between it and the digits.
  for (size_t i = 0; i <= minus; ++i) s[i] = '0';
  s[0] = '-';
  return s;
}

int LENNUM(double number) {
  // The length 1 matches the single star that stands for a non-finite number.
  if (!std::isfinite(number)) return 1;
  if (number == std::trunc(number) && std::fabs(number) < 1e18)
    return static_cast<int>(std::to_string(static_cast<int64_t>(number)).size());
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
  return static_cast<int>(res.ptr - buf);
}

double MOD(double number, double base) {
  if (base == 0) return number;
  double r = std::fmod(number, base);
  // fmod takes the sign of the number, while this result takes the sign of the base: MOD(-7, 3)
  // turns -1 into 2, and MOD(7, -3) turns 1 into -2.
  if (r != 0 && ((r < 0) != (base < 0))) r += base;
  return r;
}

}  // namespace kx::ui
