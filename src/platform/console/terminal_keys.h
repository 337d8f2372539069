#pragma once
// The terminal description's side of the keyboard: which escape sequences
// the terminal sends for which PC key, and what else the view needs to
// know about a terminal before it starts.
#include <functional>
#include <optional>
#include <string>

#include "platform/console/key_decoder.h"

namespace kx::term {

// A capability string of a terminal description by its terminfo name
// ("kcuu1", "kLFT5", ...); "" when the terminal has none.
using CapabilityLookup = std::function<std::string(const char* name)>;

// The key table of a terminal: its description's keys (arrows, Home, End,
// PgUp, PgDn, Ins, Del, Shift-Tab, keypad Enter and corners, F1-F12 and
// their shifted forms, Ctrl+arrows/Home/End/PgUp/PgDn; keypad 5 as a key
// without a PC code), then the sequences common terminals send in either
// cursor-key mode, where the description does not define them.
KeyTable key_table(const CapabilityLookup& cap);

// What a terminal description says, read without a terminal: whether it
// exists, whether it can address the cursor (a terminal without that, such
// as "dumb", cannot show a screen), its colours and its keys.
struct TerminalInfo {
  bool addressable = false;
  int colours = 0;  // terminfo "colors"; 0 or -1 when it has none
  KeyTable keys;
};
// nullopt when the terminal type is unknown.
std::optional<TerminalInfo> read_terminal_info(const std::string& name);

}  // namespace kx::term
