// Handle table, buffer set-up, create/open/close, locks and the sharing
// modes of the file layer.
#include <gtest/gtest.h>

#include "fixture.h"
#include "fulltext/format.h"
#include "platform/fs/faulty_file_system.h"
#include "platform/fs/file_system_wrapper.h"
#include "testkit/temp_dir.h"

namespace kx::cfts::test {
namespace {

using FileLayer = CftsTest;

TEST_F(FileLayer, SixtyFourHandlesLowestFreeFirst) {
  std::string p = build({"ONE"});
  std::vector<int> handles;
  for (int i = 0; i < kHandleSlots; ++i) {
    // Mode 2: shared opens may coexist on one file.
    int h = engine.open(p, 1, 2);
    ASSERT_EQ(h, i);
    handles.push_back(h);
  }
  EXPECT_EQ(engine.open(p, 1, 2), NOMOREHANDLES);
  EXPECT_EQ(engine.create(path("U.IA"), 1, 1, true, 1), CREATEFAIL);  // no slot
  EXPECT_EQ(engine.close(5), 1);
  EXPECT_EQ(engine.open(p, 1, 2), 5);
  for (int h : handles) EXPECT_EQ(engine.close(h), 1);
  EXPECT_EQ(engine.close(0), BADHANDLE);  // twice
  EXPECT_EQ(engine.close(-1), BADHANDLE);
  EXPECT_EQ(engine.close(64), BADHANDLE);
}

TEST_F(FileLayer, CreateClampsBufferAndClass) {
  struct Case {
    int kb, cls;
    uint32_t L, capacity, bitmap;
  } cases[] = {
      {0, 1, 16, 64, 9},        // 1 KB
      {100, 1, 16, 4032, 505},  // 63 KB
      {20, 7, 64, 320, 41},     // class above 3 counts as 3
      {20, -2, 16, 1280, 161},  // class below 1 counts as 1
      {20, 2, 32, 640, 81},
  };
  for (const Case& c : cases) {
    int h = engine.create(path(), c.kb, c.cls, true, 0);
    ASSERT_GE(h, 0);
    HandleInfo hi = engine.info(h);
    EXPECT_EQ(hi.record_length, c.L) << c.kb << "/" << c.cls;
    EXPECT_EQ(hi.capacity, c.capacity);
    EXPECT_EQ(hi.bitmap_bytes, c.bitmap);  // capacity / 8 + 1 for a new file
    EXPECT_FALSE(hi.shared);
    EXPECT_EQ(engine.close(h), 1);
    std::string bytes = testkit::read_file(path());
    ASSERT_EQ(bytes.size(), 512u);
    HeaderImage img;
    std::copy(bytes.begin(), bytes.end(), img.begin());
    Header hd = decode_header(img);
    EXPECT_EQ(hd.count, 0u);
    EXPECT_EQ(hd.record_length, c.L);
    EXPECT_EQ(hd.length_shift, length_shift_of(c.L));
    EXPECT_EQ(hd.fold, 1);
    EXPECT_EQ(hd.filter_mode, 1);  // 0 becomes 1
    EXPECT_EQ(hd.pair_table, c.L == 32 ? 1 : 0);
  }
  int h = engine.create(path(), 20, 2, /*fold=*/false, 5);
  EXPECT_EQ(engine.close(h), 1);
  std::string bytes = testkit::read_file(path());
  EXPECT_EQ(bytes[16], 0);  // no pair table without folding
  EXPECT_EQ(bytes[14], 5);
}

TEST_F(FileLayer, BitmapSizeFollowsCountAtOpen) {
  std::vector<std::string> texts(40000, "X");
  std::string p = build(texts);
  int h = engine.open(p, 20, 1);
  EXPECT_EQ(engine.info(h).bitmap_bytes, 8191u);  // 10000 capped
  engine.close(h);
  texts.resize(2000);
  p = build(texts, "S.IA");
  h = engine.open(p, 20, 1);
  EXPECT_EQ(engine.info(h).bitmap_bytes, 500u);  // 2000 / 4, 4000 bits >= 1280
  engine.close(h);
  h = engine.open(p, 1, 2);
  EXPECT_EQ(engine.info(h).capacity, 64u);  // shared: 1 KB whatever asked
  EXPECT_TRUE(engine.info(h).shared);
  engine.close(h);
}

TEST_F(FileLayer, OpenModesAndAutomaticRule) {
  std::string p = build({"A"});
  struct Case {
    int mode;
    bool shared;
  } cases[] = {{2, true}, {1, false}, {3, false}, {100, false}, {0, false}, {-4, false}};
  for (const Case& c : cases) {
    int h = engine.open(p, 20, c.mode);
    ASSERT_GE(h, 0) << c.mode;
    // The automatic rule on a local directory gives the exclusive protocol.
    EXPECT_EQ(engine.info(h).shared, c.shared) << c.mode;
    EXPECT_EQ(engine.close(h), 1);
  }
  EXPECT_EQ(engine.open(path("MISSING.IA"), 20, 1), OPENERR);
  EXPECT_FALSE(engine.info(0).in_use);  // a failed open keeps no slot
}

// A data directory that reports itself as a network drive (or not).
struct DriveKindFs : FileSystemWrapper {
  using FileSystemWrapper::FileSystemWrapper;
  bool remote = true;
  int asked = 0;
  bool is_remote(const std::string&) override {
    ++asked;
    return remote;
  }
};

TEST_F(FileLayer, AutomaticModeIsSharedOnANetworkDrive) {
  std::string p = build({"A"});
  DriveKindFs drive(fs);
  Engine e(drive);
  for (bool remote : {true, false}) {
    drive.remote = remote;
    for (int mode : {0, -3}) {
      int h = e.open(p, 20, mode);
      ASSERT_GE(h, 0);
      EXPECT_EQ(e.info(h).shared, remote) << mode;
      EXPECT_EQ(e.info(h).capacity, remote ? 64u : 1280u) << mode;
      EXPECT_EQ(e.close(h), 1);
    }
  }
  // The explicit modes do not ask the drive.
  drive.remote = true;
  int h = e.open(p, 20, 1);
  EXPECT_FALSE(e.info(h).shared);
  e.close(h);
}

// An exclusive open takes the answer the program already has for its
// file's device, and asks the drive only without one.
TEST_F(FileLayer, AnExclusiveOpenTakesAKnownAnswerForItsDevice) {
  std::string p = build({"A"});
  const uint64_t device = fs.stamp_of(p)->device;
  struct Case {
    const char* what;
    bool hook;
    std::optional<bool> known;
    int asked;
  } cases[] = {
      {"no answers", false, std::nullopt, 1},
      {"not known", true, std::nullopt, 1},
      {"known local", true, false, 0},
      {"known remote", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriveKindFs drive(fs);
    Engine e(drive);
    std::vector<uint64_t> devices;
    if (c.hook) {
      e.set_known_remote([&](uint64_t d) {
        devices.push_back(d);
        return c.known;
      });
    }
    int h = e.open(p, 20, 1);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(e.info(h).shared);
    EXPECT_EQ(drive.asked, c.asked);
    EXPECT_EQ(devices, c.hook ? std::vector<uint64_t>{device} : std::vector<uint64_t>{});
    EXPECT_EQ(e.close(h), 1);
  }
}

TEST_F(FileLayer, SharingModesBetweenStations) {
  std::string p = build({"A"});
  Engine other(fs);  // a second station
  int ex = engine.open(p, 20, 1);
  ASSERT_GE(ex, 0);
  EXPECT_EQ(other.open(p, 20, 2), OPENERR);  // deny-read-write holds it
  EXPECT_EQ(other.open(p, 20, 1), OPENERR);
  EXPECT_EQ(other.create(p, 20, 1, true, 1), CREATEFAIL);  // never truncated under us
  EXPECT_EQ(engine.close(ex), 1);
  int s1 = engine.open(p, 20, 2);
  int s2 = other.open(p, 20, 2);
  EXPECT_GE(s1, 0);
  EXPECT_GE(s2, 0);
  EXPECT_EQ(other.open(p, 20, 1), OPENERR);  // exclusive while shared opens exist
  EXPECT_EQ(engine.close(s1), 1);
  EXPECT_EQ(other.close(s2), 1);
  EXPECT_EQ(file_size(p), 512u + 16);
}

TEST_F(FileLayer, CloseWritesHeaderOnlyWhenGrown) {
  int h = engine.create(path(), 20, 1, true, 1);
  for (int i = 0; i < 3; ++i) engine.add(h, "TEXT");
  // An exclusive writer's header lags until close.
  EXPECT_EQ(testkit::read_file(path()).substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(engine.close(h), 1);
  std::string bytes = testkit::read_file(path());
  EXPECT_EQ(bytes.size(), 512u + 3 * 16);
  EXPECT_EQ(bytes[0], 3);

  FaultyFileSystem ffs(fs);
  Engine counted(ffs);
  h = counted.open(path(), 20, 1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(counted.set(h, "TEXT"), 1);
  while (counted.next(h) > 0) {
  }
  ffs.count_only(FaultyFileSystem::kWrites | FaultyFileSystem::kSyncs);
  EXPECT_EQ(counted.close(h), 1);
  EXPECT_EQ(ffs.operations(), 0u);  // searches only: nothing written
}

TEST_F(FileLayer, SharedModeWithoutNetworkStillLocks) {
  std::string p = build({"A", "B"});
  Engine other(fs);
  int h = engine.open(p, 20, 2);
  int o = other.open(p, 20, 2);
  ASSERT_GE(h, 0);
  ASSERT_GE(o, 0);
  EXPECT_EQ(engine.lock_header(h), 1);
  EXPECT_EQ(other.lock_header(o), LOCKFAILED);
  EXPECT_EQ(other.recn(o), LOCKFAILED);  // refused at once, never waited for
  EXPECT_EQ(other.add(o, "NEW"), LOCKFAILED);
  EXPECT_EQ(other.open(p, 20, 2), LOCKFAILED);  // header read needs the lock
  EXPECT_FALSE(other.info(1).in_use);
  EXPECT_EQ(engine.unlock_header(h), 1);
  EXPECT_EQ(other.recn(o), 3);  // the pending entry went out now
  EXPECT_EQ(engine.recn(h), 3);
  engine.close(h);
  other.close(o);
}

TEST_F(FileLayer, RecordRegionLocks) {
  std::string p = build({"A", "B", "C"});
  Engine other(fs);
  int h = engine.open(p, 20, 2);
  int o = other.open(p, 20, 2);
  EXPECT_EQ(engine.lock_record_region(h, record_offset(2, 4)), 1);
  EXPECT_EQ(engine.info(h).record_lock, 0);
  EXPECT_EQ(engine.lock_entry(0).start, record_offset(2, 4));
  EXPECT_EQ(engine.lock_entry(0).length, 16u);
  EXPECT_EQ(engine.lock_record_region(h, record_offset(3, 4)), LOCKFAILED);  // second one
  EXPECT_EQ(other.del(o, 2), LOCKFAILED);
  EXPECT_EQ(other.ifdel(o, 2), 0);  // the test takes no lock
  EXPECT_EQ(other.del(o, 3), 1);    // another record is free
  EXPECT_EQ(other.info(o).record_lock, -1);
  EXPECT_EQ(engine.unlock_record_region(h), 1);
  EXPECT_EQ(engine.info(h).record_lock, -1);
  EXPECT_EQ(engine.lock_entry(0).file, nullptr);
  EXPECT_EQ(other.del(o, 2), 1);
  engine.close(h);
  other.close(o);

  // Exclusive handles lock nothing.
  h = engine.open(p, 20, 1);
  EXPECT_EQ(engine.lock_header(h), 1);
  EXPECT_EQ(engine.lock_record_region(h, 512), 1);
  EXPECT_EQ(engine.info(h).record_lock, -1);
  EXPECT_EQ(engine.commit(h), 1);
  engine.close(h);
  EXPECT_EQ(engine.commit(h), BADHANDLE);
  EXPECT_EQ(engine.lock_header(h), BADHANDLE);
}

TEST_F(FileLayer, LockTableIsEngineWide) {
  std::string p = build({"A", "B"});
  std::vector<int> hs;
  for (int i = 0; i < kHandleSlots; ++i) hs.push_back(engine.open(p, 1, 2));
  // Each handle can hold one record region; all 64 fill the table. (Two
  // handles of one engine are two descriptions: they exclude each other, so
  // each takes a region of its own.)
  for (int i = 0; i < kHandleSlots; ++i)
    ASSERT_EQ(engine.lock_record_region(hs[i], 4096 + 16 * static_cast<uint64_t>(i)), 1) << i;
  for (int i = 0; i < kLockEntries; ++i) EXPECT_NE(engine.lock_entry(i).file, nullptr);
  EXPECT_EQ(engine.unlock_record_region(hs[10]), 1);
  EXPECT_EQ(engine.lock_entry(10).file, nullptr);
  EXPECT_EQ(engine.lock_record_region(hs[10], 512), 1);
  EXPECT_EQ(engine.info(hs[10]).record_lock, 10);  // lowest free entry
  for (int h : hs) EXPECT_EQ(engine.close(h), 1);
  for (int i = 0; i < kLockEntries; ++i) EXPECT_EQ(engine.lock_entry(i).file, nullptr);
}

}  // namespace
}  // namespace kx::cfts::test
