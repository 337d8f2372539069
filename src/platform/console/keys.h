#pragma once
// PC key codes as the screens compare them.
namespace kx::keys {
constexpr int kEnter = 13, kEsc = 27, kUp = 5, kDown = 24, kLeft = 19, kRight = 4;
constexpr int kHome = 1, kEnd = 6, kPgUp = 18, kPgDn = 3, kF1 = 28, kF10 = -9;
constexpr int kBackspace = 8, kDel = 7, kIns = 22, kTab = 9;
constexpr int kCtrlHome = 29, kCtrlEnd = 23, kCtrlLeft = 26, kCtrlRight = 2;
constexpr int kCtrlPgUp = 31, kCtrlPgDn = 30, kShiftTab = 271;
// Function keys: F1 28, F2..F10 -1..-9, F11 -40, F12 -41; Shift-F1..F10
// -10..-19, Ctrl-F1..F10 -20..-29, Alt-F1..F10 -30..-39.
constexpr int kF2 = -1, kF3 = -2, kF4 = -3, kF5 = -4, kF6 = -5, kF7 = -6, kF8 = -7, kF9 = -8;
constexpr int kF11 = -40, kF12 = -41;
constexpr int fkey(int n) {
  return n < 1 ? 0 : n == 1 ? kF1 : n <= 10 ? 1 - n : n == 11 ? kF11 : n == 12 ? kF12 : 0;
}
}  // namespace kx::keys
