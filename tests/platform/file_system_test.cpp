#include "platform/fs/file_system.h"

#include <gtest/gtest.h>

#include "platform/fs/faulty_file_system.h"
#include "testkit/temp_dir.h"

namespace kx {
namespace {

TEST(PosixFileSystem, OfdLocksConflictBetweenDescriptionsAndSurviveOtherCloses) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  auto a = fs.open(dir.file("T.DBF"), OpenMode::Create);
  ASSERT_TRUE(a);
  auto b = fs.open(dir.file("T.DBF"), OpenMode::ReadWrite);
  ASSERT_TRUE(b);
  ASSERT_TRUE(a.value()->lock(1000000001, 1, LockKind::Exclusive));
  Status refused = b.value()->lock(1000000001, 1, LockKind::Exclusive);
  EXPECT_EQ(refused.code(), Err::Busy);
  auto probe = b.value()->probe_lock(1000000000, 10, LockKind::Exclusive);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->conflict);
  EXPECT_EQ(probe->start, 1000000001u);
  {
    // Closing a third description of the same file keeps a's lock.
    auto c = fs.open(dir.file("T.DBF"), OpenMode::Read);
    ASSERT_TRUE(c);
  }
  EXPECT_EQ(b.value()->lock(1000000001, 1, LockKind::Exclusive).code(), Err::Busy);
  ASSERT_TRUE(a.value()->unlock(1000000001, 1));
  EXPECT_TRUE(b.value()->lock(1000000001, 1, LockKind::Exclusive));
}

TEST(PosixFileSystem, ReadWriteSizeAndMissingFiles) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  auto f = fs.open(dir.file("X"), OpenMode::Create);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.value()->write_at(3, "abc", 3));
  EXPECT_EQ(*f.value()->size(), 6u);
  char buf[10];
  auto n = f.value()->read_at(4, buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(fs.open(dir.file("NONE"), OpenMode::Read).status().code(), Err::NotFound);
  EXPECT_EQ(fs.open(dir.file("X"), OpenMode::CreateNew).status().code(), Err::Invalid);
  auto list = fs.list_dir(dir.path());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].size, 6u);
}

TEST(FaultyFileSystem, FailsTheNthWriteOnceOrPersistently) {
  testkit::TempDir dir;
  FaultyFileSystem ffs(posix_file_system());
  auto f = ffs.open(dir.file("X"), OpenMode::Create);
  ASSERT_TRUE(f);
  ffs.fail_at(2, FaultyFileSystem::kWrites);
  EXPECT_TRUE(f.value()->write_at(0, "a", 1));
  EXPECT_FALSE(f.value()->write_at(1, "b", 1));
  EXPECT_TRUE(f.value()->write_at(1, "b", 1));
  EXPECT_TRUE(ffs.fired());

  ffs.fail_at(1, FaultyFileSystem::kSyncs, /*persistent=*/true);
  EXPECT_TRUE(f.value()->write_at(2, "c", 1));  // writes are not counted now
  EXPECT_FALSE(f.value()->sync());
  EXPECT_FALSE(f.value()->sync());
  EXPECT_EQ(ffs.operations(), 2u);
}

}  // namespace
}  // namespace kx
