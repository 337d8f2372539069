// Colour setting strings and the nine colour schemes.
#include "ui/colour.h"

#include "platform/core/text.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

// A colour part: letters N, B, G, R, W (combined) or a number 0..15.
// Sets `bright` / `blink` for "+" and "*" found in it.
int parse_part(std::string_view part, bool& bright, bool& blink) {
  int colour = 0;
  int number = -1;
  for (char raw : part) {
    const char c = text::upper(raw);
    switch (c) {
      case 'B':
        colour |= 1;
        break;
      case 'G':
        colour |= 2;
        break;
      case 'R':
        colour |= 4;
        break;
      case 'W':
        colour |= 7;
        break;
      case '+':
        bright = true;
        break;
      case '*':
        blink = true;
        break;
      default:
        // Only the low four bits of a colour number count, and they depend
        // only on the low four bits so far: keep just those, so a long run
        // of digits cannot overflow.
        if (c >= '0' && c <= '9') number = ((number < 0 ? 0 : number) * 10 + (c - '0')) & 0x0F;
        break;  // N and anything unknown add nothing
    }
  }
  if (number >= 0) colour |= number & 0x0F;
  return colour;
}

const char* colour_name(int c) {
  static const char* const names[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  return names[c & 7];
}

void append_slot(std::string& out, uint8_t a) {
  out += colour_name(a & 7);
  if (a & 0x08) out += '+';
  if (a & 0x80) out += '*';
  out += '/';
  out += colour_name((a >> 4) & 7);
}

bool mono_wanted(const Ui& ui) {
  if (!ISCOLOR(ui)) return true;
  const Value* v = ui.vars().find("MMDMONO");
  if (!v || !v->is_char()) return false;
  const std::string_view m = text::trim(v->str());
  return m == "Y" || m == "y";
}

}  // namespace

uint8_t parse_colour_slot(std::string_view slot, uint8_t previous) {
  slot = text::trim(slot);
  if (slot.empty()) return previous;
  bool bright = false, blink = false;
  const size_t slash = slot.find('/');
  int attr;
  if (slash == std::string_view::npos) {
    const int fg = parse_part(slot, bright, blink);
    attr = (previous & 0xF0) | (fg & 0x0F);
  } else {
    const int fg = parse_part(slot.substr(0, slash), bright, blink);
    const int bg = parse_part(slot.substr(slash + 1), bright, blink);
    attr = (fg & 0x0F) | ((bg & 0x0F) << 4);
  }
  if (bright) attr |= 0x08;
  if (blink) attr |= 0x80;
  return static_cast<uint8_t>(attr);
}

ColourSlots parse_colour_setting(std::string_view setting, const ColourSlots& previous) {
  if (text::trim(setting).empty()) return ColourSlots{};
  ColourSlots out = previous;
  uint8_t* slots[5] = {&out.standard, &out.enhanced, &out.border, &out.background, &out.unselected};
  int count = 0;
  size_t start = 0;
  while (count < 5) {
    const size_t comma = setting.find(',', start);
    const std::string_view part = setting.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    *slots[count] = parse_colour_slot(part, *slots[count]);
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count < 5) out.unselected = out.enhanced;
  return out;
}

std::string format_colour_setting(const ColourSlots& s) {
  // Built in place: five slots of at most seven characters ("BG+*/BG") and
  // the four commas between them.
  std::string out;
  out.reserve(5 * 7 + 4);
  for (uint8_t a : {s.standard, s.enhanced, s.border, s.background, s.unselected}) {
    if (!out.empty()) out += ',';
    append_slot(out, a);
  }
  return out;
}

std::string SETCOLOR(Ui& ui, std::optional<std::string_view> setting) {
  std::string before = format_colour_setting(ui.colour);
  if (setting) ui.colour = parse_colour_setting(*setting, ui.colour);
  return before;
}

// --- schemes ------------------------------------------------------------

const Scheme kColorN{"COLOR_N", "MMDNCLR", "W/B,N/BG,N+,,BG+/N", "W/N,N/W+,N+,,N/W"};
const Scheme kColorNS{"COLOR_NS", "MMDNCLRS", "W/B,N/BG,N+,,W+/N", "W/N,N/W,N+,,W+/N"};
const Scheme kColorB{"COLOR_B", "MMDBCLR", "W/N,GR+/N,N+,,BG+/N", "W/N,N/W,N+"};
const Scheme kColorM{"COLOR_M", "MMDMCLR", "W/RB,GR+/N,N+,,BG+/N", "N/W,W+/N,N+,,W/N"};
const Scheme kColorM1{"COLOR_M1", nullptr, "GR+/RB,GR+/BG,N+,,BG+/N", "W+/N,W+/N,W+,,W+/N"};
const Scheme kColorE{"COLOR_E", "MMDECLR", "GR+*/N,GR+/N,N+,,BG+/N", "W+*/N,W*/N"};
const Scheme kColorE1{"COLOR_E1", nullptr, "GR+*/RB,GR+/N,N+,,BG+/N", "W+*/N,W*/N"};
const Scheme kColorE2{"COLOR_E2", nullptr, "GR+*/B,N/BG,N+,,BG+/N", "W+*/N,W*/N"};
const Scheme kColorS{"COLOR_S", "MMDSPCLR", "W/R,GR+/N,N+,,BG+/N", "W+/N,W+/N,N+,,W/N"};

namespace {
// The text a scheme selects now: the monochrome string, the variable's
// text, or the default colour string.
std::string_view scheme_text(const Ui& ui, const Scheme& scheme) {
  if (mono_wanted(ui)) return scheme.mono;
  if (scheme.var) {
    const Value* v = ui.vars().find(scheme.var);
    if (v && v->is_char()) return v->str();
  }
  return scheme.colour;
}
}  // namespace

std::string scheme_setting(const Ui& ui, const Scheme& scheme) {
  return std::string(scheme_text(ui, scheme));
}

void select_scheme(Ui& ui, const Scheme& scheme) {
  ui.colour = parse_colour_setting(scheme_text(ui, scheme), ui.colour);
}

void COLOR_N(Ui& ui) { select_scheme(ui, kColorN); }
void COLOR_NS(Ui& ui) { select_scheme(ui, kColorNS); }
void COLOR_B(Ui& ui) { select_scheme(ui, kColorB); }
void COLOR_M(Ui& ui) { select_scheme(ui, kColorM); }
void COLOR_M1(Ui& ui) { select_scheme(ui, kColorM1); }
void COLOR_E(Ui& ui) { select_scheme(ui, kColorE); }
void COLOR_E1(Ui& ui) { select_scheme(ui, kColorE1); }
void COLOR_E2(Ui& ui) { select_scheme(ui, kColorE2); }
void COLOR_S(Ui& ui) { select_scheme(ui, kColorS); }

}  // namespace kx::ui
