#pragma once
// The keyboard and the view of the screen. Everything above the platform
// draws into video() and reads keys through this interface; the ncursesw
// terminal and the scripted test console are its two implementations.
//
// Key codes are the PC's (see keys.h): Enter 13, Esc 27, Up 5, Down 24,
// Left 19, Right 4, Home 1, End 6, PgUp 18, PgDn 3, F1 28, F10 -9, ...
#include <cstdint>

#include "platform/console/video.h"
#include "platform/core/clock.h"

namespace kx {

class Console {
 public:
  virtual ~Console() = default;

  // The cell buffer, cursor, blink bit and palette.
  virtual VideoState& video() = 0;
  // Shows the current video state (the terminal repaints what changed; the
  // scripted console does nothing). Called before every key read.
  virtual void present() = 0;

  // One poll: the next key's code, removed from the queue, or 0 when none
  // is waiting. Never blocks.
  virtual int poll_key() = 0;
  // Waits for a key: timeout_ticks < 0 waits for ever, otherwise up to that
  // many BIOS ticks (18.2 a second); 0 on timeout. Time passes on clock().
  virtual int wait_key(double timeout_ticks) = 0;
  // True when a key is waiting (the key stays queued).
  virtual bool key_waiting() = 0;
  // Drops every key typed ahead.
  virtual void discard_typeahead() = 0;
  // The code of the last key read by poll_key/wait_key (0 before any).
  virtual int last_key() const = 0;

  virtual Clock& clock() = 0;
};

}  // namespace kx
