// Row rules of the distribution files, without tables: the converter alone.
#include "maintenance/asc_rows.h"

#include <gtest/gtest.h>

#include "maintenance/asc_oracle.h"
#include "testkit/temp_dir.h"

namespace kx::maint {
namespace {

using testkit::pad;

}  // namespace
// GoogleTest finds PrintTo through the namespace of the printed type, and that lookup does not
// enter an unnamed namespace nested in it. The unnamed namespace is therefore closed before this
// function and opened again after it.
void PrintTo(const CodeRecord& r, std::ostream* os) {
  *os << "{" << r.code << "|" << r.r_no << "|" << r.desc << "}";
}
namespace {

// One case: rows go in order through a single converter, and want lists the records that come out,
// with no entry for a row that gives none. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct RowCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<CodeRecord> want;
};

// Makes a failure show the case's name instead of a dump of the struct. It can stay in the unnamed
// namespace because RowCase is declared there too.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowRules : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowRules, RowsGiveRecords) {
  // One converter for the whole case: a continuation row gets its code and number from the rows
  // before it, so a fresh converter per row would lose both.
  RowConverter conv;
  std::vector<CodeRecord> got;
  for (const auto& r : GetParam().rows)
    if (auto rec = conv.convert(r)) got.push_back(*rec);
  EXPECT_EQ(got, GetParam().want);
}

// Longer than the 67 characters kept of a row, so 13 are cut.
const std::string k80(80, 'x');

