#pragma once
// PC key codes as the screens compare them.
namespace kx::keys {
constexpr int kEnter = 13, kEsc = 27, kUp = 5, kDown = 24, kLeft = 19, kRight = 4;
constexpr int kHome = 1, kEnd = 6, kPgUp = 18, kPgDn = 3, kF1 = 28, kF10 = -9;
constexpr int kBackspace = 8, kDel = 7, kIns = 22, kTab = 9;
constexpr int kCtrlHome = 29, kCtrlEnd = 23, kCtrlLeft = 26, kCtrlRight = 2;
}  // namespace kx::keys
