/*
 * Works on bytes alone, without locale or file system: paths are cut purely at their last '/'.
 */
#include "platform/core/text.h"

namespace kx::text {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string_view trim(std::string_view s, Side side, std::string_view pad) {
  size_t begin = 0;
  size_t end = s.size();
  // Each loop stops where the ends meet, so text that is all padding gives an empty view, never a
  // negative length.
  if (side != Side::Right)
    while (begin < end && pad.find(s[begin]) != std::string_view::npos) ++begin;
  if (side != Side::Left)
    while (end > begin && pad.find(s[end - 1]) != std::string_view::npos) --end;
  return s.substr(begin, end - begin);
}

std::string dir_of(const std::string& path) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  // Cutting at position 0 would leave nothing: "/A.DBF" must give "/".
  if (p == 0) return "/";
  return path.substr(0, p);
}

std::string base_name(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace kx::text
