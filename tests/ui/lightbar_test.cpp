// The light-bar loop: highlight order, wrap-around, option letters, Esc with
// and without a confirmation, and un-highlighting in the current scheme.
#include "ui/lightbar.h"

#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"
#include "ui_fixture.h"

namespace kx::ui::testing {
namespace {

constexpr uint8_t kNormal = 0x17;     // COLOR_N standard
constexpr uint8_t kHighlight = 0x57;  // COLOR_M standard

class LightBarTest : public UiTest {
 protected:
  // A menu like the MASTER MENU: three 32-character lines at column 1.
  LightBar menu(int start = 1) {
    LightBar bar;
    bar.options = {{4, 1, " (S)earch AMA master files.     ", {}},
                   {5, 1, " (U)tilities.                   ", {}},
                   {6, 1, " <ESC>=Quit to DOS              ", {}}};
    bar.optkeys = "SU";
    bar.start = start;
    bar.highlight = COLOR_M;
    bar.normal = COLOR_N;
    COLOR_N(ui);
    for (const auto& o : bar.options) say(ui, o.row, o.col, o.text);
    return bar;
  }
  uint8_t line_attr(int option) { return cell(3 + option, 10).attr; }
  std::string highlighted() {
    std::string s;
    for (int o = 1; o <= 3; ++o) s += line_attr(o) == kHighlight ? '1' : '0';
    return s;
  }
};

TEST_F(LightBarTest, WrapAroundAndEnter) {
  struct Case {
    int start;
    std::vector<int> keys;
    int want;
  };
  const Case cases[] = {
      {3, {keys::kDown, keys::kEnter}, 1},
      {3, {keys::kUp, keys::kEnter}, 2},
      {1, {keys::kUp, keys::kEnter}, 3},
      {1, {keys::kLeft, keys::kLeft, keys::kEnter}, 2},
      {1, {keys::kRight, keys::kDown, keys::kDown, keys::kEnter}, 1},
      {2, {keys::kEnter}, 2},
      {1, {'x', keys::kF10, keys::kPgDn, keys::kEnter}, 1},  // other keys: nothing
  };
  for (const Case& c : cases) {
    LightBar bar = menu(c.start);
    con.push_keys(c.keys);
    const LightBarResult r = LIGHTBAR(ui, bar);
    EXPECT_EQ(r.key, keys::kEnter);
    EXPECT_EQ(r.newchoice, c.want) << "start " << c.start;
    std::string want = "000";
    want[static_cast<size_t>(c.want - 1)] = '1';
    EXPECT_EQ(highlighted(), want);
    EXPECT_EQ(con.pending_keys(), 0u);
  }
}

TEST_F(LightBarTest, StepsInOrderWithTheCursorHidden) {
  LightBar bar = menu();
  std::vector<std::string> seen;
  std::vector<bool> cursor;
  con.set_read_hook([&](ScriptedConsole& c) {
    seen.push_back(highlighted());
    cursor.push_back(c.video().cursor_visible);
  });
  keys({keys::kDown, keys::kDown, keys::kEnter});
  LIGHTBAR(ui, bar);
  EXPECT_EQ(seen, (std::vector<std::string>{"100", "010", "001"}));
  EXPECT_EQ(cursor, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(con.video().cursor_visible);
  EXPECT_EQ(STANDARD(ui), kNormal);  // the normal scheme is selected again
  EXPECT_EQ(con.text_at(6, 1, 32), " <ESC>=Quit to DOS              ");
}

TEST_F(LightBarTest, OptionLetterMovesTheHighlightThenLeaves) {
  LightBar bar = menu();
  keys({'u'});
  LightBarResult r = LIGHTBAR(ui, bar);
  EXPECT_EQ(r.key, 'u');
  EXPECT_EQ(r.newchoice, 2);
  EXPECT_EQ(highlighted(), "010");
  EXPECT_EQ(last_key(ui), 'u');

  bar = menu(2);
  keys({'S'});
  r = LIGHTBAR(ui, bar);
  EXPECT_EQ(r.newchoice, 1);
  EXPECT_EQ(highlighted(), "100");

  // A letter naming the option already highlighted leaves at once.
  bar = menu(1);
  keys({'s', 'u'});
  r = LIGHTBAR(ui, bar);
  EXPECT_EQ(r.newchoice, 1);
  EXPECT_EQ(con.pending_keys(), 1u);
  con.discard_typeahead();
}

TEST_F(LightBarTest, EscLeavesOrAsksFirst) {
  LightBar bar = menu(2);
  keys({keys::kEsc});
  LightBarResult r = LIGHTBAR(ui, bar);
  EXPECT_EQ(r.key, keys::kEsc);
  EXPECT_EQ(r.newchoice, 2);

  // Declined: the scheme the question left (COLOR_B) un-highlights the next
  // line; the following highlight selects the normal scheme again.
  bar = menu(1);
  int asked = 0;
  bar.on_escape = [&](Ui& u) {
    ++asked;
    COLOR_B(u);
    return asked > 1;
  };
  keys({keys::kEsc, keys::kDown, keys::kEnter});
  r = LIGHTBAR(ui, bar);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.key, keys::kEnter);
  EXPECT_EQ(r.newchoice, 2);
  EXPECT_EQ(line_attr(1), 0x07);  // COLOR_B standard
  EXPECT_EQ(line_attr(2), kHighlight);
  EXPECT_EQ(STANDARD(ui), kNormal);

  // Confirmed.
  bar = menu(1);
  asked = 1;
  keys({keys::kEsc});
  r = LIGHTBAR(ui, bar);
  EXPECT_EQ(r.key, keys::kEsc);
}

TEST_F(LightBarTest, NoHotKeysAndCustomDrawnOptions) {
  int runs = 0;
  set_hot_key(ui, 'x', [&] { ++runs; });
  LightBar bar = menu();
  // Option 2 drawn as a two-row block.
  bar.options[1].draw = [](Ui& u) {
    SCROLL(u, 5, 1, 7, 32, 0);
    say(u, 5, 2, "(U) two-row option");
    say(u, 7, 5, "second line");
  };
  keys({'x', keys::kDown, keys::kDown, keys::kEnter});
  const LightBarResult r = LIGHTBAR(ui, bar);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(r.newchoice, 3);
  EXPECT_EQ(con.text_at(7, 5, 11), "second line");
  EXPECT_EQ(cell(7, 20).attr, kNormal);  // un-highlighted block
}

}  // namespace
}  // namespace kx::ui::testing
