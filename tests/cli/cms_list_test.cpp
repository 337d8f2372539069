// The CMS list reader and the distribution layout it is cut into.
#include "maintenance/cms_list.h"

#include <gtest/gtest.h>

namespace kx::maint {
namespace {

// The point goes after the third character, or after the fourth when the code begins with E: 04671
// gives 046.71, E8000 gives E800.0. A code that ends there gets no point, as 024 and E000 show.
TEST(CmsListTest, CodesGetTheirDecimalPointBack) {
  const std::pair<const char*, const char*> good[] = {
      {"0010", "001.0"},   {"04671", "046.71"}, {"024", "024"},      {"V0101", "V01.01"},
      {"V016", "V01.6"},   {"V91", "V91"},      {"E8000", "E800.0"}, {"E000", "E000"},
      {"E9991", "E999.1"}, {"7061", "706.1"}};
  for (const auto& [list, code] : good) {
    SCOPED_TRACE(list);
    EXPECT_EQ(code_with_point(list), std::optional<std::string>(code));
  }
  // Refused are codes too short for their category (00, E80, V), too many digits (001234), letters
  // other than a leading E or V, and a blank inside.
  for (const char* bad : {"", "00", "E80", "X123", "12a4", "001234", "V", "0 10"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(code_with_point(bad), std::nullopt);
  }
}

TEST(CmsListTest, TextIsTakenFromWindows1252IntoCodePage437) {
  EXPECT_EQ(cp1252_to_cp437("M\xE9ni\xE8re's"), "M\x82ni\x8Are's");
  EXPECT_EQ(cp1252_to_cp437("Friedl\xE4nder"), "Friedl\x84nder");
  EXPECT_EQ(cp1252_to_cp437("say \"no\""), "say 'no'");      // the layout cannot carry a quote
  EXPECT_EQ(cp1252_to_cp437("\x80 \x81 \xA3"), "? ? \x9C");  // euro: none; 0x81 undefined
}

TEST(CmsListTest, DescriptionsAreCutAtWordsIntoLinesOf66BeforeTheQuote) {
  // The code line holds 66 characters at most; the closing quote may make 67.
  const std::string w60(60, 'x');
  // For 005.2 the opening takes 9 characters and the text through (C. 49, so 58; a blank and
  // welchii) would make 67, one over, and the word moves down. The 120 x's fit on no line: they
  // start a fresh one and are cut at 66, leaving 54 and the quote.
  struct Case {
    CmsCode code;
    std::vector<std::string> lines;
  } cases[] = {
      {{"001.0", "Cholera"}, {"\"001.0\",\"Cholera\""}},
      {{"024", ""}, {"\"024\",\"\""}},
      {{"005.2", "Food poisoning due to Clostridium perfringens (C. welchii)"},
       {"\"005.2\",\"Food poisoning due to Clostridium perfringens (C.", "welchii)\""}},
      {{"1.0", std::string(58, 'a') + " b"}, {"\"1.0\",\"" + std::string(58, 'a'), "b\""}},
      {{"V1", "a " + w60 + w60}, {"\"V1\",\"a", w60 + w60.substr(0, 6), w60.substr(6) + "\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.description);
    EXPECT_EQ(distribution_lines(c.code), c.lines);
  }
}

TEST(CmsListTest, TheListIsToldFromADistributionFileAndReadToTheFirstBadLine) {
  EXPECT_TRUE(is_cms_list("0010  Cholera\r\n"));
  EXPECT_TRUE(is_cms_list("\r\nE8000 Railway accident\n"));
  EXPECT_FALSE(is_cms_list("\"001.0\",\"Cholera\"\r\n"));
  EXPECT_FALSE(is_cms_list("Cholera due to vibrio\r\n"));
  EXPECT_FALSE(is_cms_list(""));

  CmsListResult r =
      read_cms_list("0010  Cholera  due to\r\n\r\n0011  El tor \r\nzzz\r\n0019  x\r\n");
  ASSERT_EQ(r.codes.size(), 2u);
  EXPECT_EQ(r.codes[0].code, "001.0");
  EXPECT_EQ(r.codes[0].description, "Cholera due to");
  EXPECT_EQ(r.codes[1].description, "El tor");
  EXPECT_EQ(r.bad_line, 4);
}

TEST(CmsListTest, TheFourFilesTakeTheirRangesWithVCodesBeforeECodes) {
  // The input has E800.0 ahead of V01.0, so the fourth file shows a reordering and not just the
  // input order.
  const std::vector<CmsCode> codes = {{"001.0", "a"},  {"389.9", "b"}, {"390", "c"},
                                      {"799.9", "d"},  {"800.0", "e"}, {"999.9", "f"},
                                      {"E800.0", "g"}, {"V01.0", "h"}};
  const std::vector<std::string> files = distribution_files(codes);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], "\"001.0\",\"a\"\r\n\"389.9\",\"b\"\r\n\x1A");
  EXPECT_EQ(files[1], "\"390\",\"c\"\r\n\"799.9\",\"d\"\r\n\x1A");
  EXPECT_EQ(files[2], "\"800.0\",\"e\"\r\n\"999.9\",\"f\"\r\n\x1A");
  EXPECT_EQ(files[3], "\"V01.0\",\"h\"\r\n\"E800.0\",\"g\"\r\n\x1A");
  // Each file ends in one 0x1A byte; the joined text has none, hence the size() - 1.
  EXPECT_EQ(distribution_text(codes),
            files[0].substr(0, files[0].size() - 1) + files[1].substr(0, files[1].size() - 1) +
                files[2].substr(0, files[2].size() - 1) + files[3].substr(0, files[3].size() - 1));
}

}  // namespace
}  // namespace kx::maint
