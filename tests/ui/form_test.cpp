// The form editor: field order, colours, editing keys, pictures, validity,
// the confirm and escape switches, F1 help and hot keys.
#include "ui/form.h"

#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"
#include "ui_fixture.h"

namespace kx::ui::testing {
namespace {

class FormTest : public UiTest {
 protected:
  void SetUp() override {
    COLOR_N(ui);  // enhanced 0x30, unselected 0x0B
    set_confirm(ui, true);
  }
  void type(std::string_view text) { con.push_text(text); }
};

TEST_F(FormTest, FieldsInOrderEnterEndsAfterTheLast) {
  vars.set("MMDPNAME", Value(std::string(10, ' ')));
  std::string city(6, ' ');
  GET(ui, 9, 31, FieldRef::var(vars, "MMDPNAME"));
  GET(ui, 12, 31, FieldRef::text(city, "MMDPCITY"));
  EXPECT_EQ(cell(9, 31).attr, 0x0B);  // placed: unselected colour
  EXPECT_EQ(cell(12, 36).attr, 0x0B);

  std::vector<std::pair<uint8_t, uint8_t>> attrs;  // (field 1, field 2) at each read
  con.set_read_hook(
      [&](ScriptedConsole& c) { attrs.emplace_back(c.attr_at(9, 31), c.attr_at(12, 31)); });
  type("Smith");
  keys({keys::kEnter});
  type("Boston");
  keys({keys::kEnter});
  EXPECT_EQ(READ(ui, "TEST"), keys::kEnter);
  EXPECT_EQ(vars.str("MMDPNAME"), "Smith     ");
  EXPECT_EQ(city, "Boston");
  EXPECT_EQ(last_key(ui), keys::kEnter);
  EXPECT_TRUE(ui.form.pending.empty());
  ASSERT_FALSE(attrs.empty());
  EXPECT_EQ(attrs.front(), (std::pair<uint8_t, uint8_t>{0x30, 0x0B}));
  EXPECT_EQ(attrs.back(), (std::pair<uint8_t, uint8_t>{0x0B, 0x30}));
  EXPECT_EQ(cell(12, 31).attr, 0x0B);  // after the read: unselected again
  EXPECT_EQ(con.text_at(12, 31, 6), "Boston");
}

TEST_F(FormTest, EscEndsAtOnceAndUndoesOnlyTheCurrentField) {
  std::string a = "aaaa", b = "bbbb";
  GET(ui, 1, 1, FieldRef::text(a, "A"));
  GET(ui, 2, 1, FieldRef::text(b, "B"));
  type("xy");
  keys({keys::kEnter});
  type("zz");
  keys({keys::kEsc});
  EXPECT_EQ(READ(ui), keys::kEsc);
  EXPECT_EQ(a, "xyaa");
  EXPECT_EQ(b, "bbbb");
  EXPECT_EQ(con.text_at(2, 1, 4), "bbbb");
  EXPECT_EQ(cell(2, 1).attr, 0x0B);

  // With the escape switch off Esc is ignored.
  set_escape(ui, false);
  GET(ui, 1, 1, FieldRef::text(a, "A"));
  keys({keys::kEsc, 'q', keys::kEnter});
  EXPECT_EQ(READ(ui), keys::kEnter);
  EXPECT_EQ(a, "qyaa");
}

TEST_F(FormTest, ConfirmSwitchDecidesWhetherTypingPastTheEndLeaves) {
  std::string a = "  ", b = "  ";
  // Confirm on: the cursor stays in the field and characters typed past its
  // end are dropped (a long search word keeps its first letters).
  GET(ui, 1, 1, FieldRef::text(a, "A"));
  GET(ui, 2, 1, FieldRef::text(b, "B"));
  type("abc");
  keys({keys::kEnter, keys::kEsc});
  READ(ui);
  EXPECT_EQ(a, "ab");
  EXPECT_EQ(b, "  ");

  // Past the end, Backspace removes the last character and typing resumes
  // there; Left comes back onto the last character.
  std::string c = "   ";
  GET(ui, 1, 1, FieldRef::text(c, "C"));
  type("xyzw");
  keys({keys::kBackspace});
  type("q");
  keys({keys::kLeft});
  type("r");
  keys({keys::kEnter});
  READ(ui);
  EXPECT_EQ(c, "xyr");

  // Confirm off: filling a field moves on; filling the last ends the read
  // with the typed character as the last key.
  set_confirm(ui, false);
  a = "  ";
  GET(ui, 1, 1, FieldRef::text(a, "A"));
  GET(ui, 2, 1, FieldRef::text(b, "B"));
  type("abcd");
  EXPECT_EQ(READ(ui), 'd');
  EXPECT_EQ(a, "ab");
  EXPECT_EQ(b, "cd");
}

TEST_F(FormTest, UpDownBetweenFieldsAndPgDnEnds) {
  std::string a = "1", b = "2", c = "3";
  GET(ui, 1, 1, FieldRef::text(a, "A"));
  GET(ui, 2, 1, FieldRef::text(b, "B"));
  GET(ui, 3, 1, FieldRef::text(c, "C"));
  // Up on the first stays; Down twice to the last, Down again stays there;
  // Up to the middle.
  keys({keys::kUp, 'x', keys::kDown, keys::kDown, keys::kDown, 'z', keys::kUp, 'y', keys::kPgDn});
  EXPECT_EQ(READ(ui), keys::kPgDn);
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "y");
  EXPECT_EQ(c, "z");

