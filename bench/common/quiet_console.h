#pragma once
// A console with no keyboard for measurements that read the keyboard only to
// notice Esc (the search's candidate loop polls once per candidate): every
// poll finds no key, time is virtual, and a read that would wait for ever
// ends the program instead of hanging.
#include "platform/console/console.h"
#include "platform/console/video.h"
#include "platform/core/clock.h"
#include "platform/core/program_end.h"

namespace kx::bench {

class QuietConsole final : public Console {
 public:
  VideoState& video() override { return video_; }
  void present() override {}
  int poll_key() override { return 0; }
  int wait_key(double timeout_ticks) override {
    if (timeout_ticks < 0) throw ProgramEnd{98, "benchmark console: a key was awaited"};
    clock_.sleep_ms(ticks_to_ms(timeout_ticks));
    return 0;
  }
  bool key_waiting() override { return false; }
  void discard_typeahead() override {}
  int last_key() const override { return 0; }
  Clock& clock() override { return clock_; }

 private:
  VideoState video_;
  VirtualClock clock_;
};

}  // namespace kx::bench
