// The bounded retry every short lock wait uses: it stops at the first try
// that is not refused, gives up once the patience has passed on the clock,
// and pauses on that clock between tries.
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx {
namespace {

TEST(RetryFor, StopsAtTheFirstAnswerOrWhenPatienceEnds) {
  struct Case {
    int refusals;    // tries refused before one is granted
    int64_t tries;   // tries made
    int64_t waited;  // virtual microseconds passed
    bool granted;
  };
  // 1000 ms of patience and 250 us pauses: 4000 pauses, so the 4001st try,
  // at 1000 ms, is the last.
  for (const Case& c : std::vector<Case>{{0, 1, 0, true},
                                         {3, 4, 750, true},
                                         {4000, 4001, 1000000, true},
                                         {4001, 4001, 1000000, false},
                                         {1000000, 4001, 1000000, false}}) {
    SCOPED_TRACE(c.refusals);
    VirtualClock clock;
    int tries = 0;
    const bool granted = retry_for(
        clock, 1000, 250, [&] { return ++tries > c.refusals; }, [](bool ok) { return !ok; });
    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(clock.now_ms(), c.waited / 1000);
  }
}

TEST(VirtualClock, MicrosecondPausesAddUp) {
  VirtualClock clock;
  for (int i = 0; i < 3; ++i) clock.sleep_us(400);
  EXPECT_EQ(clock.now_ms(), 1);  // 1.2 ms
  clock.sleep_us(800);
  EXPECT_EQ(clock.now_ms(), 2);
  clock.sleep_us(-5);
  clock.sleep_ms(3);
  EXPECT_EQ(clock.now_ms(), 5);
}

}  // namespace
}  // namespace kx
