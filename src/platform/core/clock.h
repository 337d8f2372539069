#pragma once
// Time as the program sees it. The real clock reads the system; the virtual
// clock (tests) only moves when something waits, so no test ever sleeps.
// Every wait and every date in the program comes from the one clock the
// console carries: the engines are given it when they are built.
#include <cstdint>

namespace kx {

struct CivilTime {
  int year = 1970, month = 1, day = 1;   // local date
  int hour = 0, minute = 0, second = 0;  // local time of day
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds, for timeouts.
  virtual int64_t now_ms() = 0;
  // Sleeps (real) or advances (virtual) by ms / by us microseconds (the
  // short pause between two tries of a lock).
  virtual void sleep_ms(int64_t ms) = 0;
  virtual void sleep_us(int64_t us) = 0;
  // Local calendar date and time of day.
  virtual CivilTime local_time() = 0;
};

// BIOS timer: 18.2 ticks a second.
constexpr double kTicksPerSecond = 18.2;
inline int64_t ticks_to_ms(double ticks) {
  return static_cast<int64_t>(ticks * 1000.0 / kTicksPerSecond + 0.5);
}

Clock& system_clock();

// Calls `attempt` until `refused(result)` is false or `patience_ms` have
// passed on `clock`, pausing `pause_us` between tries; returns the last
// result. A lock that another station holds only for a moment is retried so,
// as long as it is held, but never beyond the patience.
template <class Attempt, class Refused>
auto retry_for(Clock& clock, int64_t patience_ms, int64_t pause_us, Attempt attempt,
               Refused refused) {
  auto result = attempt();
  const int64_t until = clock.now_ms() + patience_ms;
  while (refused(result) && clock.now_ms() < until) {
    clock.sleep_us(pause_us);
    result = attempt();
  }
  return result;
}

// A clock that starts at a given civil time and moves only by sleep_ms() or
// advance(); used by the scripted console.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(CivilTime start = {2026, 12, 20, 9, 0, 0}) : start_(start) {}
  int64_t now_ms() override { return us_ / 1000; }
  void sleep_ms(int64_t ms) override {
    if (ms > 0) us_ += ms * 1000;
  }
  void sleep_us(int64_t us) override {
    if (us > 0) us_ += us;
  }
  CivilTime local_time() override;
  void advance(int64_t ms) { sleep_ms(ms); }
  void set_date(int year, int month, int day) {
    start_.year = year;
    start_.month = month;
    start_.day = day;
  }

 private:
  CivilTime start_;
  int64_t us_ = 0;  // elapsed virtual time
};

}  // namespace kx
