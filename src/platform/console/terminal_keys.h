#pragma once
// Terminal input to PC key codes (keys.h), the ncurses side of it.
#include <string>

namespace kx::term {

// Defines the escape sequences that common terminals send for Home, End,
// F1-F12, PgUp, PgDn, Ins, Del, the arrows and Shift-Tab, where the
// terminal description does not already decode them. Call after newterm.
void install_key_fallbacks();

// The PC code of an ncurses function-key code (wget_wch's KEY_CODE_YES
// result), or 0 when the key has none. `name` is keyname(code), used for
// the terminal's extended keys (kLFT5 = Ctrl-Left, ...).
int decode_function_key(int code, const std::string& name);

// The PC code of a character typed (wget_wch's OK result): ASCII and
// control keys as themselves (DEL 127 as Backspace 8), other characters as
// their code page 437 byte; 0 when there is none.
int decode_char(unsigned wch);

}  // namespace kx::term
