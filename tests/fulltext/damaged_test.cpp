// Damaged files and failing disks: never a crash, always a code, and the
// file stays readable.
#include <gtest/gtest.h>

#include "fixture.h"
#include "fulltext/format.h"
#include "platform/fs/faulty_file_system.h"

namespace kx::cfts::test {
namespace {

using Damaged = CftsTest;

std::string header_bytes(uint32_t count, uint32_t L, uint32_t shift, uint8_t pairs = 0) {
  Header h;
  h.count = count;
  h.record_length = L;
  h.length_shift = shift;
  h.fold = 1;
  h.filter_mode = 1;
  h.pair_table = pairs;
  HeaderImage img = encode_header(h);
  return std::string(img.begin(), img.end());
}

TEST_F(Damaged, UnusableHeadersAreRefusedAtOpen) {
  struct Case {
    std::string bytes;
    int want;
  } cases[] = {
      {"", BADREAD},
      {header_bytes(0, 16, 4).substr(0, 511), BADREAD},  // short header
      {header_bytes(1, 0, 0) + std::string(16, 'x'), BADREAD},
      {header_bytes(1, 24, 5) + std::string(24, 'x'), BADREAD},
      {header_bytes(1, 128, 7) + std::string(128, 'x'), BADREAD},
      {header_bytes(1, 16, 9) + std::string(16, 'x'), BADREAD},  // shift not log2(L)
      {header_bytes(1, 16, 4, 1) + std::string(16, 'x'), BADREAD},
      {header_bytes(1, 0xFFFFFFFF, 31), BADREAD},
  };
  for (const Case& c : cases) {
    testkit::write_file(path(), c.bytes);
    for (int mode : {1, 2}) {
      EXPECT_EQ(engine.open(path(), 20, mode), c.want) << c.bytes.size();
      EXPECT_FALSE(engine.info(0).in_use);
    }
  }
  // Unknown fold/filter values and reserved bytes are accepted as found.
  std::string odd = header_bytes(1, 64, 6, 1);
  odd[12] = 7;
  odd[14] = 9;
  odd[300] = 'R';
  testkit::write_file(path(), odd + std::string(64, '\0'));
  int h = engine.open(path(), 20, 1);
  ASSERT_GE(h, 0);
  EXPECT_EQ(search(h, "X"), (std::vector<int32_t>{1}));
  EXPECT_EQ(search(h, "ANY"), (std::vector<int32_t>{}));  // pair-table bits, not in the zero record
  EXPECT_EQ(engine.close(h), 1);
}

TEST_F(Damaged, HugeCountsAndTornRecords) {
  // A count near 2^32 with three and a half records present.
  std::string bytes = header_bytes(0xFFFFFFF0u, 16, 4);
  for (const char* t : {"AB", "CD", "AB"}) {
    std::vector<uint8_t> rec(16);
    key_text(t, KeyRules{16, true, true, false}, rec.data());
    bytes.append(rec.begin(), rec.end());
  }
  bytes += std::string(7, '\x7F');
  testkit::write_file(path(), bytes);
  for (int mode : {1, 2}) {
    int h = engine.open(path(), 20, mode);
    ASSERT_GE(h, 0);
    EXPECT_EQ(search(h, "AB"), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(engine.ifdel(h, 2), RECBOUND);  // count reads as negative
    EXPECT_EQ(engine.close(h), 1);
  }
}

TEST_F(Damaged, FailingReads) {
  std::string p = build({"ONE"});
  FaultyFileSystem ffs(fs);
  Engine e(ffs);
  ffs.fail_at(1, FaultyFileSystem::kReads);
  EXPECT_EQ(e.open(p, 1, 1), BADREAD);  // the header read
  EXPECT_FALSE(e.info(0).in_use);
  // A fresh file's handle has a bitmap of one buffer (64 entries here), so
  // every block of 64 is a chunk of its own.
  int h = e.create(p, 1, 1, true, 1);
  for (int i = 0; i < 200; ++i) e.add(h, "FILLER");
  ASSERT_EQ(e.set(h, "FILLER"), 1);
  for (int i = 1; i <= 64; ++i) ASSERT_EQ(e.next(h), i);
  ffs.fail_at(1, FaultyFileSystem::kReads);
  EXPECT_EQ(e.next(h), BADREAD);
  EXPECT_EQ(e.ifdel(h, 3), 0);
  ffs.fail_at(1, FaultyFileSystem::kReads);
  EXPECT_EQ(e.ifdel(h, 3), BADREAD);
  EXPECT_EQ(e.del(h, 3), 1);
  ASSERT_EQ(e.set(h, "FILLER"), 1);  // a new set-up starts over
  int n = 0;
  for (int32_t r; (r = e.next(h)) > 0;) ++n;
  EXPECT_EQ(n, 199);
  EXPECT_EQ(e.close(h), 1);
}

// Adds entries to a 100-entry file through a file system that fails the
// n-th write or sync (once, or persistently), for n = 1, 2, ... until no
// fault fires. Every failure must be a write or commit code, the handle must
// close, and afterwards the file must open, every counted entry must be on
// disk, and every entry that add numbered and that is counted must hold the
// signature of its own text.
TEST_F(Damaged, FailingWritesDuringAddAndFlush) {
  const std::string p = path();
  const unsigned mask = FaultyFileSystem::kWrites | FaultyFileSystem::kSyncs;
  const KeyRules rules{16, true, true, false};
  for (int mode : {1, 2}) {
    for (bool persistent : {false, true}) {
      bool fired = true;
      for (uint64_t n = 1; fired; ++n) {
        ASSERT_LT(n, 400u) << "sweep does not end";
        int h = engine.create(p, 1, 1, true, 1);
        for (int i = 0; i < 100; ++i) engine.add(h, "BASE " + std::to_string(i));
        ASSERT_EQ(engine.close(h), 1);

        FaultyFileSystem ffs(fs);
        std::vector<std::pair<int32_t, std::string>> numbered;
        int close_rc = 0;
        {
          Engine e(ffs);
          h = e.open(p, 1, mode);
          ASSERT_GE(h, 0);
          ffs.fail_at(n, mask, persistent);
          // Exclusive: past one 64-entry buffer; shared: every add flushes.
          const int adds = mode == 1 ? 70 : 12;
          for (int i = 0; i < adds; ++i) {
            std::string text = "NEW " + std::to_string(i);
            int32_t r = e.add(h, text);
            if (r < 0) {
              EXPECT_TRUE(r == BADWRITE || r == BADCOMMIT) << r;
            } else {
              numbered.emplace_back(r, text);
            }
          }
          close_rc = e.close(h);
          EXPECT_TRUE(close_rc == 1 || close_rc == BADWRITE || close_rc == BADCOMMIT) << close_rc;
          EXPECT_FALSE(e.info(h).in_use);
          fired = ffs.fired();
        }

        h = engine.open(p, 20, 2);
        ASSERT_GE(h, 0) << "n=" << n;
        int32_t count = engine.recn(h);
        EXPECT_GE(count, 100);
        EXPECT_LE(count, mode == 1 ? 170 : 112);
        EXPECT_EQ(engine.info(h).record_lock, -1);
        std::string bytes = testkit::read_file(p);
        ASSERT_GE(bytes.size(), 512u + 16u * static_cast<uint32_t>(count)) << "n=" << n;
        std::vector<uint8_t> want(16);
        for (int i = 0; i < 100; ++i) {
          key_text("BASE " + std::to_string(i), rules, want.data());
          EXPECT_EQ(bytes.substr(512 + 16 * static_cast<size_t>(i), 16),
                    std::string(want.begin(), want.end()));
        }
        for (const auto& [r, text] : numbered) {
          if (r > count) continue;
          key_text(text, rules, want.data());
          EXPECT_EQ(bytes.substr(512 + 16 * static_cast<size_t>(r - 1), 16),
                    std::string(want.begin(), want.end()))
              << "entry " << r << " n=" << n << " mode " << mode;
        }
        // One passing fault loses nothing once close succeeds.
        if (!persistent && close_rc == 1) {
          EXPECT_EQ(count, mode == 1 ? 170 : 112) << "n=" << n << " mode " << mode;
        }
        EXPECT_EQ(engine.close(h), 1);
      }
    }
  }
}

}  // namespace
}  // namespace kx::cfts::test
