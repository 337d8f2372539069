// The shared text and path helpers: upper case touches a-z alone, and a
// path splits at its last '/' with "." and "/" for the two edge directories.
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
