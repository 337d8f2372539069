#pragma once
// The fixed help texts shown by F1 during field entry, chosen by the name of
// the screen procedure running the entry and the name of the field's
// variable. Pure data and lookup; help.h draws them.
#include <array>
#include <string>
#include <string_view>

namespace kx::search {

struct HelpText {
  std::string_view key;          // 18-character help key; empty for the catch-all
  int top, left, bottom, right;  // box corners (row, column)
  std::array<std::string_view, 4>
      lines;  // written at column 20, rows top+1..top+4; empty writes nothing
};

// The help key: the procedure name upper-cased and blank-padded to 8
// characters, then the variable name upper-cased and padded to 10. Longer
// names are kept whole (they then match no row).
std::string help_key(std::string_view procedure, std::string_view variable);

// The first row whose key equals `key`, else the "no help" row. Never fails.
const HelpText& find_help(std::string_view key);

}  // namespace kx::search