  GET(ui, 1, 1, FieldRef::text(a, "A"));
  GET(ui, 2, 1, FieldRef::text(b, "B"));
  keys({keys::kPgUp});
  EXPECT_EQ(READ(ui), keys::kPgUp);
}

TEST_F(FormTest, EditingKeys) {
  struct Case {
    const char* start;
    std::vector<int> keys;
    const char* want;
  };
  const int I = keys::kIns, D = keys::kDel, B = keys::kBackspace, H = keys::kHome, E = keys::kEnd,
            L = keys::kLeft, R = keys::kRight;
  const Case cases[] = {
      {"abcdef", {R, R, 'X'}, "abXdef"},     // overwrite
      {"abcdef", {R, R, I, 'X'}, "abXcde"},  // insert shifts right, drops the last
      {"abcdef", {R, R, D}, "abdef "},       // Del at the cursor
      {"abcdef", {R, R, B}, "acdef "},       // Backspace left of it
      {"abcdef", {B}, "abcdef"},             // Backspace at the start: nothing
      {"abc   ", {E, 'X'}, "abcX  "},        // End: after the last non-blank
      {"abcdef", {E, 'X'}, "abcdeX"},        // full: the last place
      {"abcdef", {E, H, 'X'}, "Xbcdef"},
      {"abcdef", {L, 'X'}, "Xbcdef"},  // Left at the start stays
      {"abcdef", {R, R, R, R, R, R, R, 'X'}, "abcdeX"},
  };
  for (const Case& c : cases) {
    std::string v = c.start;
    ui.form.insert = false;
    GET(ui, 5, 10, FieldRef::text(v, "V"));
    con.push_keys(c.keys);
    keys({keys::kEnter});
    READ(ui);
    EXPECT_EQ(v, c.want) << c.start << " " << ::testing::PrintToString(c.keys);
  }
}

TEST_F(FormTest, PicturesUpperCaseAndYesNo) {
  std::string zip = "     ", drive = "C", yn = "Y", code = "      ";
  GET(ui, 1, 1, FieldRef::text(zip, "MMDPZIP"), "@!");
  GET(ui, 2, 1, FieldRef::text(drive, "MMDDSK"), "!");
  GET(ui, 3, 1, FieldRef::text(yn, "MYN"), "Y");
  GET(ui, 4, 1, FieldRef::text(code, "MKEY"), "@! XX-XXX");
  type("ab1c2");
  keys({keys::kEnter});
  type("d");
  keys({keys::kEnter});
  type("x7nq");  // only Y or N is taken, upper-cased
  keys({keys::kEnter});
  type("e8ab");
  keys({keys::kEnter});
  READ(ui);
  EXPECT_EQ(zip, "AB1C2");
  EXPECT_EQ(drive, "D");
  EXPECT_EQ(yn, "N");
  EXPECT_EQ(code, "E8-AB ");
  EXPECT_EQ(con.text_at(4, 1, 6), "E8-AB ");
}

TEST_F(FormTest, ExplicitWidthKeepsWhatTheFieldDoesNotShow) {
  std::string v = "ABCDEFGHI";
  GetOptions o;
  o.width = 3;
  GET(ui, 1, 1, FieldRef::text(v, "V"), o);
  EXPECT_EQ(con.text_at(1, 1, 4), "ABC ");
  type("xy");
  keys({keys::kEnter});
  READ(ui);
  EXPECT_EQ(v, "xyCDEFGHI");
}

TEST_F(FormTest, ValidityConditionHoldsTheFieldButNotEsc) {
  vars.set("MMDPNAME", Value(std::string(8, ' ')));
  std::string next = "..";
  int checks = 0;
  auto not_empty = [&] {
    ++checks;
    return vars.str("MMDPNAME").find_first_not_of(' ') != std::string::npos;
  };
  GET(ui, 9, 31, FieldRef::var(vars, "MMDPNAME"), "", not_empty);
  GET(ui, 10, 31, FieldRef::text(next, "MMDPADD1"));
  keys({keys::kEnter, keys::kDown, keys::kPgDn});  // all refused: still in field 1
  type("Jo");
  keys({keys::kEnter, keys::kEnter});
  EXPECT_EQ(READ(ui), keys::kEnter);
  EXPECT_EQ(checks, 4);
  EXPECT_EQ(vars.str("MMDPNAME"), "Jo      ");

  vars.set("MMDPNAME", Value(std::string(8, ' ')));
  GET(ui, 9, 31, FieldRef::var(vars, "MMDPNAME"), "", not_empty);
  keys({keys::kEnter, keys::kEsc});
  EXPECT_EQ(READ(ui), keys::kEsc);
}

// A field held by its condition says why at the form's message place; the
// row comes back as it was once a field is left, or the read ends with Esc.
TEST_F(FormTest, HeldFieldShowsItsMessageUntilLeft) {
  fill_pattern();
  const auto before = cells();
  for (const int leave_with : {keys::kEnter, keys::kEsc}) {
    std::string code = "  ";
    GetOptions o;
    o.valid = [&code] { return code != "  "; };
    o.invalid_message = [] { return std::string("** A CODE IS NEEDED **"); };
    GET(ui, 3, 10, FieldRef::text(code, "MCODE"), o);
    std::vector<std::string> row24;
    con.set_read_hook([&](ScriptedConsole& c) { row24.push_back(c.text_at(24, 29, 22)); });
    keys({keys::kEnter});  // held
    if (leave_with == keys::kEnter) type("AB");
    keys({leave_with});
    READ(ui);
    ASSERT_GE(row24.size(), 2u);
    EXPECT_NE(row24[0], "** A CODE IS NEEDED **");
    EXPECT_EQ(row24[1], "** A CODE IS NEEDED **");
    for (int c = 0; c < 80; ++c) EXPECT_EQ(cell(24, c), before[24 * 80 + c]) << c;
    EXPECT_TRUE(ui.form.under_message.empty());
    con.set_read_hook({});
  }
}

// A message shown between reads goes with the next field left.
TEST_F(FormTest, MessageShownBeforeAReadGoesWithTheNextFieldLeft) {
  std::string a = "x";
  form_message(ui, "** WHY **");
  EXPECT_EQ(con.text_at(24, 35, 9), "** WHY **");
  form_message(ui, "** ANOTHER **");  // replaces the first, row kept once
  EXPECT_EQ(con.text_at(24, 33, 13), "** ANOTHER **");
  GET(ui, 1, 1, FieldRef::text(a, "A"));
  keys({keys::kEnter});
  READ(ui);
  EXPECT_EQ(con.row_text(24), std::string(80, ' '));
}

TEST_F(FormTest, DisplayOnlyFieldsDatesAndNumbers) {
  set_date_format(ui, "dd.mm.yy");
  Value today(Date::from_ymd(2026, 12, 20));
  Value space(1234567.0);
  std::string answer = "Y";
  GET(ui, 16, 36, FieldRef::value(today, "DATE"), "@D");
  GET(ui, 21, 45, FieldRef::value(space, "MDSPACE"), "999,999,999");
  CLEAR_GETS(ui);
  EXPECT_EQ(con.text_at(16, 36, 8), "20.12.26");
  EXPECT_EQ(con.text_at(21, 45, 11), "  1,234,567");
  EXPECT_EQ(cell(16, 36).attr, 0x0B);

  GET(ui, 15, 51, FieldRef::text(answer, "MYN"), "Y");
  std::vector<int> cursor_cols;
  con.set_read_hook([&](ScriptedConsole& c) { cursor_cols.push_back(c.video().cursor_col); });
  keys({keys::kEnter});
  READ(ui);
  EXPECT_EQ(cursor_cols, std::vector<int>{51});  // only the answer field was edited
  EXPECT_EQ(answer, "Y");
  EXPECT_EQ(today.date(), Date::from_ymd(2026, 12, 20));
}

TEST_F(FormTest, EditingDatesAndNumbers) {
  set_date_format(ui, "mm/dd/yy");
  Value d(Date{});
  Value n(0.0);
  GET(ui, 1, 1, FieldRef::value(d, "D"), "@D");
  GET(ui, 2, 1, FieldRef::value(n, "N"), "999,999");
  type("023026");  // 02/30/26: refused on leaving
  keys({keys::kEnter, keys::kHome});
  type("0315");
  keys({keys::kEnter});
  type("1234");
  keys({keys::kEnter});
  READ(ui);
  ASSERT_TRUE(d.is_date());
  EXPECT_EQ(d.date(), Date::from_ymd(2026, 3, 15));
  EXPECT_EQ(con.text_at(1, 1, 8), "03/15/26");
  ASSERT_TRUE(n.is_num());
  EXPECT_DOUBLE_EQ(n.num(), 1234);
  EXPECT_EQ(con.text_at(2, 1, 7), "  1,234");

  // A field left unedited keeps its exact value.
  Value pi(3.14159);
  GET(ui, 3, 1, FieldRef::value(pi, "PI"), "9.99");
  keys({keys::kEnter});
  READ(ui);
  EXPECT_DOUBLE_EQ(pi.num(), 3.14159);
}

TEST_F(FormTest, F1CallsTheHelpHookWithProcedureAndVariable) {
  std::string k1(9, ' '), k2(9, ' ');
  std::vector<std::string> calls;
  set_help(ui, [&](const std::string& proc, int line, const std::string& var) {
    calls.push_back(proc + "/" + std::to_string(line) + "/" + var);
    EXPECT_EQ(wait_key(ui), 'z');  // the help's own key does not reach the field
  });
  GET(ui, 14, 39, FieldRef::text(k1, "mkey"), "@!");
  GET(ui, 15, 39, FieldRef::text(k2, "MKEY2"), "@!");
  type("ab");
  keys({keys::kF1, 'z'});
  type("c");
  keys({keys::kEnter, keys::kF1, 'z', keys::kEsc});
  EXPECT_EQ(READ(ui, "ICD91000"), keys::kEsc);
  EXPECT_EQ(calls, (std::vector<std::string>{"ICD91000/0/MKEY", "ICD91000/0/MKEY2"}));
  EXPECT_EQ(k1, "ABC      ");
  EXPECT_EQ(last_key(ui), keys::kEsc);

  // Without a help hook F1 does nothing.
  set_help(ui, {});
  GET(ui, 14, 39, FieldRef::text(k1, "MKEY"));
  keys({keys::kF1, keys::kEnter});
  EXPECT_EQ(READ(ui), keys::kEnter);
}

TEST_F(FormTest, HotKeysRunWhileEditingAndEditingResumes) {
  std::string v = "    ";
  int runs = 0;
  set_hot_key(ui, keys::kF10, [&] {
    ++runs;
    const std::string saved = save_screen(ui);
    clear_screen(ui);  // a pop-up that takes the whole screen
    say(ui, 7, 31, "AVAILABLE MEMORY");
    wait_key(ui);
    restore_screen(ui, saved);
  });
  GET(ui, 5, 5, FieldRef::text(v, "V"));
  type("ab");
  keys({keys::kF10, ' '});
  type("cd");
  keys({keys::kEnter});
  EXPECT_EQ(READ(ui), keys::kEnter);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(v, "abcd");
  EXPECT_EQ(con.text_at(5, 5, 4), "abcd");
}

TEST_F(FormTest, AHotKeyMayRunItsOwnForm) {
  std::string outer = "  ", inner = "  ";
  set_hot_key(ui, keys::kF10, [&] {
    GET(ui, 10, 10, FieldRef::text(inner, "I"));
    READ(ui);
  });
  GET(ui, 5, 5, FieldRef::text(outer, "O"));
  keys({'a', keys::kF10, 'x', 'y', keys::kEnter, 'b', keys::kEnter});
  EXPECT_EQ(READ(ui), keys::kEnter);
  EXPECT_EQ(outer, "ab");
  EXPECT_EQ(inner, "xy");
}

}  // namespace
}  // namespace kx::ui::testing
