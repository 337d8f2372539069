/*
 * Shows how far a long command is, one step at a time. step closes the step before it, fraction
 * reports within the open step and does nothing without one, and finish closes it, also from the
 * destructor.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cmath>

namespace kx::cli {

namespace {
constexpr int kBarCells = 30;
}

void Progress::step(const std::string& what) {
  finish();
  what_ = what;
  open_ = true;
  shown_ = -1;
  if (terminal_) {
    draw(0);
  } else {
    err_ << what_ << '\n';
  }
  err_.flush();
}

void Progress::fraction(double f) {
  if (!open_) return;
  const int percent = static_cast<int>(std::floor(std::clamp(f, 0.0, 1.0) * 100.0));
  if (terminal_) {
    if (percent != shown_) draw(percent);
    return;
  }
  const int tenth = percent / 10;
  // Only a newly reached tenth prints: 0.456 gives 45, then 4, so 40% is written unless 40 or more
  // was shown.
  if (tenth > 0 && tenth * 10 > shown_) {
    shown_ = tenth * 10;
    err_ << what_ << ": " << shown_ << "%\n";
    err_.flush();
  }
}

void Progress::draw(int percent) {
  shown_ = percent;
  const int filled = percent * kBarCells / 100;
  err_ << '\r' << what_ << " [" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kBarCells - filled), '.') << "] ";
  err_.width(3);
  err_ << percent << '%';
  err_.flush();
}

void Progress::finish() {
  if (!open_) return;
  open_ = false;
  if (terminal_) {
    draw(100);
    err_ << '\n';
  } else if (shown_ < 100 && shown_ >= 0) {
    // A step that never printed a tenth keeps its single line.
    err_ << what_ << ": 100%\n";
  }
  err_.flush();
}

}  // namespace kx::cli
