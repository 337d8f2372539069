// "say", pictures, dates, clearing, frames and whole-screen save/restore.
#include "ui/say.h"

#include "testkit/latin1_locale.h"
#include "ui/colour.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "ui_fixture.h"

namespace kx::ui::testing {
namespace {

using SayTest = UiTest;

// The standard colour set by COLOR_S is read back from the last cell written: five characters from
// column 31 end at column 35, and the cursor rests one past them, at 36.
TEST_F(SayTest, SayWritesInTheStandardColourAndMovesTheCursor) {
  COLOR_S(ui);
  say(ui, 9, 31, "bytes");
  EXPECT_EQ(con.text_at(9, 31, 5), "bytes");
  EXPECT_EQ(cell(9, 35).attr, 0x47);
  EXPECT_EQ(con.video().cursor_row, 9);
  EXPECT_EQ(con.video().cursor_col, 36);

  say(ui, 3, 77, "abcdef");  // clipped at the edge, no wrap
  EXPECT_EQ(con.text_at(3, 77, 3), "abc");
  EXPECT_EQ(cell(4, 0).ch, ' ');
  // Six characters from column 77 would put the cursor at 83; it is held at the last column
  // instead.
  EXPECT_EQ(con.video().cursor_col, 79);

  // Clipping on the left still uses up characters: x falls on column -2, y on -1, and z lands on
  // column 0.
  say(ui, 2, -2, "xyz");  // cells left of column 0 are not written
  EXPECT_EQ(cell(2, 0).ch, 'z');
}

TEST_F(SayTest, NumericPictures) {
  struct Case {
    double n;
    const char* picture;
    const char* want;
  };
  // A result is as wide as its picture. Commas before the first digit become blanks, and a minus
  // sign floats to the place just before it, even a comma's: -123 in "999,999" gives three blanks,
  // then "-123". -999999 fills all six digit places and leaves none for the sign, so the digits
  // turn to stars while the comma stays.
  const Case cases[] = {
      {1234567, "999,999,999", "  1,234,567"},
      {999999999, "999,999,999", "999,999,999"},
      {5000, "999,999,999", "      5,000"},
      {0, "999,999,999", "          0"},
      {-1, "999,999,999", "         -1"},
      {-123, "999,999", "   -123"},
      {-123456, "9,999,999", " -123,456"},
      {1000000000, "999,999,999", "***,***,***"},  // too large: never a wrong figure
      {-999999, "999,999", "***,***"},
      {640, "99,999", "   640"},
      {65535, "99,999", "65,535"},
      {3.14159, "9.99", "3.14"},
      {1234.5, "9,999.99", "1,234.50"},
      {0.5, ".99", ".50"},
      {42, "$999", "$ 42"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TRANSFORM(ui, Value(c.n), c.picture), c.want) << c.n << " " << c.picture;

  say(ui, 9, 31, Value(2500000.0), "999,999,999");
  EXPECT_EQ(con.text_at(9, 31, 11), "  2,500,000");
  // With no picture a number is right-justified in ten columns, but a longer one widens the result
  // rather than losing digits: 12345678901 takes eleven.
  EXPECT_EQ(TRANSFORM(ui, Value(42), ""), "        42");
  EXPECT_EQ(TRANSFORM(ui, Value(2.5), ""), "       2.5");
  EXPECT_EQ(TRANSFORM(ui, Value(12345678901.0), ""), "12345678901");
}

TEST_F(SayTest, UpperCasePicturesRaiseOnlyAToZUnderASingleByteLocale) {
  // Screen text is code page 437, where 0xE9 is a letter of its own (theta)
  // and 0x82 a lower-case e-acute: the C library's Latin-1 upper case would
  // turn the first into a box corner and the picture leaves both alone.
  testkit::Latin1Locale latin1;
  // Stop here if the locale is not in force: in the plain C locale the library's upper case leaves
  // these bytes alone too, so the checks below would prove nothing.
  ASSERT_TRUE(latin1.active());
  EXPECT_EQ(TRANSFORM(ui, Value("a\xE9\x82z"), "@!"), "A\xE9\x82Z");
  EXPECT_EQ(TRANSFORM(ui, Value("a\xE9\x82z"), "!!!!"), "A\xE9\x82Z");
}

TEST_F(SayTest, CharacterLogicalAndDatePictures) {
  EXPECT_EQ(TRANSFORM(ui, Value("abc"), "@!"), "ABC");
  EXPECT_EQ(TRANSFORM(ui, Value("abc"), "!XX"), "Abc");
  EXPECT_EQ(TRANSFORM(ui, Value("ab"), "XXXX"), "ab  ");
  // The "-" replaces a source character instead of being inserted: it stands in the third place,
  // so "c" is lost, "d" and "e" follow, and "f" has no place left.
  EXPECT_EQ(TRANSFORM(ui, Value("abcdef"), "XX-XX"), "ab-de");
  EXPECT_EQ(TRANSFORM(ui, Value("abc"), ""), "abc");
  EXPECT_EQ(TRANSFORM(ui, Value(true), "Y"), "Y");
  EXPECT_EQ(TRANSFORM(ui, Value(false), "Y"), "N");
  EXPECT_EQ(TRANSFORM(ui, Value(true), ""), "T");

  const Date d = Date::from_ymd(2026, 12, 20);
  struct F {
    const char* format;
    const char* want;
  };
  const F formats[] = {{"mm/dd/yy", "12/20/26"}, {"dd/mm/yy", "20/12/26"},
                       {"dd.mm.yy", "20.12.26"}, {"dd-mm-yy", "20-12-26"},
                       {"yy.mm.dd", "26.12.20"}, {"mm/dd/yyyy", "12/20/2026"}};
  for (const F& f : formats) {
    // DTOC, the "@D" picture and CTOD all follow the format held in ui, so it must be set before
    // each round trip.
    set_date_format(ui, f.format);
    EXPECT_EQ(DTOC(ui, d), f.want);
    EXPECT_EQ(TRANSFORM(ui, Value(d), "@D"), f.want);
    bool ok = false;
    EXPECT_EQ(CTOD(ui, f.want, &ok), d) << f.format;
    EXPECT_TRUE(ok);
  }
  // The loop ends with a four-digit year format, so the two-digit one is chosen again for the
  // checks below.
  set_date_format(ui, "mm/dd/yy");
  EXPECT_EQ(DTOC(ui, Date{}), "  /  /  ");
  // A blank date and an impossible one both come back blank; only the ok flag tells them apart,
  // true for the first and false for the second.
  bool ok = false;
  EXPECT_TRUE(CTOD(ui, "  /  /  ", &ok).blank());
  EXPECT_TRUE(ok);
  EXPECT_TRUE(CTOD(ui, "02/30/26", &ok).blank());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(CTOD(ui, "13/01/26", &ok).blank());
  EXPECT_FALSE(ok);
  // Two-digit years fall in either century: 87 is read as 1987 and 03 as 2003. The ok pointer may
  // be left out.
  EXPECT_EQ(CTOD(ui, "01/02/87"), Date::from_ymd(1987, 1, 2));
  EXPECT_EQ(CTOD(ui, "01/02/03"), Date::from_ymd(2003, 1, 2));
}

TEST_F(SayTest, ClearScreenBlanksInStandardColourAndDropsPendingFields) {
  fill_pattern();
  COLOR_N(ui);
  std::string v = "abc";
  GET(ui, 3, 3, FieldRef::text(v, "V"));
  // Makes sure a field really is pending, or finding the list empty after the clear would show
  // nothing.
  ASSERT_EQ(ui.form.pending.size(), 1u);
  clear_screen(ui);
  EXPECT_TRUE(ui.form.pending.empty());
  for (const Cell& c : con.video().cells) ASSERT_EQ(c, (Cell{' ', 0x17}));
  EXPECT_EQ(con.video().cursor_row, 0);
  EXPECT_EQ(READ(ui), 0);  // nothing pending: no key read
}

TEST_F(SayTest, ClearRectAndFrames) {
  fill_pattern();
  const auto before = cells();
  COLOR_N(ui);
  clear_rect(ui, 10, 26, 15, 53);
  EXPECT_EQ(cell(10, 26), (Cell{' ', 0x17}));
  EXPECT_EQ(cell(15, 53), (Cell{' ', 0x17}));
  // Both corners belong to the rectangle; column 54 is the first one outside it.
  EXPECT_EQ(cell(15, 54), before[15 * 80 + 54]);

  frame_double(ui, 10, 26, 15, 53);
  EXPECT_EQ(con.text_at(10, 26, 3), "\xC9\xCD\xCD");
  EXPECT_EQ(cell(10, 53).ch, 0xBB);
  EXPECT_EQ(cell(15, 26).ch, 0xC8);
  EXPECT_EQ(cell(15, 53).ch, 0xBC);
  EXPECT_EQ(cell(12, 26).ch, 0xBA);

  fill_pattern();
  frame_single(ui, 2, 2, 4, 6);
  EXPECT_EQ(cell(2, 2).ch, 0xDA);
  EXPECT_EQ(cell(3, 4), before[3 * 80 + 4]);  // interior untouched

  // Nine characters: filled interior; BOX's own frame is left alone.
  const std::string keep = ui.box_frame;
  // The frame string runs clockwise from the top left corner: 1 corner, 2 top, 3 corner, 4 right
  // side, 5 corner, 6 bottom, 7 corner, 8 left side. The ninth character fills the interior.
  box_frame(ui, 2, 2, 4, 6, "123456789");
  EXPECT_EQ(con.text_at(2, 2, 5), "12223");
  EXPECT_EQ(con.text_at(3, 2, 5), "89994");
  EXPECT_EQ(con.text_at(4, 2, 5), "76665");
  EXPECT_EQ(cell(3, 3).attr, 0x17);
  // BOX called without a frame reuses the one stored in ui, so a change here would alter a later
  // box.
  EXPECT_EQ(ui.box_frame, keep);
}

TEST_F(SayTest, WholeScreenSaveAndRestore) {
  fill_pattern();
  const auto before = cells();
  const std::string s = save_screen(ui);
  // 25 rows of 80 cells, two bytes each: the character, then its attribute.
  ASSERT_EQ(s.size(), 4000u);
  clear_screen(ui);
  restore_screen(ui, s);
  EXPECT_EQ(cells(), before);
  // Each blank serves as character and as attribute alike, so the cells get attribute 0x20, not
  // the standard colour.
  restore_screen(ui, std::string(4000, ' '));  // the 4000-blank buffer of start-up
  EXPECT_EQ(cell(0, 0), (Cell{' ', ' '}));
}

}  // namespace
}  // namespace kx::ui::testing
