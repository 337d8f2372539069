// The light-bar loop shared by every menu.
#include "ui/lightbar.h"

#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

// The 1-based position of KEY's upper-cased character in OPTKEYS, or 0.
int hot_position(const std::string& optkeys, int key) {
  // Codes above 255 must go before the cast, which keeps the low byte alone: 321 would narrow to
  // 65 and pass for the letter A.
  if (key <= 0 || key > 255) return 0;
  const char c = text::upper(static_cast<char>(key));
  const size_t at = optkeys.find(c);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

void draw_option(Ui& ui, const LightBar& bar, int n) {
  if (n < 1 || n > static_cast<int>(bar.options.size())) return;
  const LightBarOption& o = bar.options[static_cast<size_t>(n - 1)];
  if (o.draw)
    o.draw(ui);
  else
    say(ui, o.row, o.col, o.text);
}

}  // namespace

LightBarResult LIGHTBAR(Ui& ui, const LightBar& bar) {
  const int numopts = static_cast<int>(bar.options.size());
  // No option has number 0, so the first pass highlights the start option before a key is read.
  int oldchoice = 0;
  int newchoice = bar.start;
  int key = 0;
  show_cursor(ui, false);
  if (numopts == 0) {
    show_cursor(ui, true);
    return {key, newchoice};
  }

  for (;;) {
    if (newchoice != oldchoice) {
      if (bar.highlight) bar.highlight(ui);
      draw_option(ui, bar, newchoice);
      if (bar.normal) bar.normal(ui);
      oldchoice = newchoice;
    }
    // This test runs after the repaint above, so an option chosen by letter is highlighted before
    // the menu ends.
    if (key == keys::kEnter || hot_position(bar.optkeys, key) != 0) break;

    key = wait_key(ui);
    if (key == keys::kEsc) {
      if (!bar.on_escape || bar.on_escape(ui)) break;
      continue;
    }
    if (key == keys::kDown || key == keys::kRight) {
      newchoice = oldchoice >= numopts ? 1 : oldchoice + 1;
    } else if (key == keys::kUp || key == keys::kLeft) {
      newchoice = oldchoice <= 1 ? numopts : oldchoice - 1;
    } else if (int at = hot_position(bar.optkeys, key); at != 0 && at <= numopts) {
      // A letter placed in OPTKEYS beyond the last option leaves the bar where it is, yet still
      // ends the loop at the test above.
      newchoice = at;
    }
    if (newchoice != oldchoice) draw_option(ui, bar, oldchoice);  // in the current scheme
  }

  show_cursor(ui, true);
  // wait_key has recorded this key already, but on_escape may have read others since, so the key
  // that ended the menu is stored again.
  ui.last_key = key;
  return {key, newchoice};
}

}  // namespace kx::ui
