// The bit-sliced side file: written from an index, serving searches with
// the same candidates as the scan of the index, and set aside as soon as
// the index it describes is no longer the one it was made from.
#include "fulltext/slices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>

#include "fixture.h"
#include "platform/fs/faulty_file_system.h"
#include "platform/fs/file_system_wrapper.h"

namespace kx::cfts::test {
namespace {

std::string entry_text(int i) {
  return "W" + std::to_string(i % 7) + " T" + std::to_string(i % 97) + " ENTRY";
}

// Counts the reads of one file and maps nothing: the side file is read.
class IndexReads final : public FileSystemWrapper {
 public:
  IndexReads(FileSystem& base, std::string index) : FileSystemWrapper(base), index_(index) {}
  uint64_t reads = 0;
  uint64_t reads_of_side_file = 0;
  bool side_file_fails = false;  // every read of another file fails
  uint64_t lookups = 0;          // exists() calls
  bool exists(const std::string& path) override {
    ++lookups;
    return FileSystemWrapper::exists(path);
  }

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    return std::make_unique<Counted>(std::move(f), *this);
  }

 private:
  struct Counted final : FileWrapper {
    Counted(std::unique_ptr<File> f, IndexReads& fs) : FileWrapper(std::move(f)), fs_(fs) {}
    Result<size_t> read_at(uint64_t off, void* buf, size_t n) override {
      ++(path() == fs_.index_ ? fs_.reads : fs_.reads_of_side_file);
      if (path() != fs_.index_ && fs_.side_file_fails) return Status(Err::Io, "injected");
      return FileWrapper::read_at(off, buf, n);
    }
    Result<std::unique_ptr<FileView>> map(uint64_t) override {
      return Status(Err::Unsupported, "no mapping here");
    }
    IndexReads& fs_;
  };
  std::string index_;
};

std::vector<int32_t> drain_of(Engine& e, int h) {
  std::vector<int32_t> got;
  for (int32_t r; (r = e.next(h)) > 0;) got.push_back(r);
  return got;
}

const std::vector<std::string> kQueries = {"W3",    "T42", "W0 T0", "",
                                           "ENTRY", "QQ",  "W3 T5", "NEEDLE"};

class SideFile : public CftsTest {
 protected:
  // 140000 entries, a few deleted. Its count gives a handle a bitmap of one
  // buffer load (the quarter of the count overflows 16 bits): many small
  // chunks, most without a match of a rare key.
  std::string big_index() {
    const int n = 140000;
    int h = engine.create(path(), 20, 1, true, 1);
    for (int i = 1; i <= n; ++i)
      EXPECT_EQ(engine.add(h, i == 70 || i == 139990 ? "NEEDLE HAYSTACK" : entry_text(i)), i);
    for (int d : {1, 64, 65, 35008, 65528, 65529, 69999, 70000, 139999})
      EXPECT_EQ(engine.del(h, d), 1);
    EXPECT_EQ(engine.close(h), 1);
    return path();
  }
};

TEST_F(SideFile, ServesSearchesWithTheCandidatesOfTheScan) {
  const std::string p = big_index();
  // Without a side file: the scan of the index.
  std::vector<std::vector<int32_t>> want;
  int h = engine.open(p, 20, 1);
  for (const auto& q : kQueries) want.push_back(search(h, q));
  engine.close(h);

  const std::string ia = testkit::read_file(p);
  ASSERT_TRUE(engine.write_slices(p));
  EXPECT_EQ(testkit::read_file(p), ia) << "the index itself is never changed";
  ASSERT_TRUE(fs.exists(slices_path(p)));
  EXPECT_EQ(slices_path(p), dir.file(".T.IA.kxslices"));

  // Served from the side file's columns, read in windows (never mapped),
  // without a read of the index.
  IndexReads counted(fs, p);
  Engine e(counted);
  for (int mode : {1, 2}) {
    h = e.open(p, 20, mode);
    ASSERT_GE(h, 0);
    EXPECT_GT(e.info(h).capacity * 2, e.info(h).bitmap_bytes * 8) << "small chunks";
    ASSERT_EQ(e.set(h, "W3"), 1);  // the side file is opened here
    while (e.next(h) > 0) {
    }
    counted.reads = 0;
    for (size_t k = 0; k < kQueries.size(); ++k) {
      ASSERT_EQ(e.set(h, kQueries[k]), 1);
      std::vector<int32_t> got;
      for (int32_t r; (r = e.next(h)) > 0;) got.push_back(r);
      EXPECT_EQ(got, want[k]) << kQueries[k] << " mode " << mode;
    }
    EXPECT_EQ(counted.reads, 0u) << "mode " << mode << ": no read of the index";
    // A side file that can no longer be read in the middle of a search:
    // the blocks are tested from the index.
    ASSERT_EQ(e.set(h, "W3"), 1);
    counted.side_file_fails = true;
    EXPECT_EQ(drain_of(e, h), want[0]) << mode;
    counted.side_file_fails = false;
    e.close(h);
  }
  EXPECT_GT(counted.reads_of_side_file, 0u);
}

// Window after window, of any size, the columns of a query give the
// candidates of the scan of the index.
// Window after window, of any size, the columns of a query give the
// candidates of the scan of the index.
TEST_F(SideFile, WindowsOfAnySizeGiveTheCandidatesOfTheScan) {
  const std::string p = big_index();
  const std::vector<std::string> queries = {"W3", "T42", "NEEDLE"};
  std::vector<std::vector<int32_t>> want;
  int h = engine.open(p, 20, 1);
  for (const std::string& q : queries) want.push_back(search(h, q));
  engine.close(h);
  ASSERT_TRUE(engine.write_slices(p));
  const std::unique_ptr<Slices> sl = open_slices(fs, p);
  ASSERT_TRUE(sl);
  HeaderImage image{};
  const std::string bytes = testkit::read_file(p);
  std::copy_n(bytes.begin(), kHeaderSize, image.begin());
  for (size_t k = 0; k < queries.size(); ++k) {
    std::vector<uint8_t> query(sl->record_length);
    key_text(queries[k], rules_of(decode_header(image)), query.data());
    std::vector<uint32_t> cols;  // every bit of the query but the deleted mark
    for (uint32_t c = 0; c < 8 * sl->record_length; ++c)
      if (c != 7 && (query[c / 8] >> (c % 8)) & 1) cols.push_back(c);
    ASSERT_FALSE(cols.empty());
    for (uint32_t size : {1u, 5u, 64u, 1000u, SliceWindow::kWords}) {
      SliceWindow window(size);
      std::vector<int32_t> got;
      for (uint64_t w = 0; w < sl->words; ++w) {
        if (!window.covers(w)) {
          ASSERT_TRUE(window.load(*sl, cols, nullptr, w, true)) << size;
        }
        for (uint64_t m = window.word(w); m != 0; m &= m - 1)
          got.push_back(
              static_cast<int32_t>(64 * w + static_cast<uint64_t>(std::countr_zero(m)) + 1));
      }
      EXPECT_EQ(got, want[k]) << queries[k] << " " << size;
    }
  }
}

TEST_F(SideFile, SetAsideWhenTheIndexIsNoLongerTheOneItDescribes) {
  const std::string p = big_index();
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;  // of the index or the side file
    bool side_kept;
  } cases[] = {
      {"a station deletes an entry",
       [&](const std::string& path) {
         Engine other(fs);
         int o = other.open(path, 20, 2);
         EXPECT_EQ(other.del(o, 3), 1);
         other.close(o);
       },
       false},
      {"an outside writer appends a record",
       [&](const std::string& path) {
         std::string bytes = testkit::read_file(path);
         bytes += bytes.substr(512 + 2 * 16, 16);  // as entry 3
         bytes[0] = static_cast<char>(70001 & 0xFF);
         bytes[1] = static_cast<char>((70001 >> 8) & 0xFF);
         bytes[2] = static_cast<char>(70001 >> 16);
         testkit::write_file(path, bytes);
       },
       true},
      {"the side file is cut short",
       [&](const std::string& path) {
         std::string side = testkit::read_file(slices_path(path));
         side.resize(side.size() - 8);
         testkit::write_file(slices_path(path), side);
       },
       true},
      {"the side file is deleted",
       [&](const std::string& path) { ASSERT_TRUE(fs.remove(slices_path(path)).is_ok()); }, false},
  };
  for (const Case& c : cases) {
    const std::string copy = dir.file("C.IA");
    testkit::write_file(copy, testkit::read_file(p));
    ASSERT_TRUE(engine.write_slices(copy));
    FaultyFileSystem ffs(fs);
    Engine e(ffs);
    int h = e.open(copy, 20, 2);
    ASSERT_EQ(e.set(h, "W3"), 1);  // maps the side file
    while (e.next(h) > 0) {
    }
    c.change(copy);
    EXPECT_EQ(fs.exists(slices_path(copy)), c.side_kept) << c.what;
    // The scan of the index as it now is, by an engine that never saw a
    // side file, against the handle that used one.
    e.recn(h);  // a shared handle takes the count again
    if (c.side_kept) {
      ASSERT_TRUE(fs.rename(slices_path(copy), dir.file("ASIDE")).is_ok());
    }
    int f = engine.open(copy, 20, 2);
    const std::vector<int32_t> now = search(f, "W3");
    engine.close(f);
    if (c.side_kept) {
      ASSERT_TRUE(fs.rename(dir.file("ASIDE"), slices_path(copy)).is_ok());
    }
    ffs.count_only(FaultyFileSystem::kReads);
    ASSERT_EQ(e.set(h, "W3"), 1);
    std::vector<int32_t> got;
    for (int32_t r; (r = e.next(h)) > 0;) got.push_back(r);
    EXPECT_EQ(got, now) << c.what;
    EXPECT_GT(ffs.operations(), 0u) << c.what << ": the index is read again";
    e.close(h);
    (void)fs.remove(slices_path(copy));  // the next case may have none
  }
}

