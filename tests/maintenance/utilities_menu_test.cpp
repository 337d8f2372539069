// The UTILITIES menu over recording actions.
#include "maintenance/utilities_menu.h"

#include <gtest/gtest.h>

#include "maintenance/maint_fixture.h"
#include "platform/console/keys.h"
#include "ui/colour.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::maint {
namespace {

using namespace kx::keys;

struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> screens_at_call;  // row 10 text when the action starts
  UtilityActions actions(testkit::MaintStation& st) {
    auto rec = [this, &st](const char* name) {
      return [this, &st, name](App&) {
        calls.push_back(name);
        screens_at_call.push_back(st.console.row_text(10));
        // An action may use the whole screen.
        ui::clear_screen(st.app->ui);
      };
    };
    return {rec("R"), rec("L"), rec("D"), rec("U")};
  }
};

class UtilitiesMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::PRINT(st.app->ui, 10, 0, std::string(80, '#'), 0x07);  // the screen behind the menu
  }
  uint8_t highlight() {
    ui::COLOR_M(st.app->ui);
    uint8_t a = static_cast<uint8_t>(st.app->ui.colour.standard);
    ui::COLOR_N(st.app->ui);
    return a;
  }
  testkit::MaintStation st;
  Recorder rec;
};

TEST_F(UtilitiesMenu, DrawsTheBoxAndLeavesWithEsc) {
  st.key(kEsc);
  run_utilities_menu(*st.app, rec.actions(st));
  EXPECT_EQ(st.console.text_at(7, 31, 9), "UTILITIES");
  EXPECT_EQ(st.console.char_at(8, 19), 0xC7);
  EXPECT_EQ(st.console.char_at(8, 55), 0xB6);
  EXPECT_EQ(st.console.text_at(8, 20, 35), std::string(35, '\xC4'));
  EXPECT_EQ(st.console.char_at(6, 19), 0xC9);
  EXPECT_EQ(st.console.char_at(16, 55), 0xBC);
  EXPECT_EQ(st.console.text_at(9, 20, 35), " (R)e-index ICD-9-CM data file     ");
  EXPECT_EQ(st.console.text_at(12, 20, 35), " (U)pdate personalization info.    ");
  EXPECT_EQ(st.console.text_at(15, 20, 35), "          <ESC>=Exit               ");
  EXPECT_EQ(st.console.text_at(13, 20, 35), std::string(35, ' '));
  EXPECT_EQ(st.console.attr_at(9, 20), highlight());
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(st.console.video().cursor_visible);
}

TEST_F(UtilitiesMenu, HotKeyActsAtOnceAndMenuComesBackOnOptionOne) {
  st.keys("l");
  st.key(kEsc);
  run_utilities_menu(*st.app, rec.actions(st));
  ASSERT_EQ(rec.calls, std::vector<std::string>{"L"});
  // The load starts on the restored screen, not on the menu.
  EXPECT_EQ(rec.screens_at_call[0], std::string(80, '#'));
  // Drawn afresh: option 1 highlighted again, option 2 not.
  EXPECT_EQ(st.console.attr_at(9, 20), highlight());
  EXPECT_NE(st.console.attr_at(10, 20), highlight());
}

TEST_F(UtilitiesMenu, KeysMoveWithWrapAndEnterChooses) {
  // Up from 1 wraps to 5 (exit): Enter there leaves like Esc.
  st.key(kUp);
  st.key(kEnter);
  run_utilities_menu(*st.app, rec.actions(st));
  EXPECT_TRUE(rec.calls.empty());

  // Down x3 = option 4; Enter runs the update; then down x5 wraps to 1:
  // re-index; then "d"; then Esc.
  st.keys("\x18\x18\x18\r");
  st.keys("\x18\x18\x18\x18\x18\r");
  st.keys("d");
  st.key(kEsc);
  run_utilities_menu(*st.app, rec.actions(st));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"U", "R", "D"}));
  // Other actions start with the menu on the screen.
  EXPECT_EQ(rec.screens_at_call[1].substr(20, 35), " (L)oad AMA ICD-9-CM codes to disk ");
}

TEST_F(UtilitiesMenu, SavedScreenRestoredAfterEachAction) {
  st.keys("u");
  st.key(kEsc);
  std::string seen;
  UtilityActions a = rec.actions(st);
  run_utilities_menu(*st.app, a);
  // The update cleared the screen; the menu's redraw sits on the saved one.
  EXPECT_EQ(st.console.text_at(10, 0, 19), std::string(19, '#'));
  EXPECT_EQ(st.console.text_at(10, 56, 24), std::string(24, '#'));
}

TEST_F(UtilitiesMenu, EmptyPersonalizationDoesNothing) {
  st.keys("U");
  st.key(kEsc);
  UtilityActions a = rec.actions(st);
  a.personalization = {};
  run_utilities_menu(*st.app, a);
  EXPECT_TRUE(rec.calls.empty());
}

}  // namespace
}  // namespace kx::maint
