#pragma once
// The console of a command-line run: nobody sits at it. The screen is a
// buffer that no one sees, no key is ever typed, and time is the real
// clock.
//
// What the procedures below see of that: a wait with a timeout (the waiting
// boxes of the opens and locks, which retry every two seconds until Esc)
// gets Esc at once, so a refused open or lock is given up instead of waited
// for; a wait without a timeout (a Y/N question such as the open error's
// "Retry?") gets "N". A run that keeps asking anyway ends after
// kMaxReads key reads with ProgramEnd{2}.
#include <cstdint>
#include <functional>

#include "platform/console/console.h"

namespace kx::cli {

class BatchConsole final : public Console {
 public:
  static constexpr int64_t kMaxReads = 100'000;

  BatchConsole();

  VideoState& video() override { return video_; }
  // Runs the present hook (progress reports follow the screen's bars).
  void present() override;
  int poll_key() override;
  int wait_key(double timeout_ticks) override;
  bool key_waiting() override { return false; }
  void discard_typeahead() override {}
  int last_key() const override { return last_key_; }
  Clock& clock() override { return clock_; }

  // Called at every present() (pass an empty function to remove it).
  void set_present_hook(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  void count_read();

  VideoState video_;
  Clock& clock_;
  std::function<void()> hook_;
  int last_key_ = 0;
  int64_t reads_ = 0;
};

}  // namespace kx::cli