TEST_F(SideFile, AHandleThatWritesRemovesIt) {
  const std::string p = big_index();
  ASSERT_TRUE(engine.write_slices(p));
  int h = engine.open(p, 20, 1);
  const std::vector<int32_t> sliced = search(h, "T42");
  ASSERT_FALSE(sliced.empty());
  EXPECT_EQ(engine.replace(h, "NOTHING ALIKE", sliced[0]), 1);
  EXPECT_FALSE(fs.exists(slices_path(p)));
  std::vector<int32_t> want(sliced.begin() + 1, sliced.end());
  EXPECT_EQ(search(h, "T42"), want);
  engine.close(h);
}

// Entries 1000 and 50000 hold the letter pairs of "ABCD", entry 1000 only as
// separate words (a signature hit whose text does not hold the query), entry
// 50000 within a word; entry 90000, deleted, holds it too.
std::string summary_text(int i) {
  if (i == 1000) return "AB BC CD";
  if (i == 50000 || i == 90000) return "XABCDX";
  return entry_text(i);
}

TEST_F(SideFile, ASearchByTextPassesOverTheBlocksItsBuildsSummaryRulesOut) {
  const int n = 140000;
  int h = engine.create(path(), 20, 1, true, 1);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(engine.add(h, summary_text(i)), i);
  EXPECT_EQ(engine.del(h, 90000), 1);
  EXPECT_EQ(engine.close(h), 1);
  ASSERT_TRUE(engine.write_slices(path()));
  for (int mode : {1, 2}) {
    h = engine.open(path(), 20, mode);
    ASSERT_GE(h, 0);
    ASSERT_EQ(engine.set(h, "abcd"), 1);
    EXPECT_EQ(drain(h), (std::vector<int32_t>{1000, 50000})) << mode;
    ASSERT_EQ(engine.set_text(h, "abcd"), 1);
    EXPECT_EQ(drain(h), (std::vector<int32_t>{50000})) << mode;
    // The holders of a text, named in the middle of another enumeration,
    // deleted entries included, leave that enumeration as it was.
    const std::vector<int32_t> entry = search(h, "ENTRY");
    ASSERT_EQ(engine.set_text(h, "ENTRY"), 1);
    ASSERT_EQ(engine.next(h), entry[0]);
    std::vector<uint32_t> named;
    ASSERT_EQ(engine.holders(h, "abcd", named), 1);
    EXPECT_EQ(named, (std::vector<uint32_t>{50000, 90000})) << mode;
    EXPECT_EQ(drain(h), std::vector<int32_t>(entry.begin() + 1, entry.end())) << mode;
    EXPECT_EQ(engine.holders(h, "abcd", named), 0) << "no enumeration in progress";
    // Queries the summary cannot narrow (no run of three characters), or
    // that most blocks hold: the candidates of the signatures.
    for (const char* q : {"W3", "T42 ENTRY", "ENTRY", "W3 T5"}) {
      const std::vector<int32_t> all = search(h, q);
      ASSERT_EQ(engine.set_text(h, q), 1);
      const std::vector<int32_t> by_text = drain(h);
      std::vector<int32_t> holding;
      for (int i = 1; i <= n; ++i)
        if (i != 90000 && summary_text(i).find(q) != std::string::npos) holding.push_back(i);
      EXPECT_TRUE(std::includes(all.begin(), all.end(), by_text.begin(), by_text.end())) << q;
      EXPECT_TRUE(std::includes(by_text.begin(), by_text.end(), holding.begin(), holding.end()))
          << q;
    }
    engine.close(h);
  }
}

