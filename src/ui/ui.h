#pragma once
// The text-mode user interface kit's state: everything the screens share
// about colours, saved screens, the Yes/No box settings, frames, switches,
// hot keys and the form layer. One Ui per running program, owned by App.
//
// The operations are free functions taking Ui& first, named as the screens
// call them:
//   ui/screen.h   primitives on the cell buffer and keyboard (SAVESCREEN,
//                 RESTSCREEN, SCROLL, SETATTR, PRINT, BOX, WAITKEY, ...)
//   ui/colour.h   colour setting strings, SETCOLOR, the schemes COLOR_N ..
//                 COLOR_S, the screen/colour/palette stacks (PUSHDULL ...)
//   ui/dialog.h   M_QUERY, DISP_ERROR, CENTERMSG, STRZERO, LENNUM, MOD
//   ui/lightbar.h the light-bar menu component
//   ui/say.h      "say", clear screen / rectangle, frames, whole-screen
//                 save and restore, date and number formatting
//   ui/form.h     the form editor (GET, READ, CLEAR_GETS)
//
// Screen positions are row, column (0..24, 0..79). Attributes are PC
// attribute bytes: bits 0-3 foreground, 4-6 background, 7 blink.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/memvars.h"
#include "ui/field.h"

namespace kx::ui {

// The five colour slots of a colour setting, as attribute bytes.
struct ColourSlots {
  uint8_t standard = 0x07;    // W/N: text and frames; the current attribute
  uint8_t enhanced = 0x70;    // N/W: the form field being edited
  uint8_t border = 0x00;      // screen border (not shown by this system)
  uint8_t background = 0x00;  // not used by this system
  uint8_t unselected = 0x70;  // N/W: the other form fields
  bool operator==(const ColourSlots&) const = default;
};

// Stack storage. Levels start at 1 and always name the next free entry;
// entry n is element n - 1. The vectors hold 25 entries from the start and
// grow if ever pushed deeper (pairs of push and pop stay matched).
struct Stacks {
  static constexpr int kCapacity = 25;
  std::vector<std::string> dull_screens = std::vector<std::string>(kCapacity);  // DULLSCRNS
  std::vector<std::string> dull_coords =
      std::vector<std::string>(kCapacity);                                  // DULLCOORD "TTLLBBRR"
  std::vector<std::string> colors = std::vector<std::string>(kCapacity);    // COLORS 9 digits
  std::vector<std::string> palettes = std::vector<std::string>(kCapacity);  // PALHOLD 48 digits
  int dull_level = 1;                                                       // DULL_LEVEL
  int color_level = 1;                                                      // COLOR_LEVE
  int palette_level = 1;                                                    // CURPALHOLD
};

// Fixed attributes of the screen stack.
constexpr int kDullClr = 120;   // DULLCLR: dark grey on light grey, a dimmed screen
constexpr int kDullOptClr = 7;  // DULLOPTCLR = ROLOC(120): one line on a dimmed screen

// The form layer: pending fields and the switches the form editor obeys.
struct FormState {
  std::vector<Field> pending;  // fields placed since the last read/clear
  bool confirm = false;        // on: typing past a field's end stays in it
  bool escape = true;          // on: Esc ends a read (last key 27)
  bool insert = false;         // insert (true) or overwrite mode; Ins toggles
  // Date display format: "mm/dd/yy", "dd/mm/yy", "dd.mm.yy", "dd-mm-yy",
  // "yy.mm.dd" (any arrangement of mm, dd, yy/yyyy and separators).
  std::string date_format = "mm/dd/yy";
  // F1 while a field is edited: help(procedure running the read, source
  // line (always 0), the field's variable name). The read continues with
  // the field unchanged afterwards. Unset: F1 is ignored.
  std::function<void(const std::string& proc, int line, const std::string& var)> help;
  // The form's message place (form_message): its row, and the cells it
  // covers while a message is shown (empty: none shown).
  int message_row = 24;
  std::vector<Cell> under_message;
};

class Ui {
 public:
  // Sets up the state as at program start: default colours, empty stacks at
  // level 1, M_DATA with its start values (slot 17 from the adapter type),
  // the M_FRAME and BOX frame buffers, all switches off except the cursor
  // switch (which follows the video state's cursor visibility).
  Ui(Console& console, MemStore& vars);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  Console& console() { return console_; }
  VideoState& video() { return console_.video(); }
  const VideoState& video() const { return console_.video(); }
  MemStore& vars() { return vars_; }
  const MemStore& vars() const { return vars_; }

  // --- colours (ui/colour.h) ---------------------------------------------
  ColourSlots colour;

  // --- stacks (ui/colour.h) ----------------------------------------------
  Stacks stacks;

  // --- Yes/No box settings and frames (ui/screen.h) ----------------------
  // M_DATA slots 1..31 as element 0..30; slots 1..30 hold 16-bit values,
  // slot 31 a 32-bit one.
  std::array<int32_t, 31> box_settings{};  // M_DATA
  std::string query_frame;                 // M_FRAME buffer: the Yes/No box frame, 8 characters
  std::string box_frame;                   // BOX's current frame, 8 characters

  // --- switches (ui/screen.h STATUS) --------------------------------------
  // STATUS switches 1..19 as element 0..18. Switch 6 (the cursor) is not
  // kept here: it is the video state's cursor visibility.
  std::array<bool, 19> status{};
  // ISDELETE: whether the table engine hides deleted records; set by the
  // layer that owns the tables. Unset: false.
  std::function<bool()> deleted_query;

  // --- keyboard (ui/screen.h) ---------------------------------------------
  // Hot keys: key code -> procedure. They run while WAITKEY waits and while
  // a form is edited, never inside another hot key (a hot key pressed while
  // one runs is an ordinary key).
  std::map<int, std::function<void()>> hot_keys;
  bool in_hot_key = false;
  int last_key = 0;  // last key read through the kit (what the caller sees)

  // --- form layer (ui/form.h) ---------------------------------------------
  FormState form;

 private:
  Console& console_;
  MemStore& vars_;
};

}  // namespace kx::ui