// The limit of 67 counts the whole row, code and quotes included: in description_ends_at_row_end
// the opening "001"," takes 7 characters, which leaves 60 of the 70 d's. In separator_not_checked
// the code's closing quote is at index 4 and the description starts at index 7, three places on. A
// row before the first code gives no record, while a code row without a closing quote still gives
// one, with an empty description.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowRules,
    ::testing::Values(
        RowCase{"one_line",
                {"\"001.0\",\"Cholera due to vibrio cholerae\""},
                {{"001.0", "1", "Cholera due to vibrio cholerae"}}},
        RowCase{"three_lines",
                {"\"010.04\",\"Primary tuberculous infection, tubercle",
                 "bacilli not found (in sputum)", "by microscopy\""},
                {{"010.04", "1", "Primary tuberculous infection, tubercle"},
                 {"010.04", "2", "bacilli not found (in sputum)"},
                 {"010.04", "3", "by microscopy"}}},
        RowCase{"continuation_cut_at_quote",
                {"\"005.2\",\"Food poisoning", "welchii)\" trailing junk"},
                {{"005.2", "1", "Food poisoning"}, {"005.2", "2", "welchii)"}}},
        RowCase{"leading_blanks_kept",
                {"\"005.2\",\"Food", "   indented"},
                {{"005.2", "1", "Food"}, {"005.2", "2", "   indented"}}},
        // An empty or one-character row inside a description is skipped and
        // does not interrupt the numbering.
        RowCase{"skipped_rows_keep_numbering",
                {"\"V01.0\",\"Contact", "", "x", "   ", "more", "\x1a"},
                {{"V01.0", "1", "Contact"}, {"V01.0", "2", "more"}}},
        RowCase{"line_of_80_keeps_67",
                {"\"001.0\",\"a", k80},
                {{"001.0", "1", "a"}, {"001.0", "2", std::string(67, 'x')}}},
        // The code's closing quote is searched from the 4th character: a
        // quote at the 3rd belongs to the code.
        RowCase{"quote_in_code_positions_2_3", {"\"A\"B\",\"desc\""}, {{"A\"B", "1", "desc"}}},
        RowCase{"code_cut_to_six", {"\"1234567890\",\"desc\""}, {{"123456", "1", "desc"}}},
        // The three characters after the code's quote are skipped whatever
        // they are.
        RowCase{"separator_not_checked", {"\"001\"xyDescription"}, {{"001", "1", "Description"}}},
        RowCase{"no_closing_quote_for_code",
                {"\"001.0 Cholera", "next"},
                {{"001.0", "1", ""}, {"001.0", "2", "next"}}},
        RowCase{"code_line_without_closing_quote",
                {"\"001.0\",\"Cholera", "\"001.1\",\"Other\""},
                {{"001.0", "1", "Cholera"}, {"001.1", "1", "Other"}}},
        RowCase{"description_ends_at_row_end",
                {"\"001\",\"" + std::string(70, 'd')},
                {{"001", "1", std::string(60, 'd')}}},
        RowCase{"continuation_before_first_code",
                {"orphan line", "\"001\",\"x\"", "cont"},
                {{"001", "1", "x"}, {"001", "2", "cont"}}},
        RowCase{"counter_restarts",
                {"\"001\",\"a", "bb", "\"002\",\"c", "dd"},
                {{"001", "1", "a"}, {"001", "2", "bb"}, {"002", "1", "c"}, {"002", "2", "dd"}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Letters carry on where the digits end: 10 is A, and 35, being 10 + 25, is Z. Higher numbers stay
// at Z, so the text is one character for every value tried here.
TEST(LineNumbers, OneToNineThenLettersThenZ) {
  EXPECT_EQ(line_number_text(1), "1");
  EXPECT_EQ(line_number_text(9), "9");
  EXPECT_EQ(line_number_text(10), "A");
  EXPECT_EQ(line_number_text(35), "Z");
  EXPECT_EQ(line_number_text(36), "Z");
  EXPECT_EQ(line_number_text(500), "Z");
  // Every number sorts after the one before it (or ties from 35 on).
  for (int n = 2; n <= 40; ++n) EXPECT_LE(line_number_text(n - 1), line_number_text(n)) << n;
}

TEST(LineNumbers, LongDescriptionKeepsOrder) {
  RowConverter conv;
  conv.convert("\"001\",\"head");
  std::string prev = "1";
  for (int n = 2; n <= 40; ++n) {
    auto rec = conv.convert("line " + std::to_string(n));
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->r_no, line_number_text(n));
    EXPECT_GE(rec->r_no, prev);
    prev = rec->r_no;
  }
}

// A line ends at LF, with or without a CR before it; a CR in mid-line is kept as text. The input
// with a zero byte is built with its length, 13, because a plain literal would end at that byte.
TEST(SplitLines, Terminators) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\nb"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\rb\r\n\r\nc"), (V{"a\rb", "", "c"}));
  // The end-of-file byte belongs to no line, wherever it stands.
  EXPECT_EQ(split_lines(std::string("x\0y\r\n\x1a\r\nafter", 13)),
            (V{std::string("x\0y", 3), "", "after"}));
  // The literal is broken before the b because b is a hex digit and would be read as part of the
  // \x1a escape.
  EXPECT_EQ(split_lines("a\x1a\r\n\x1a\x1a"
                        "b\r\n\x1a"),
            (V{"a", "b"}));
  EXPECT_EQ(split_lines("no terminator"), (V{"no terminator"}));
  // A CR at the very end is dropped even though no LF follows, also when only the end-of-file byte
  // comes after it.
  EXPECT_EQ(split_lines("last\r"), (V{"last"}));
  EXPECT_EQ(split_lines("last\r\x1a"), (V{"last"}));
}

TEST(RealFiles, EachFileGivesTheRecordsOfItsRows) {
  size_t total = 0;
  for (const char* name : testkit::kAscFiles) {
    SCOPED_TRACE(name);
    const std::string bytes = testkit::read_file(testkit::shared_data_path(name));
    ASSERT_FALSE(bytes.empty());
    // Ensures the real files put the handling of the end-of-file byte to work.
    ASSERT_EQ(bytes.back(), '\x1a');
    auto got = convert_file(bytes);
    std::vector<testkit::ExpectedRecord> padded;
    // The oracle's records have stored widths, so code and description are padded before
    // comparing; R_NO is already one character.
    for (const auto& r : got) padded.push_back({pad(r.code, 6), r.r_no, pad(r.desc, 67)});
    EXPECT_EQ(padded, testkit::expected_records(bytes));
    EXPECT_EQ(testkit::check_against_tsv(padded), "");
    total += got.size();
  }
  // Pins the sum over the four files.
  EXPECT_EQ(total, 20804u);
}

}  // namespace
}  // namespace kx::maint
