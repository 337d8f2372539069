// The system clock (monotonic time for waits, local civil time for dates)
// and the virtual clock's calendar arithmetic.
#include "platform/core/clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>

#include "platform/core/value.h"

namespace kx {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t now_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void sleep_ms(int64_t ms) override {
    if (ms > 0) sleep_us(ms * 1000);
  }
  void sleep_us(int64_t us) override {
    if (us <= 0) return;
    timespec req{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    timespec rem{};
    // Sleeps the whole time even when a signal interrupts it.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  }
  CivilTime local_time() override {
    time_t t = time(nullptr);
    tm parts{};
    localtime_r(&t, &parts);
    return CivilTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

CivilTime VirtualClock::local_time() {
  // Civil time of the start plus the elapsed virtual time, in whole seconds.
  Date start_day = Date::from_ymd(start_.year, start_.month, start_.day);
  int64_t secs = start_.hour * 3600LL + start_.minute * 60LL + start_.second + now_ms() / 1000;
  int64_t day = start_day.jdn + secs / 86400;
  secs %= 86400;
  CivilTime out;
  Date{day}.to_ymd(out.year, out.month, out.day);
  out.hour = static_cast<int>(secs / 3600);
  out.minute = static_cast<int>(secs / 60 % 60);
  out.second = static_cast<int>(secs % 60);
  return out;
}

}  // namespace kx
