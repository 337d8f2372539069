// Two real processes on one shared index file.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "fixture.h"
#include "fulltext/format.h"
#include "testkit/child_process.h"

namespace kx::cfts::test {
namespace {

using Stations = CftsTest;

std::string station_program() {
  return std::string(KX_BINARY_DIR) + "/tests/fulltext/tools/cfts_station";
}

// Turns an addn reply into its record numbers, so "ok 1 3" gives {1, 3}. An "err CODE" reply only
// records a failure here and still returns {CODE}, so callers must check the size before indexing.
std::vector<int32_t> numbers_of(const std::string& reply) {
  std::istringstream in(reply);
  std::string ok;
  in >> ok;
  EXPECT_EQ(ok, "ok") << reply;
  std::vector<int32_t> out;
  int32_t n;
  while (in >> n) out.push_back(n);
  return out;
}

TEST_F(Stations, ConcurrentAppendsAreAllCountedAndNoneOverwritten) {
  std::string p = build({});
  testkit::ChildProcess a({station_program()});
  testkit::ChildProcess b({station_program()});
  ASSERT_EQ(a.ask("open " + p + " 2"), "0");
  ASSERT_EQ(b.ask("open " + p + " 2"), "0");
  const int n = 60;
  // Both commands go out before either reply is read, so the two processes append at the same
  // time. A station that meets a held lock flushes its pending entry until it gets through, so
  // contention alone does not end in "err".
  a.send("addn " + std::to_string(n) + " ALPHA");
  b.send("addn " + std::to_string(n) + " BRAVO");
  std::vector<int32_t> from_a = numbers_of(a.reply(60000));
  std::vector<int32_t> from_b = numbers_of(b.reply(60000));
  ASSERT_EQ(from_a.size(), static_cast<size_t>(n));
  ASSERT_EQ(from_b.size(), static_cast<size_t>(n));
  EXPECT_EQ(a.ask("recn"), std::to_string(2 * n));
  EXPECT_EQ(a.ask("close"), "1");
  EXPECT_EQ(b.ask("close"), "1");

  std::set<int32_t> all(from_a.begin(), from_a.end());
  all.insert(from_b.begin(), from_b.end());
  // With 120 distinct numbers, a lowest of 1 and a highest of 120 leave no room for a gap.
  ASSERT_EQ(all.size(), static_cast<size_t>(2 * n));  // no number given twice
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), 2 * n);

  std::string bytes = testkit::read_file(p);
  // A 512-byte header, then 16 bytes per record: 512 + 16 * 120 = 2432.
  ASSERT_EQ(bytes.size(), 512u + 16u * 2 * n);
  HeaderImage img;
  std::copy(bytes.begin(), bytes.begin() + 512, img.begin());
  EXPECT_EQ(image_count(img), static_cast<uint32_t>(2 * n));
  KeyRules rules{16, true, true, false};
  std::vector<uint8_t> want(16);
  for (int i = 0; i < n; ++i) {
    for (auto [prefix, numbers] : {std::pair{"ALPHA", &from_a}, std::pair{"BRAVO", &from_b}}) {
      key_text(std::string(prefix) + " " + std::to_string(i + 1), rules, want.data());
      int32_t r = (*numbers)[static_cast<size_t>(i)];
      // Record numbers start at 1, so record 1 lies at byte 512 and record 3 at 544. Entry i of a
      // reply belongs to the text "PREFIX i+1", because the station adds in that order.
      EXPECT_EQ(bytes.substr(512 + 16 * static_cast<size_t>(r - 1), 16),
                std::string(want.begin(), want.end()))
          << prefix << " " << i + 1 << " at " << r;
    }
  }
}

TEST_F(Stations, LocksHeldByTheOtherProcessAreRefusedAtOnce) {
  std::string p = build({"ALPHA", "BETA", "GAMMA"});
  testkit::ChildProcess other({station_program()});
  ASSERT_EQ(other.ask("open " + p + " 2"), "0");
  int h = engine.open(p, 20, 2);
  ASSERT_GE(h, 0);

  ASSERT_EQ(other.ask("lockheader"), "1");
  EXPECT_EQ(engine.recn(h), LOCKFAILED);
  EXPECT_EQ(engine.add(h, "DELTA"), LOCKFAILED);
  EXPECT_EQ(engine.del(h, 1), LOCKFAILED);  // its count refresh needs the header
  EXPECT_EQ(engine.open(p, 20, 2), LOCKFAILED);
  EXPECT_EQ(engine.info(h).record_lock, -1);  // the failed flush kept no lock
  ASSERT_EQ(other.ask("unlockheader"), "1");

  // Only record 2's region is held now, with the header free, so work on record 3 still succeeds.
  ASSERT_EQ(other.ask("lockrec 2"), "1");
  EXPECT_EQ(engine.del(h, 2), LOCKFAILED);
  EXPECT_EQ(engine.replace(h, "X", 2), LOCKFAILED);
  EXPECT_EQ(engine.del(h, 3), 1);
  // Three built records plus DELTA make 4; deleting record 3 does not lower the count.
  EXPECT_EQ(engine.recn(h), 4);  // DELTA, pending since the refusal
  ASSERT_EQ(other.ask("unlockrec"), "1");
  EXPECT_EQ(engine.del(h, 2), 1);
  EXPECT_EQ(other.ask("recn"), "4");

  // An exclusive open in one process keeps the other out.
  EXPECT_EQ(other.ask("close"), "1");
  // Both processes must let go first, or the exclusive open (mode 1) would be refused.
  EXPECT_EQ(engine.close(h), 1);
  ASSERT_EQ(other.ask("open " + p + " 1"), "0");
  EXPECT_EQ(engine.open(p, 20, 2), OPENERR);
  EXPECT_EQ(engine.open(p, 20, 1), OPENERR);
  // No close is sent, so the next open succeeds only if the process's end releases its hold.
  other.kill_now();  // a station that dies gives everything back
  h = engine.open(p, 20, 1);
  EXPECT_GE(h, 0);
  EXPECT_EQ(engine.close(h), 1);
}

}  // namespace
}  // namespace kx::cfts::test
