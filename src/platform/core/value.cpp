/*
 * Converts dates between calendar form, day number and eight-digit text. Both conversions count
 * years from March, which puts the leap day last, and from_dtos() runs one after the other to
 * check its input.
 */
#include "platform/core/value.h"

#include <cstdio>

namespace kx {

Date Date::from_ymd(int y, int m, int d) {
  // Gregorian calendar to Julian day number (Fliegel and Van Flandern).
  int64_t a = (14 - m) / 12;
  int64_t yy = y + 4800 - a;
  int64_t mm = m + 12 * a - 3;
  return Date{d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045};
}

void Date::to_ymd(int& y, int& m, int& d) const {
  int64_t a = jdn + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  // mm / 10 is 1 only for January and February, undoing that shift here and in the year.
  m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

std::string Date::dtos() const {
  if (blank()) return "        ";
  int y, m, d;
  to_ymd(y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
  return buf;
}

Date Date::from_dtos(const std::string& s) {
  if (s.size() != 8) return {};
  int y = 0, m = 0, d = 0;
  for (int i = 0; i < 8; ++i) {
    if (s[static_cast<size_t>(i)] < '0' || s[static_cast<size_t>(i)] > '9') return {};
  }
  y = std::stoi(s.substr(0, 4));
  m = std::stoi(s.substr(4, 2));
  d = std::stoi(s.substr(6, 2));
  if (m < 1 || m > 12 || d < 1 || d > 31) return {};
  Date r = from_ymd(y, m, d);
  int y2, m2, d2;
  // Day 30 of February passes the range test, but 20230230 comes back as 2 March and is refused.
  r.to_ymd(y2, m2, d2);
  if (y2 != y || m2 != m || d2 != d) return {};
  return r;
}

}  // namespace kx
