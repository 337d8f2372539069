// KEYREMOVE: the progress term leaves the key text stored at offset 22 of a
// finished index file; a file without the term stays byte for byte.
#include <gtest/gtest.h>

#include "data/bar_ntx.h"
#include "data/data_fixture.h"

namespace kx::data {
namespace {

using testkit::DataStation;

// An index header as the engine writes it: 22 bytes, then the key text
// NUL-padded to 256 bytes, then the rest of the page.
std::string header_with_key(const std::string& key) {
  std::string b(1024, '\0');
  b[0] = 6;
  b[14] = 7;
  b.replace(22, key.size(), key);
  b[1000] = 'Z';  // a byte past the key area that must survive
  return b;
}

TEST(KeyRemove, StripsTheTermUpToItsClosingParenthesis) {
  struct Case {
    std::string stored, expect;
  };
  const Case cases[] = {
      {"CODE+R_NO+bar_ntx()", "CODE+R_NO"},
      {"CHG_TABLE+UPPER(CHG_DESC)+bar_ntx()", "CHG_TABLE+UPPER(CHG_DESC)"},
      {"CODE+R_NO+BAR_NTX(18, 10)", "CODE+R_NO"},
      {"A+Bar_Ntx()+B", "A"},               // the text ends where the term began
      {"CODE+R_NO+bar_ntx(", "CODE+R_NO"},  // no ")": zeroed to the end of the 255 bytes read
  };
  for (const Case& c : cases) {
    DataStation st;
    const std::string path = st.data("ICD9.NTX");
    const std::string before = header_with_key(c.stored);
    testkit::write_file(path, before);
    EXPECT_TRUE(KEYREMOVE(*st.app, "D:ICD9.NTX")) << c.stored;
    std::string after = testkit::read_file(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(testkit::stored_key(path), c.expect);
    EXPECT_EQ(after[22 + c.expect.size()], '\0');
    // Only the term's bytes changed.
    size_t at = c.expect.size();
    size_t close = c.stored.find(')', at);
    size_t end = close == std::string::npos ? 255 : close + 1;
    for (size_t i = 0; i < after.size(); ++i) {
      if (i >= 22 + at && i < 22 + end)
        EXPECT_EQ(after[i], '\0') << i;
      else
        EXPECT_EQ(after[i], before[i]) << i;
    }
  }
}

TEST(KeyRemove, NoTermOrNoFileReturnsFalseAndChangesNothing) {
  DataStation st;
  for (const std::string key : {"CODE+R_NO", "CODE+R_NO+BAR_NTX", "BAR_NTX()+CODE", ""}) {
    const std::string path = st.data("X.NTX");
    const std::string before = header_with_key(key);
    testkit::write_file(path, before);
    EXPECT_FALSE(KEYREMOVE(*st.app, "D:X.NTX")) << key;
    EXPECT_EQ(testkit::read_file(path), before) << key;
  }
  EXPECT_FALSE(KEYREMOVE(*st.app, "D:NONE.NTX"));
  EXPECT_FALSE(KEYREMOVE(*st.app, "Q:ICD9.NTX"));  // an invalid drive
  testkit::write_file(st.data("SHORT.NTX"), "tiny");
  EXPECT_FALSE(KEYREMOVE(*st.app, "D:SHORT.NTX"));
  EXPECT_EQ(testkit::read_file(st.data("SHORT.NTX")), "tiny");
}

}  // namespace
}  // namespace kx::data
