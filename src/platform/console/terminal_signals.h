#pragma once
// Signal handling for the terminal view. This is the program's one piece of
// file-level state: a signal handler can reach nothing else.
//
// install() saves the strings that reset the terminal (written with write()
// only, so it is safe inside a handler) and the termios to go back to, and
// installs:
//  - SIGSEGV, SIGBUS, SIGFPE, SIGABRT: write the reset strings, restore the
//    termios, re-raise with the default action;
//  - SIGTERM, SIGHUP, SIGINT: remember the signal (pending()); when one is
//    already pending, restore at once and end with the default action;
//  - SIGWINCH: remember that the window changed size (take_resize()).
// uninstall() puts the previous handlers back and forgets the strings.
#include <termios.h>

#include <initializer_list>

namespace kx::term {

// Copies the reset strings, written in this order (nullptr or (char*)-1
// means absent), and the termios. Returns false when a terminal view is
// already installed.
bool install(int fd, const termios& saved, std::initializer_list<const char*> reset,
             const char* cursor_reset = nullptr);
// From now on the reset writes `cursor_reset` first (the cursor's shape was
// changed, and the user's own goes back).
void note_cursor_shaped();
void uninstall();
// The first terminating signal received since install(), or 0.
int pending();
// True once after each change of the window's size.
bool take_resize();
// Writes the reset strings and restores the termios (async-signal-safe).
void emergency_restore();

}  // namespace kx::term
