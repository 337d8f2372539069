// Key reading through the kit: WAITKEY with hot keys, the plain poll and
// wait, the last key and the hot-key table.
#include "platform/core/clock.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

// Restores the "no hot key running" state however the procedure ends.
struct HotKeyGuard {
  explicit HotKeyGuard(Ui& u) : ui(u) { ui.in_hot_key = true; }
  ~HotKeyGuard() { ui.in_hot_key = false; }
  HotKeyGuard(const HotKeyGuard&) = delete;
  HotKeyGuard& operator=(const HotKeyGuard&) = delete;
  Ui& ui;
};

int note(Ui& ui, int key) {
  if (key != 0) ui.last_key = key;
  return key;
}

}  // namespace

bool run_hot_key(Ui& ui, int key) {
  if (key == 0 || ui.in_hot_key) return false;
  auto it = ui.hot_keys.find(key);
  if (it == ui.hot_keys.end() || !it->second) return false;
  std::function<void()> proc = it->second;  // the procedure may rebind keys
  ui.last_key = key;
  HotKeyGuard guard(ui);
  proc();
  return true;
}

void set_hot_key(Ui& ui, int key, std::function<void()> proc) {
  if (proc)
    ui.hot_keys[key] = std::move(proc);
  else
    ui.hot_keys.erase(key);
}

int WAITKEY(Ui& ui, std::optional<double> ticks) {
  Console& con = ui.console();
  if (!ticks) {
    con.present();
    const int key = con.poll_key();
    if (run_hot_key(ui, key)) return 0;
    return note(ui, key);
  }
  if (*ticks <= 0) {
    for (;;) {
      con.present();
      const int key = con.wait_key(-1);
      if (run_hot_key(ui, key)) continue;
      return note(ui, key);
    }
  }
  Clock& clock = con.clock();
  const int64_t deadline = clock.now_ms() + ticks_to_ms(*ticks);
  for (;;) {
    const int64_t left_ms = deadline - clock.now_ms();
    if (left_ms <= 0) return 0;
    con.present();
    const int key = con.wait_key(static_cast<double>(left_ms) * kTicksPerSecond / 1000.0);
    if (key == 0) return 0;
    if (run_hot_key(ui, key)) continue;
    return note(ui, key);
  }
}

int poll_key(Ui& ui) {
  ui.console().present();
  return note(ui, ui.console().poll_key());
}

int wait_key(Ui& ui) {
  ui.console().present();
  return note(ui, ui.console().wait_key(-1));
}

int last_key(const Ui& ui) { return ui.last_key; }

void discard_typeahead(Ui& ui) { ui.console().discard_typeahead(); }

}  // namespace kx::ui
