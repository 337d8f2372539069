// Holder lists come from probing the station tags, so they name exactly the
// stations that hold a lock or have the file open, in any process.
#include "platform/net/holders.h"

#include <gtest/gtest.h>

#include "platform/net/lock_tags.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace kx::net {
namespace {

std::string station_helper() { return std::string(KX_BINARY_DIR) + "/tests/net/tools/net_station"; }

// Holder lists carry one raw byte per station, in the order given, so they are compared as binary
// strings: bytes({3, 7, 250}) is "\x03\x07\xFA", and an empty list is "".
std::string bytes(std::initializer_list<int> stations) {
  std::string s;
  for (int n : stations) s.push_back(static_cast<char>(n));
  return s;
}

class Holders : public ::testing::Test {
 protected:
  void SetUp() override { testkit::write_file(table, std::string(100, ' ')); }
  // Each call opens the table anew, so every File has its own open file description. That lets
  // several stations be played inside one process, with locks that the probes see as held by
  // someone else.
  std::unique_ptr<File> open() { return std::move(*fs.open(table, OpenMode::ReadWrite)); }
  FileSystem& fs = posix_file_system();
  testkit::TempDir dir;
  std::string table = dir.file("ICD9.DBF");
};

TEST_F(Holders, TagsOfOtherDescriptionsAreListedInStationOrder) {
  auto s7 = open(), s3 = open(), s250 = open();
  EXPECT_EQ(probe_lock_holders(fs, table, 5), "");
  // Station 7 locks before station 3, yet the list below must read 3, 7, 250: the order comes from
  // the station numbers, not from the order of locking.
  ASSERT_TRUE(s7->lock(lock_tag(5, 7), 1, LockKind::Exclusive));
  ASSERT_TRUE(s3->lock(lock_tag(5, 3), 1, LockKind::Exclusive));
  ASSERT_TRUE(s250->lock(lock_tag(5, 250), 1, LockKind::Exclusive));
  ASSERT_TRUE(s250->lock(lock_tag(6, 250), 1, LockKind::Exclusive));
  ASSERT_TRUE(s7->lock(lock_tag(0, 7), 1, LockKind::Exclusive));
  EXPECT_EQ(probe_lock_holders(fs, table, 5), bytes({3, 7, 250}));
  EXPECT_EQ(probe_lock_holders(fs, table, 6), bytes({250}));
  EXPECT_EQ(probe_lock_holders(fs, table, 4), "");
  EXPECT_EQ(probe_lock_holders(fs, table, 0), bytes({7}));  // the file lock
  // Three descriptions are open here, but none has locked its open tag yet, and record or file
  // lock tags do not count as one.
  EXPECT_EQ(probe_open_holders(fs, table), "");
  ASSERT_TRUE(s3->lock(open_tag(3), 1, LockKind::Exclusive));
  EXPECT_EQ(probe_open_holders(fs, table), bytes({3}));
  // Closing the description drops both of station 3's tags at once, with no explicit unlock.
  s3.reset();
  EXPECT_EQ(probe_lock_holders(fs, table, 5), bytes({7, 250}));
  EXPECT_EQ(probe_open_holders(fs, table), "");
}

TEST_F(Holders, MissingFileGivesAnEmptyList) {
  EXPECT_EQ(probe_lock_holders(fs, dir.file("NONE.DBF"), 1), "");
  EXPECT_EQ(probe_open_holders(fs, dir.file("NONE.DBF")), "");
}

TEST_F(Holders, StationsInOtherProcesses) {
  testkit::ChildProcess a({station_helper(), dir.path(), "ANNA"});
  // Waiting for the reply before starting the next helper fixes the numbers: the first has joined
  // as station 1 before the second looks for a slot.
  ASSERT_EQ(a.reply(), "station 1");
  testkit::ChildProcess b({station_helper(), dir.path(), "BERT"});
  ASSERT_EQ(b.reply(), "station 2");
  ASSERT_EQ(a.ask("lock " + table + " 9"), "ok");
  ASSERT_EQ(b.ask("lock " + table + " 9"), "busy");  // the real lock refuses the second
  ASSERT_EQ(b.ask("open " + table), "ok");
  // The refused station 2 must not be left in the list by its failed attempt.
  EXPECT_EQ(probe_lock_holders(fs, table, 9), bytes({1}));
  EXPECT_EQ(probe_open_holders(fs, table), bytes({2}));
  ASSERT_EQ(a.ask("unlock " + table + " 9"), "ok");
  EXPECT_EQ(probe_lock_holders(fs, table, 9), "");
  ASSERT_EQ(b.ask("lock " + table + " 9"), "ok");
  EXPECT_EQ(probe_lock_holders(fs, table, 9), bytes({2}));
  // kill_now also reaps the child, so its descriptors are closed and its locks gone before the
  // probes run.
  b.kill_now();
  EXPECT_EQ(probe_lock_holders(fs, table, 9), "");
  EXPECT_EQ(probe_open_holders(fs, table), "");
}

}  // namespace
}  // namespace kx::net
