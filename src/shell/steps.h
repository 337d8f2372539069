#pragma once
// The steps of the start-up sequence and the MASTER MENU, one function each,
// for ICD9X (startup.cpp). Internal to the shell.
#include <string>

#include "app/app.h"

namespace kx::shell {

// DOS version check, once the practice configuration is restored. When
// DOSVERS() is below 3.3 shows the old-DOS box and waits for a key; false
// when that key was Esc (the caller quits). True otherwise (also after any other key: start-up goes
// on on the old DOS).
bool check_dos_version(App& app);

// Free-space warning, once the program's configuration is restored:
// DISKSPACE of drive MMDDSK below 1,000,000 bytes shows the warning box and waits for a key. Never
// stops.
void disk_space_warning(App& app);

// Date question after the title screen. True when the user confirmed the
// date; false after Esc, and after "N" once the wrong-date message was shown
// (the caller quits).
bool confirm_date(App& app);

// Opens the tables once the date is confirmed: CHGTABLE (OPEN_ALL) when
// CHGTABLE.DBF exists on the data drive, then the code table (OPEN_ICD9),
// exclusively unless NETWORKED. False when either open failed (its message
// is on the screen).
bool open_tables(App& app);

// The MASTER MENU loop, the last part of start-up, until a confirmed exit.
// Returns false when reopening the tables after the utilities failed.
bool master_menu(App& app);

// Quit as start-up does when it stops early: colours reset, cursor shape
// 12-13 (when `underline`), screen cleared.
void quit_screen(App& app, bool underline);

}  // namespace kx::shell
