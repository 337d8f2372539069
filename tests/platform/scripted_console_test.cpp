#include "platform/console/scripted_console.h"

#include <gtest/gtest.h>

#include "platform/console/cp437.h"
#include "platform/console/keys.h"

namespace kx {
namespace {

TEST(ScriptedConsole, KeysArriveInOrderAndLastKeyFollows) {
  ScriptedConsole con;
  con.push_keys({keys::kUp, keys::kF10});
  con.push_text("aZ");
  EXPECT_TRUE(con.key_waiting());
  EXPECT_EQ(con.last_key(), 0);
  EXPECT_EQ(con.poll_key(), keys::kUp);
  EXPECT_EQ(con.wait_key(-1), keys::kF10);
  EXPECT_EQ(con.last_key(), keys::kF10);
  EXPECT_EQ(con.wait_key(5), 'a');
  EXPECT_EQ(con.poll_key(), 'Z');
  EXPECT_EQ(con.poll_key(), 0);
  EXPECT_EQ(con.last_key(), 'Z');              // a poll that finds nothing keeps the last key
  EXPECT_EQ(con.virtual_clock().now_ms(), 0);  // keys that had arrived took no time
}

TEST(ScriptedConsole, TimedWaitsAdvanceTheVirtualClock) {
  ScriptedConsole con;
  // 18.2 ticks are one second.
  EXPECT_EQ(con.wait_key(18.2), 0);
  EXPECT_EQ(con.clock().now_ms(), 1000);
  EXPECT_EQ(con.wait_key(0), 0);
  EXPECT_EQ(con.clock().now_ms(), 1000);

  // A key due at 3000 ms is invisible until then, and holds back later keys.
  con.push_key_at(3000, 'x');
  con.push_key('y');
  EXPECT_FALSE(con.key_waiting());
  EXPECT_EQ(con.poll_key(), 0);
  EXPECT_EQ(con.wait_key(18.2), 0);  // 1000 -> 2000: not yet
  EXPECT_EQ(con.clock().now_ms(), 2000);
  EXPECT_EQ(con.wait_key(36.4), 'x');  // arrives within the wait, which ends early
  EXPECT_EQ(con.clock().now_ms(), 3000);
  EXPECT_EQ(con.poll_key(), 'y');

  // Waiting for ever jumps straight to the next timed key.
  con.push_key_after(500, keys::kEsc);
  EXPECT_EQ(con.wait_key(-1), keys::kEsc);
  EXPECT_EQ(con.clock().now_ms(), 3500);
  CivilTime t = con.clock().local_time();
  EXPECT_EQ(t.second, 3);
}

TEST(ScriptedConsole, DiscardDropsOnlyKeysAlreadyTyped) {
  ScriptedConsole con;
  con.push_keys({1, 2, 3});
  con.push_key_after(100, 4);
  con.discard_typeahead();
  EXPECT_EQ(con.pending_keys(), 1u);
  EXPECT_EQ(con.wait_key(-1), 4);
}

TEST(ScriptedConsole, RunningOutOfKeysThrowsInsteadOfHanging) {
  ScriptedConsole con;
  con.push_key(13);
  EXPECT_EQ(con.wait_key(-1), 13);
  try {
    con.wait_key(-1);
    FAIL() << "expected ScriptOutOfKeys";
  } catch (const ProgramEnd& e) {  // also a ProgramEnd, for harnesses
    EXPECT_EQ(e.status, 99);
    EXPECT_NE(e.message.find("out of keys"), std::string::npos);
  }
  // A retry loop with timeouts and nothing left to end it also stops.
  EXPECT_THROW(
      {
        for (;;) con.wait_key(36.4);
      },
      ScriptOutOfKeys);
}

TEST(ScriptedConsole, ReadHookRunsBeforeEveryReadAndMayFeedKeys) {
  ScriptedConsole con;
  std::vector<int64_t> seen;
  con.set_read_hook([&](ScriptedConsole& c) {
    seen.push_back(c.reads());
    if (c.reads() == 3) c.push_key(keys::kEsc);  // e.g. after two retries
  });
  EXPECT_EQ(con.wait_key(36.4), 0);
  EXPECT_EQ(con.poll_key(), 0);
  EXPECT_EQ(con.wait_key(36.4), keys::kEsc);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(con.presents(), 3);  // the screen is shown before each read
}

TEST(ScriptedConsole, ScreenReadBack) {
  ScriptedConsole con;
  VideoState& v = con.video();
  const std::string box = utf8_to_cp437("┌─┐");
  for (int i = 0; i < 3; ++i)
    v.at(2, 78 + i - 1) = Cell{static_cast<uint8_t>(box[static_cast<size_t>(i)]), 0x1F};
  v.at(0, 0) = Cell{'A', 0x70};
  EXPECT_EQ(con.row_text(0).size(), 80u);
  EXPECT_EQ(con.row_text(0).substr(0, 2), "A ");
  EXPECT_EQ(con.attr_at(0, 0), 0x70);
  EXPECT_EQ(con.row_attrs(0)[1], 0x07);
  EXPECT_EQ(con.text_at(2, 77, 10), "\xDA\xC4\xBF");  // stops at the end of the row
  EXPECT_EQ(con.row_utf8(2).substr(con.row_utf8(2).size() - 9), "┌─┐");
  std::string d = con.dump(true);
  EXPECT_NE(d.find("00|A "), std::string::npos);
  EXPECT_NE(d.find("  a7007"), std::string::npos);
  EXPECT_NE(d.find("┌─┐|"), std::string::npos);
}

TEST(Cp437, UnicodeMappingBothWays) {
  struct Case {
    uint8_t byte;
    char32_t u;
  } cases[] = {{0x01, 0x263A}, {0x18, 0x2191}, {0x1B, 0x2190}, {0x7F, 0x2302},
               {0x80, 0x00C7}, {0xB3, 0x2502}, {0xC9, 0x2554}, {0xDB, 0x2588},
               {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0}, {'A', 'A'}};
  for (const auto& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.byte), c.u) << int(c.byte);
    EXPECT_EQ(unicode_to_cp437(c.u), c.byte) << int(c.byte);
  }
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
  EXPECT_EQ(unicode_to_cp437(0x20AC), -1);  // no euro sign on the PC
  // Every byte but 0x00 round-trips, so the table is a bijection.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b))), b);
  EXPECT_EQ(utf8_to_cp437("é€\xFF"), "\x82??");
  EXPECT_EQ(cp437_to_ascii(0xC9), '+');
  EXPECT_EQ(cp437_to_ascii(0xCD), '-');
  EXPECT_EQ(cp437_to_ascii(0x82), 'e');
}

TEST(VirtualClock, CivilTimeRollsOverDaysAndYears) {
  VirtualClock clock(CivilTime{2026, 12, 31, 23, 59, 58});
  clock.advance(2500);
  CivilTime t = clock.local_time();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  clock.sleep_ms(-5);  // never goes back
  EXPECT_EQ(clock.now_ms(), 2500);
  clock.set_date(2024, 2, 28);
  clock.advance(86400 * 1000);
  t = clock.local_time();
  // 2024-02-28 23:59:58 + 2.5 s + one day: 1 March only because 2024 is a leap year.
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(ticks_to_ms(18.2), 1000);
  EXPECT_EQ(ticks_to_ms(36.4), 2000);
}

TEST(SystemClock, MonotonicAndPlausible) {
  Clock& c = system_clock();
  int64_t a = c.now_ms();
  c.sleep_ms(0);
  EXPECT_GE(c.now_ms(), a);
  CivilTime t = c.local_time();
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

}  // namespace
}  // namespace kx
