// The station registry: slot numbers, published names, slots freed by
// leaving or by the death of the holding process.
#include "platform/net/station_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace kx::net {
namespace {

std::string station_helper() { return std::string(KX_BINARY_DIR) + "/tests/net/tools/net_station"; }

TEST(StationRegistry, LowestFreeSlotNamesAndReuse) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  StationRegistry a(fs), b(fs), c(fs);
  ASSERT_EQ(*a.join(dir.path(), "ANNA"), 1);
  ASSERT_EQ(*b.join(dir.path(), "BERT"), 2);
  EXPECT_EQ(a.name_of(dir.path(), 2), "BERT");
  // c has no slot of its own here, and reading must not give it one: it joins for the first time
  // further down.
  EXPECT_EQ(c.name_of(dir.path(), 1), "ANNA");  // read without joining
  // Stations run from 1 to 250, so 0 and 251 test the numbers just outside the range.
  EXPECT_EQ(a.name_of(dir.path(), 0), "");
  EXPECT_EQ(a.name_of(dir.path(), 251), "");

  // Joining the same directory again keeps the slot and renames it.
  ASSERT_EQ(*a.join(dir.path(), "ANNIE"), 1);
  EXPECT_EQ(b.name_of(dir.path(), 1), "ANNIE");

  a.leave();
  EXPECT_EQ(a.station(), 0);
  EXPECT_EQ(b.name_of(dir.path(), 1), "");    // cleared on leave
  ASSERT_EQ(*c.join(dir.path(), "CARL"), 1);  // the freed slot is reused
  EXPECT_TRUE(fs.exists(dir.file(kRegistryName)));
}

TEST(StationRegistry, LongNamesAreCutAndDamagedSlotsNeverShowControlBytes) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  StationRegistry a(fs);
  ASSERT_EQ(*a.join(dir.path(), std::string(40, 'X')), 1);
  EXPECT_EQ(a.name_of(dir.path(), 1), std::string(31, 'X'));
  std::string bytes = testkit::read_file(dir.file(kRegistryName));
  // Offset 64 is where the name of station 2 starts, a slot nobody has joined, so name_of has to
  // cope with whatever bytes lie there. 0x01 and 0x1B each come back as '?'. The literal is split
  // before B because B is a hex digit and would otherwise be read as part of the \x1b escape.
  bytes.replace(64, 4,
                std::string("A\x01\x1b"
                            "B",
                            4));
  testkit::write_file(dir.file(kRegistryName), bytes);
  EXPECT_EQ(a.name_of(dir.path(), 2), "A??B");
}

TEST(StationRegistry, AllSlotsTakenRefusesTheNext) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  // The registries are kept alive here because each holds its slot only while it exists; pointers
  // let a single one be ended later.
  std::vector<std::unique_ptr<StationRegistry>> held;
  for (int s = 1; s <= 250; ++s) {
    held.push_back(std::make_unique<StationRegistry>(fs));
    ASSERT_EQ(*held.back()->join(dir.path(), "S"), s);
  }
  StationRegistry extra(fs);
  auto r = extra.join(dir.path(), "LATE");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().code(), Err::Busy);
  // Station s sits at index s - 1, so index 41 is station 42. Destroying the registry frees the
  // slot without a call to leave(), and the registry refused before can simply try again.
  held[41].reset();  // station 42 ends
  EXPECT_EQ(*extra.join(dir.path(), "LATE"), 42);
}

TEST(StationRegistry, UnwritableDirectoryIsAnErrorNotACrash) {
  StationRegistry a(posix_file_system());
  auto r = a.join("/nonexistent/kx/dir", "ANNA");
  EXPECT_FALSE(r);
  // A failed join leaves the registry without a station, the same state as after leave().
  EXPECT_EQ(a.station(), 0);
}

TEST(StationRegistry, AnotherProcessHoldsItsSlotUntilItDies) {
  testkit::TempDir dir;
  testkit::ChildProcess other({station_helper(), dir.path(), "REMOTE"});
  // The reply shows that the helper already holds slot 1, so the join below must get 2.
  ASSERT_EQ(other.reply(), "station 1");
  StationRegistry mine(posix_file_system());
  ASSERT_EQ(*mine.join(dir.path(), "LOCAL"), 2);
  EXPECT_EQ(mine.name_of(dir.path(), 1), "REMOTE");
  other.kill_now();  // a crash: no leave(), the kernel drops the lock
  // A fresh registry is needed to see the freed slot: mine still holds 2 and would keep it on
  // joining the same directory again.
  StationRegistry next(posix_file_system());
  EXPECT_EQ(*next.join(dir.path(), "NEXT"), 1);
}

}  // namespace
}  // namespace kx::net
