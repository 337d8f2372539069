// N_FCOPY's body: the target is the old file or the complete copy, never a
// part, whatever operation fails.
#include "platform/net/file_copy.h"

#include <gtest/gtest.h>

#include "platform/fs/faulty_file_system.h"
#include "testkit/temp_dir.h"

namespace kx::net {
namespace {

class FileCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than one copy chunk, so a copy takes several writes.
    for (int i = 0; i < 200000; ++i) fresh.push_back(static_cast<char>('A' + i % 26));
    old = "old table bytes";
    testkit::write_file(src, fresh);
    testkit::write_file(dst, old);
  }
  testkit::TempDir dir;
  std::string src = dir.file("TEMPPACK.DBF");
  std::string dst = dir.file("ICD9.DBF");
  std::string fresh, old;
};

TEST_F(FileCopy, ReplacesTheTargetAndLeavesNoWorkFile) {
  ASSERT_TRUE(copy_file_atomic(posix_file_system(), src, dst));
  EXPECT_EQ(testkit::read_file(dst), fresh);
  EXPECT_EQ(testkit::read_file(src), fresh);
  EXPECT_FALSE(posix_file_system().exists(copy_work_path(dst)));
  EXPECT_EQ(copy_work_path(dst), dir.file("~ICD9.$$$"));
  EXPECT_EQ(copy_work_path(dir.file("TEMPPACKED.DBF")), dir.file("~TEMPPAC.$$$"));
}

TEST_F(FileCopy, EveryFaultLeavesTheOldTargetOrTheWholeCopy) {
  FaultyFileSystem probe(posix_file_system());
  probe.count_only();
  ASSERT_TRUE(copy_file_atomic(probe, src, dst));
  const uint64_t ops = probe.operations();
  ASSERT_GT(ops, 5u);
  for (bool persistent : {false, true}) {
    for (uint64_t n = 1; n <= ops; ++n) {
      testkit::write_file(dst, old);
      FaultyFileSystem ffs(posix_file_system());
      ffs.fail_at(n, FaultyFileSystem::kAll, persistent);
      Status st = copy_file_atomic(ffs, src, dst);
      std::string now = testkit::read_file(dst);
      SCOPED_TRACE("fault at operation " + std::to_string(n));
      if (st) {
        EXPECT_EQ(now, fresh);
      } else {
        EXPECT_TRUE(now == old || now == fresh);  // a failed directory sync comes after the rename
      }
      EXPECT_FALSE(posix_file_system().exists(copy_work_path(dst)) && !persistent);
      EXPECT_EQ(testkit::read_file(src), fresh);
    }
  }
}

TEST_F(FileCopy, MissingSourceOrConcurrentCopyChangesNothing) {
  EXPECT_FALSE(copy_file_atomic(posix_file_system(), dir.file("NONE.DBF"), dst));
  EXPECT_EQ(testkit::read_file(dst), old);

  // Another station is writing the same work file right now.
  auto other = posix_file_system().open(copy_work_path(dst), OpenMode::Create);
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->lock(0, 0, LockKind::Exclusive));
  ASSERT_TRUE((*other)->write_at(0, "partial", 7));
  Status st = copy_file_atomic(posix_file_system(), src, dst);
  EXPECT_EQ(st.code(), Err::Busy);
  EXPECT_EQ(testkit::read_file(dst), old);
  EXPECT_EQ(testkit::read_file(copy_work_path(dst)), "partial");
}

}  // namespace
}  // namespace kx::net
