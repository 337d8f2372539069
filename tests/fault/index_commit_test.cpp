// A disk that stops taking writes in the middle of record changes: the
// index on disk is either whole and in step with its table, or refused as
// corrupted by the next exclusive open (so that it is built again); never
// a free list running into the tree, never a stale key the open accepts.
#include <gtest/gtest.h>

#include "platform/fs/faulty_file_system.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/ntx.h"
#include "testkit/temp_dir.h"

namespace kx::faulttest {
namespace {

using xbase::Engine;

std::string code_of(int i) { return "C" + std::to_string(1000 + (i * 37) % 97); }

class IndexCommit : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  std::string dbf = dir.file("T.DBF"), ntx = dir.file("T.NTX");
  std::string pristine_dbf, pristine_ntx;

  void SetUp() override {
    Engine db(posix_file_system(), system_clock());
    db.set_exclusive(true);
    ASSERT_TRUE(db.create_table(dbf, {{"CODE", 'C', 6, 0, 0}}));
    ASSERT_TRUE(db.select(1));
    ASSERT_TRUE(db.use(dbf));
    for (int i = 1; i <= 40; ++i) {
      ASSERT_TRUE(db.append_blank());
      ASSERT_TRUE(db.replace("CODE", Value(code_of(i))));
    }
    db.set_index_page_items_for_test(4);  // splits and merges on every few changes
    ASSERT_TRUE(db.index_on("CODE", ntx));
    // Key changes that leave retired pages on the free list.
    for (int r = 1; r <= 40; r += 3) {
      ASSERT_TRUE(db.go_to(static_cast<uint32_t>(r)));
      ASSERT_TRUE(db.replace("CODE", Value("A" + code_of(r).substr(1))));
    }
    db.close_all();
    pristine_dbf = testkit::read_file(dbf);
    pristine_ntx = testkit::read_file(ntx);
    auto f = xbase::NtxFile::open(posix_file_system(), system_clock(), ntx, false, false);
    ASSERT_TRUE(f);
    ASSERT_NE((*f)->header().free_page, 0u);
  }

  // Changes keys of existing records (moving them across pages) and
  // appends one, on a file system failing every write from the n-th on.
  bool run(uint64_t n) {
    testkit::write_file(dbf, pristine_dbf);
    testkit::write_file(ntx, pristine_ntx);
    FaultyFileSystem faulty(posix_file_system());
    Engine db(faulty, system_clock());
    db.set_exclusive(true);
    faulty.fail_at(n, FaultyFileSystem::kWrites, true);
    if (db.select(1) && db.use(dbf, {ntx})) {
      for (uint32_t r : {5u, 17u, 29u, 2u}) {
        if (!db.go_to(r)) break;
        if (!db.replace("CODE", Value("Z" + std::to_string(r)))) break;
      }
      // Under the injected fault this may fail: the check is of the files.
      if (db.append_blank()) (void)db.replace("CODE", Value("B1"));
    }
    return faulty.fired();
  }

  // The index after a run: refused as out of step with its table (the
  // update mark, or its keys not counting the records), or whole with
  // exactly the key of every record. A tree or free list the open finds
  // broken is a fault.
  std::string judge() {
    Engine db(posix_file_system(), system_clock());
    db.set_exclusive(true);
    if (!db.select(1) || !db.use(dbf)) return "table not opened";
    std::vector<std::string> keys(db.lastrec() + 1);
    for (uint32_t r = 1; r <= db.lastrec(); ++r) {
      if (!db.go_to(r)) return "record unreadable";
      keys[r] = db.field("CODE")->str();
    }
    Status st = db.use(dbf, {ntx});
    if (!st) {
      for (const char* why : {"a change was not finished", " keys for ", "entry for record"})
        if (st.code() == Err::Corrupt && st.message().find(why) != std::string::npos) return "";
      return "index refused for another reason: " + st.message();
    }
    auto f = xbase::NtxFile::open(posix_file_system(), system_clock(), ntx, false, false);
    if (!f) return f.status().message();
    auto all = (*f)->all();
    if (!all) return all.status().message();
    if (all->size() != db.lastrec()) return "key count";
    for (const xbase::NtxEntry& e : *all)
      if (e.recno == 0 || e.recno > db.lastrec() || e.key != keys[e.recno])
        return "record " + std::to_string(e.recno) + " indexed as '" + e.key + "', holds '" +
               keys[e.recno] + "'";
    return "";
  }
};

TEST_F(IndexCommit, WritesFailingForGoodLeaveTheIndexWholeOrRefused) {
  uint64_t n = 1;
  for (; n < 2000 && run(n); ++n) {
    SCOPED_TRACE("writes failing from the " + std::to_string(n) + "th on");
    EXPECT_EQ(judge(), "");
  }
  EXPECT_GT(n, 20u);
  EXPECT_LT(n, 2000u);
}

// The free list taken by a change is given back only by more writes: with
// the first write of the first index change failing for good, the header
// on disk must still lead to a whole free list.
TEST_F(IndexCommit, FreeListSurvivesTheFirstFailingPageWrite) {
  uint64_t first_ntx_write = 0;
  for (uint64_t n = 1; n < 50 && run(n); ++n) {
    if (testkit::read_file(ntx) == pristine_ntx) continue;
    first_ntx_write = n;
    break;
  }
  ASSERT_GT(first_ntx_write, 0u);
  auto f = xbase::NtxFile::open(posix_file_system(), system_clock(), ntx, true,
                                false);  // shared: the mark is no refusal
  ASSERT_TRUE(f);
  xbase::IndexCheck c = (*f)->verify(std::nullopt);
  EXPECT_TRUE(c.ok()) << c.status.message();
}

}  // namespace
}  // namespace kx::faulttest