// An exclusive local handle answers a search by text it has just made again
// without a read (what it read of the summary and of the blocks left is
// still what the files hold) and without looking the side file up by name;
// a shared one reads again. A change made by another program in between is
// still seen.
TEST_F(SideFile, AnExclusiveHandleMakesARareSearchAgainWithoutReading) {
  const int n = 140000;
  int h = engine.create(path(), 20, 1, true, 1);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(engine.add(h, summary_text(i)), i);
  EXPECT_EQ(engine.close(h), 1);
  ASSERT_TRUE(engine.write_slices(path()));
  struct Case {
    int mode;
    bool reads_again;
  } cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    IndexReads counted(fs, path());
    Engine e(counted);
    h = e.open(path(), 20, c.mode);
    ASSERT_GE(h, 0);
    for (int pass = 0; pass < 2; ++pass) {
      counted.reads = counted.reads_of_side_file = counted.lookups = 0;
      ASSERT_EQ(e.set_text(h, "abcd"), 1);
      EXPECT_EQ(drain_of(e, h), (std::vector<int32_t>{50000, 90000})) << c.mode;
      EXPECT_EQ(counted.reads + counted.reads_of_side_file > 0, pass == 0 || c.reads_again)
          << "mode " << c.mode << " pass " << pass;
      EXPECT_EQ(counted.lookups > 0, c.reads_again) << "mode " << c.mode << " pass " << pass;
    }
    e.close(h);
  }
  // Another program overwrites entry 50000 with the signature of entry 1
  // (the index keeps its size): the exclusive handle that searched before
  // finds that the side file no longer describes the index.
  Engine e(fs);
  h = e.open(path(), 20, 1);
  ASSERT_EQ(e.set_text(h, "abcd"), 1);
  EXPECT_EQ(drain_of(e, h), (std::vector<int32_t>{50000, 90000}));
  std::string bytes = testkit::read_file(path());
  const size_t L = (bytes.size() - 512) / n;
  bytes.replace(512 + (50000 - 1) * L, L, bytes.substr(512, L));
  testkit::write_file(path(), bytes);
  ASSERT_EQ(e.set_text(h, "abcd"), 1);
  // (The scan of the index: the candidates of the signatures.)
  EXPECT_EQ(drain_of(e, h), (std::vector<int32_t>{1000, 90000}));
  e.close(h);
}

