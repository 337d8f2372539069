#pragma once
// Free space of the data drive and the low-space warning screen shown by
// start-up and by the load of the distribution files.
#include <cstdint>

namespace kx {
struct App;
}

namespace kx::data {

// DISKSPACE of the data drive (MMDDSK): the drive number is the letter's
// position in "ABCDEFGHIJKLMNOP" (A = 1 ... P = 16), 0 (the current drive)
// for any other letter; -1 for a drive that does not exist.
int64_t data_drive_space(App& app);

// The warning screen: cursor hidden, colours reset, screen cleared, the
// COLOR_S double-line box 6,20 to 16,56 with "CURRENT AVAILABLE DISK SPACE
// IS:", `bytes` in "999,999,999" and its four lines, then any key; colours
// reset, screen cleared, cursor shown. The caller saves and restores what
// was on the screen when it needs it back.
void low_space_screen(App& app, int64_t bytes);

}  // namespace kx::data
