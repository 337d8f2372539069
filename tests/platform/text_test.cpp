// The shared text and path helpers: upper case touches a-z alone, trimming
// takes only the chosen padding from the chosen ends, and a path splits at
// its last '/' with "." and "/" for the two edge directories.
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::text {
namespace {

TEST(Text, UpperRaisesOnlyAsciiLetters) {
  EXPECT_EQ(upper(""), "");
  EXPECT_EQ(upper("abc xyz 09 AZ"), "ABC XYZ 09 AZ");
  EXPECT_EQ(upper("`{@["), "`{@[");         // neighbours of a-z and A-Z unchanged
  const std::string high = "\x82\xe9\xa4";  // CP437 e-acute, Latin-1 e-acute, n-tilde
  EXPECT_EQ(upper(high), high);
}

TEST(Text, TrimTakesOnlyTheChosenPaddingFromTheChosenEnds) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    Side side;
    std::string_view pad;
    std::string out;
  };
  const Case cases[] = {
      {"  a b  ", Side::Both, kBlanks, "a b"},
      {"  a b  ", Side::Left, kBlanks, "a b  "},
      {"  a b  ", Side::Right, kBlanks, "  a b"},
      {"      ", Side::Both, kBlanks, ""},
      {"      ", Side::Left, kBlanks, ""},
      {"      ", Side::Right, kBlanks, ""},
      {"", Side::Both, kBlanks, ""},
      {"\0 a \0"s, Side::Both, kBlanks, "\0 a \0"s},  // NULs are not blanks
      {"\0 a \0"s, Side::Both, kBlanksAndNuls, "a"},
      {"\0 a \0"s, Side::Right, kBlanksAndNuls, "\0 a"s},
      {" \0a\t "s, Side::Left, kBlanksAndNuls, "a\t "},     // tabs are not padding
      {"a\0b\0\0"s, Side::Right, kBlanksAndNuls, "a\0b"s},  // inner NULs kept
      {"\0\0 \0"s, Side::Both, kBlanksAndNuls, ""},
      {"--x--", Side::Both, "-", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in, c.side, c.pad), c.out)
        << '"' << c.in << "\" side " << static_cast<int>(c.side);
  }
}

TEST(Text, PathSplitsAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"ICD9.DBF", ".", "ICD9.DBF"},
      {"/ICD9.DBF", "/", "ICD9.DBF"},
      {"/data/icd/ICD9.DBF", "/data/icd", "ICD9.DBF"},
      {"rel/ICD9.NTX", "rel", "ICD9.NTX"},
      {"/data/", "/data", ""},
      {"", ".", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dir_of(c.path), c.dir) << c.path;
    EXPECT_EQ(base_name(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace kx::text