TEST_F(SideFile, ASummaryIsWrittenOnlyForTheFileItsBuildClosed) {
  const int n = 70000;
  const auto build_it = [&] {
    int h = engine.create(path(), 20, 1, true, 1);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(engine.add(h, summary_text(i)), i);
    EXPECT_EQ(engine.close(h), 1);
  };
  struct Case {
    const char* what;
    std::function<void()> between;  // after the build, before the side file
  } cases[] = {
      {"another engine appends an entry",
       [&] {
         Engine other(fs);
         int o = other.open(path(), 20, 1);
         EXPECT_GT(other.add(o, "ZZZ"), 0);
         EXPECT_EQ(other.close(o), 1);
       }},
      {"the engine opens the index again", [&] { engine.close(engine.open(path(), 20, 1)); }},
      {"the index is copied over another file",
       [&] {
         const std::string bytes = testkit::read_file(path());
         ASSERT_TRUE(fs.remove(path()).is_ok());
         testkit::write_file(path(), bytes);
       }},
  };
  for (const Case& c : cases) {
    build_it();
    c.between();
    ASSERT_TRUE(engine.write_slices(path())) << c.what;
    Engine e(fs);
    int h = e.open(path(), 20, 1);
    ASSERT_EQ(e.set_text(h, "ABCD"), 1);
    EXPECT_EQ(drain_of(e, h), (std::vector<int32_t>{1000, 50000})) << c.what;
    e.close(h);
  }
}

TEST_F(SideFile, NoneForAnIndexWhoseRecordsDisagreeWithItsCount) {
  for (int32_t count : {5, 3}) {  // more records than counted, fewer
    std::string p = build({"ONE", "TWO", "THREE", "FOUR"});
    std::string bytes = testkit::read_file(p);
    bytes[0] = static_cast<char>(count);
    testkit::write_file(p, bytes);
    EXPECT_FALSE(engine.write_slices(p)) << count;
    EXPECT_FALSE(fs.exists(slices_path(p))) << count;
  }
}

}  // namespace
}  // namespace kx::cfts::test
