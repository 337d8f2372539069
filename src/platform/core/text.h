#pragma once
// Small text and path helpers every layer uses: upper case as the screens
// and the DOS names compare it (a-z only, bytes above 127 kept), trimming
// padding from either end, and the directory and file-name parts of a '/'
// path.
#include <string>
#include <string_view>

namespace kx::text {

// `s` with a-z raised to A-Z; every other byte as it is. Screen text is code
// page 437 and names and codes are ASCII, so the C library's upper case of
// the current locale (a single-byte one raises bytes above 127 by its own
// code page) is not used anywhere.
std::string upper(std::string_view s);
char upper(char c);

// The plain ASCII classes, for text that must read the same under every
// locale (expressions of index keys, figures in the environment): the C
// library's classes follow the current locale.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Which ends of a text `trim` takes padding from.
enum class Side { Left, Right, Both };

// Blanks: the padding of screen fields and character fields.
inline constexpr std::string_view kBlanks = " ";
// Blanks and NULs: a field written by a program that pads with zero bytes.
inline constexpr std::string_view kBlanksAndNuls{" \0", 2};

// The part of `s` left without the run of bytes from `pad` at the `side`
// end(s); empty when every byte is padding. A view into `s` (no copy, so the
// colour and screen paths stay free of allocations): keep it no longer than
// `s`, and copy it into a std::string to keep the text.
std::string_view trim(std::string_view s, Side side = Side::Both, std::string_view pad = kBlanks);

// The directory of `path`: "." without a '/', "/" for a name in the root.
std::string dir_of(const std::string& path);

// The part of `path` after its last '/' (all of it without one).
std::string base_name(const std::string& path);

}  // namespace kx::text
