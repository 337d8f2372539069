#pragma once
// The program's entry procedure ICD9X and the screens that belong to it:
// the title screen RELEASE and the available-memory box ICD9_MEM (F10).
//
// ICD9X runs the start-up sequence once, in this order: command-line switch
// ("/C..." gives a block cursor), process-wide switches and shared state,
// configuration defaults and restore (config.h; first run: practice form),
// date format, F10 hot key, DOS version box, program configuration (first
// run: ICD9INIT and ICDUSERX), free-space warning, network probe, station
// name, version line, title screen and date question, type-ahead discarded,
// tables opened; then the MASTER MENU until a confirmed exit; then shut-down
// (full-text index and all tables closed, colours reset, screen cleared).
//
// Every way out before the menu is a quit as the start-up defines it
// (colours reset, cursor shape 12-13 where stated, screen cleared), except a
// failed table open, which leaves the opener's message on the screen.
#include <string>
#include <vector>

#include "app/app.h"

namespace kx::shell {

// Exit status of ICD9X when the code table or the practice table could not be
// opened at start-up or after the utilities (the user gave up at the
// opener's waiting box). Every other quit returns 0.
inline constexpr int kTablesNotOpened = 1;

// Runs the program over `app` and returns its exit status: 0 for a
// confirmed exit and for every quit the user chose (Esc in a first-run form,
// Esc after the DOS version box, Esc or "N" at the date question),
// kTablesNotOpened after a failed table open. A fatal run-time error raised
// below (kx::ProgramEnd) is not caught here: it passes to the caller, which
// restores the terminal and exits with its status.
//
// arg: the first command-line argument, "" when there is none. Only an
// argument beginning with "/C" (upper case) means something.
int ICD9X(App& app, const std::string& arg);

// The same with the command-line arguments after the program name; only
// the first one is looked at.
int ICD9X(App& app, const std::vector<std::string>& args);

// Title screen: version line centred on row 21, three notice lines on rows
// 22-24, the COLOR_S double frame on rows 1-17 with "IS DATE CORRECT (Y/N)."
// on row 15, the family name in block letters on rows 4-8 from column 18
// with "(TM)" on row 8, and the search-utility line on row 11. Reads the
// version line from the public variable set by ICD9X (version_line() of
// config.h when it is not set yet).
void RELEASE(App& app);

// Available-memory box (bound to F10 for the whole run): saves the screen
// into ORSTEMP, draws the box on rows 6-13, columns 29-48, shows the free
// memory in kilobytes at 9,34 as "99,999" with "K" at 9,41, waits for a key,
// restores the screen and selects COLOR_N. A figure above 99,999 K cannot be
// shown in that picture; the box then shows ">" at 9,33 before "99,999"
// (at least that much is free). When the figure cannot be read at all it
// shows "?". Never a wrong number.
void ICD9_MEM(App& app);

}  // namespace kx::shell
