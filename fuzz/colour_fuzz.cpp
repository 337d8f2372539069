// Colour setting strings come from outside: the MMD colour variables of the
// configuration files (the companion product's ORSMVBLS.MEM among them).
// Any bytes must parse without a fault into five attributes whose canonical
// text parses back to the same five, whatever the colours before; a blank
// setting restores the defaults; and a scheme whose colour variable holds
// the bytes selects them without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console/scripted_console.h"
#include "platform/core/memvars.h"
#include "ui/colour.h"
#include "ui/ui.h"

namespace {

using kx::ui::ColourSlots;

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view setting(reinterpret_cast<const char*>(data), size);
  const ColourSlots defaults{};
  const ColourSlots all_set{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const ColourSlots& before : {defaults, all_set, ColourSlots{0x1E, 0x30, 0x08, 0x00, 0x3B}}) {
    const ColourSlots out = kx::ui::parse_colour_setting(setting, before);
    if (blank(setting) && !(out == defaults)) std::abort();
    const std::string canonical = kx::ui::format_colour_setting(out);
    if (!(kx::ui::parse_colour_setting(canonical, defaults) == out)) std::abort();
    if (!(kx::ui::parse_colour_setting(canonical, all_set) == out)) std::abort();
    (void)kx::ui::parse_colour_slot(setting, before.standard);
  }

  // Through the UI state, as a restored configuration variable.
  static kx::ScriptedConsole console;
  static kx::MemStore vars;
  static kx::ui::Ui ui(console, vars);
  vars.set("MMDNCLR", kx::Value(std::string(setting)));
  kx::ui::COLOR_N(ui);
  (void)kx::ui::SETCOLOR(ui, setting);
  (void)kx::ui::SETCOLOR(ui);
  return 0;
}
