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
//    already pending, restore at once and end with the default action.
// uninstall() puts the previous handlers back and forgets the strings.
#include <termios.h>

namespace kx::term {

// Copies the strings (nullptr or (char*)-1 means absent) and the termios.
// Returns false when a terminal view is already installed.
bool install(int fd, const termios& saved, const char* sgr0, const char* cnorm, const char* rmcup);
void uninstall();
// The first terminating signal received since install(), or 0.
int pending();
// Writes the reset strings and restores the termios (async-signal-safe).
void emergency_restore();

}  // namespace kx::term
