// Set-up, chunked enumeration and the read cache of the search.
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"
#include "fulltext/format.h"
#include "platform/fs/faulty_file_system.h"

namespace kx::cfts::test {
namespace {

using Search = CftsTest;

std::vector<int32_t> upto(int32_t n) {
  std::vector<int32_t> v;
  for (int32_t i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

TEST_F(Search, EmptyIndexAndFreeSlot) {
  int h = engine.create(path(), 20, 1, true, 1);
  EXPECT_EQ(engine.set(h, "ANY"), NORECS);
  EXPECT_EQ(engine.next(h), 0);  // no search was ever set up
  engine.close(h);
  EXPECT_EQ(engine.set(h, "ANY"), BADHANDLE);
  EXPECT_EQ(engine.next(h), BADHANDLE);
}

TEST_F(Search, PendingEntriesAreFlushedBySetUp) {
  int h = engine.create(path(), 20, 1, true, 1);
  engine.add(h, "ASTHMA");
  engine.add(h, "BRONCHITIS");
  engine.add(h, "ASTHMATIC BRONCHITIS");
  EXPECT_EQ(search(h, "asthma"), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(file_size(path()), 512u + 3 * 16);
  engine.close(h);
}

TEST_F(Search, QueriesWithoutPairsMatchEveryLiveEntry) {
  std::string p = build({"ONE", "TWO", "THREE", "FOUR", "FIVE"});
  int h = engine.open(p, 20, 1);
  EXPECT_EQ(search(h, "X"), upto(5));
  EXPECT_EQ(search(h, "A B C"), upto(5));
  EXPECT_EQ(engine.del(h, 2), 1);
  EXPECT_EQ(engine.del(h, 5), 1);
  EXPECT_EQ(search(h, ""), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(search(h, "T"), (std::vector<int32_t>{1, 3, 4}));
  // Called again after the end: still the end, until a new set-up.
  EXPECT_EQ(engine.next(h), 0);
  EXPECT_EQ(engine.next(h), 0);
  EXPECT_EQ(search(h, "T"), (std::vector<int32_t>{1, 3, 4}));
  engine.close(h);
}

TEST_F(Search, SmallFileIsReadOnceThenCached) {
  std::vector<std::string> texts(1280, "FILLER");
  texts[99] = "NEEDLE";
  std::string p = build(texts);
  FaultyFileSystem ffs(fs);
  Engine e(ffs);
  int h = e.open(p, 20, 1);
  ASSERT_EQ(e.info(h).capacity, 1280u);
  ffs.count_only(FaultyFileSystem::kReads);
  ASSERT_EQ(e.set(h, "NEEDLE"), 1);
  EXPECT_EQ(e.next(h), 100);
  EXPECT_EQ(e.next(h), 0);
  EXPECT_TRUE(e.info(h).cache_valid);
  uint64_t reads = ffs.operations();
  EXPECT_EQ(reads, 1u);
  ASSERT_EQ(e.set(h, "FILLER"), 1);
  int n = 0;
  while (e.next(h) > 0) ++n;
  EXPECT_EQ(n, 1279);
  EXPECT_EQ(ffs.operations(), reads);  // from memory
  // One more entry: the cache is dropped and the file outgrows the buffer.
  EXPECT_EQ(e.add(h, "NEEDLE"), 1281);
  EXPECT_FALSE(e.info(h).cache_valid);
  ASSERT_EQ(e.set(h, "NEEDLE"), 1);
  EXPECT_EQ(e.next(h), 100);
  EXPECT_EQ(e.next(h), 1281);
  EXPECT_EQ(e.next(h), 0);
  EXPECT_GT(ffs.operations(), reads);
  EXPECT_FALSE(e.info(h).cache_valid);
  e.close(h);
}

TEST_F(Search, CacheNeverServesRecordsItDoesNotHold) {
  // A peer appends while this station's cache holds the file; after a count
  // refresh the new entry must be found.
  std::string p = build({"ALPHA", "BETA"});
  Engine peer(fs);
  int h = engine.open(p, 20, 2);
  int o = peer.open(p, 20, 2);
  EXPECT_EQ(search(h, "ALPHA"), (std::vector<int32_t>{1}));
  EXPECT_TRUE(engine.info(h).cache_valid);
  EXPECT_EQ(peer.add(o, "ALPHABET"), 3);
  EXPECT_EQ(engine.recn(h), 3);
  EXPECT_EQ(search(h, "ALPHA"), (std::vector<int32_t>{1, 3}));
  engine.close(h);
  peer.close(o);
}

TEST_F(Search, HeaderCountBeyondTheFileIsTrusted) {
  std::string p = build({"ONE", "TWO", "THREE"});
  std::string bytes = testkit::read_file(p);
  bytes[0] = 100;  // count 100, 3 records present
  testkit::write_file(p, bytes);
  int h = engine.open(p, 20, 1);
  EXPECT_EQ(search(h, ""), upto(3));
  EXPECT_EQ(search(h, "TWO"), (std::vector<int32_t>{2}));  // cache (if any) holds only 3
  EXPECT_EQ(engine.ifdel(h, 50), BADREAD);
  EXPECT_EQ(engine.del(h, 50), BADREAD);
  EXPECT_EQ(engine.ifdel(h, 101), RECBOUND);
  engine.close(h);
}

// Builds n entries: entry i carries word W<i % 7> and tag T<i % 97>.
std::string entry_text(int i) {
  return "W" + std::to_string(i % 7) + " T" + std::to_string(i % 97) + " ENTRY";
}

TEST_F(Search, ChunksCoverTheFileWithoutLossOrRepeat) {
  // 70000 entries opened with 20 KB: bitmap 8191 bytes (65528 bits), so the
  // file takes two chunks; a 1 KB shared handle and a freshly created one
  // (tiny bitmap) take many.
  const int n = 70000;
  int h = engine.create(path(), 20, 1, true, 1);
  for (int i = 1; i <= n; ++i) ASSERT_EQ(engine.add(h, entry_text(i)), i);
  std::vector<int> deleted = {1, 35008, 35009, 35840, 35841, 65528, 69999, 70000};
  for (int d : deleted) ASSERT_EQ(engine.del(h, d), 1);

  auto expected = [&](const std::string& q) {
    std::vector<uint8_t> qs(16), rs(16);
    KeyRules r{16, true, true, false};
    key_text(q, r, qs.data());
    std::vector<uint16_t> words(8);
    size_t nw = build_word_list(qs.data(), 16, words.data());
    std::vector<int32_t> out;
    for (int i = 1; i <= n; ++i) {
      key_text(entry_text(i), r, rs.data());
      if (std::find(deleted.begin(), deleted.end(), i) != deleted.end()) rs[0] |= 0x80;
      if (matches(rs.data(), qs.data(), words.data(), nw)) out.push_back(i);
    }
    return out;
  };
  const std::vector<std::string> queries = {"W3", "T42", "W0 T0", "", "ENTRY"};
  std::vector<std::vector<int32_t>> want;
  for (const auto& q : queries) want.push_back(expected(q));
  ASSERT_EQ(want[3].size(), static_cast<size_t>(n) - deleted.size());

  // The handle that built the file: bitmap of 161 bytes, one block per chunk.
  for (size_t k = 0; k < queries.size(); ++k)
    EXPECT_EQ(search(h, queries[k]), want[k]) << queries[k];
  EXPECT_EQ(engine.info(h).blocks_per_chunk, 1u);
  engine.close(h);

  for (int mode : {1, 2}) {
    h = engine.open(path(), 20, mode);
    HandleInfo hi = engine.info(h);
    for (size_t k = 0; k < queries.size(); ++k)
      EXPECT_EQ(search(h, queries[k]), want[k]) << queries[k] << " mode " << mode;
    hi = engine.info(h);
    EXPECT_GE(hi.chunks_planned, 2u);
    EXPECT_LE(uint64_t{hi.blocks_per_chunk} * hi.capacity, uint64_t{hi.bitmap_bytes} * 8);
    if (mode == 1) {
      EXPECT_EQ(hi.chunks_planned, 2u);
      EXPECT_EQ(hi.blocks_per_chunk, 28u);  // 55 blocks of 1280 over 2 chunks
    }
    // The same sequence again after the end.
    EXPECT_EQ(search(h, "W3"), want[0]);
    engine.close(h);
  }
}

TEST_F(Search, ExclusiveLocalHandleScansALargeFileInPlace) {
  // 4000 entries, 20 KB buffer (1280 records): four loads when read, one
  // mapping when scanned in place, the same candidates either way.
  const int n = 4000;
  std::vector<std::string> texts;
  for (int i = 1; i <= n; ++i) texts.push_back(entry_text(i));
  std::string p = build(texts);
  FaultyFileSystem ffs(fs);
  Engine e(ffs);
  int sh = e.open(p, 20, 2);
  std::vector<int32_t> want;
  ASSERT_EQ(e.set(sh, "W3 T5"), 1);
  for (int32_t r; (r = e.next(sh)) > 0;) want.push_back(r);
  ASSERT_FALSE(want.empty());
  e.close(sh);

  struct Case {
    const char* what;
    uint64_t fail_read;       // 0: no fault
    uint64_t reads_expected;  // counted reads of the search
  } cases[] = {
      {"mapped", 0, 1},
      {"map refused: read instead", 1, 1 + 4},
  };
  for (const Case& c : cases) {
    int h = e.open(p, 20, 1);
    ASSERT_GE(h, 0);
    if (c.fail_read)
      ffs.fail_at(c.fail_read, FaultyFileSystem::kReads);
    else
      ffs.count_only(FaultyFileSystem::kReads);
    ASSERT_EQ(e.set(h, "W3 T5"), 1);
    std::vector<int32_t> got;
    for (int32_t r; (r = e.next(h)) > 0;) got.push_back(r);
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(ffs.operations(), c.reads_expected) << c.what;
    ffs.disarm();
    e.close(h);
  }

  // The view follows the handle's own writes: a deletion, a replacement
  // and appends (the file grows past the view).
  int h = e.open(p, 20, 1);
  ASSERT_EQ(e.set(h, "W3 T5"), 1);
  ASSERT_EQ(e.next(h), want[0]);
  ASSERT_EQ(e.del(h, want[0]), 1);
  ASSERT_EQ(e.replace(h, "W3 T5 NEW", 2), 1);
  for (int i = 0; i < 1500; ++i) ASSERT_GT(e.add(h, i == 1499 ? "W3 T5 LAST" : "FILLER"), 0);
  std::vector<int32_t> after(want.begin() + 1, want.end());
  after.insert(after.begin(), 2);
  after.push_back(n + 1500);
  ASSERT_EQ(e.set(h, "W3 T5"), 1);
  std::vector<int32_t> got;
  for (int32_t r; (r = e.next(h)) > 0;) got.push_back(r);
  EXPECT_EQ(got, after);
  e.close(h);
}

}  // namespace
}  // namespace kx::cfts::test
