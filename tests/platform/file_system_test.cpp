/*
 * Checks the POSIX file system against real files in a fresh temporary directory per test, and the
 * fault-injecting wrapper laid over it. The tests open a file through the FileSystem, act on the
 * File that comes back, and compare its result or Err code with what the disk or a plain stat
 * shows. Several hold two opens of one file at once, since locks and held stamps belong to an open
 * and not to the path. For the wrapper, a fault is armed first and the calls after it are counted,
 * so the order of calls in those tests matters.
 */
#include "platform/fs/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/fs/faulty_file_system.h"
#include "testkit/temp_dir.h"

namespace kx {
namespace {

// Classic POSIX record locks never conflict within one process, and closing any descriptor of the
// file drops them all. Locks owned by the open file description do neither, which is what lets two
// opens in this one process stand for two stations.
TEST(PosixFileSystem, OfdLocksConflictBetweenDescriptionsAndSurviveOtherCloses) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  auto a = fs.open(dir.file("T.DBF"), OpenMode::Create);
  ASSERT_TRUE(a);
  // An exclusive lock needs a descriptor open for writing, so this second open cannot be Read.
  auto b = fs.open(dir.file("T.DBF"), OpenMode::ReadWrite);
  ASSERT_TRUE(b);
  ASSERT_TRUE(a.value()->lock(1000000001, 1, LockKind::Exclusive));
  Status refused = b.value()->lock(1000000001, 1, LockKind::Exclusive);
  EXPECT_EQ(refused.code(), Err::Busy);
  // The probe covers bytes 1000000000 to 1000000009 while only 1000000001 is locked. The start it
  // reports is therefore that of the conflicting lock, not that of the range asked about.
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
  // Writing at offset 3 of an empty file leaves a gap at 0 to 2, so the size is 3 + 3 = 6.
  ASSERT_TRUE(f.value()->write_at(3, "abc", 3));
  EXPECT_EQ(*f.value()->size(), 6u);
  char buf[10];
  // Ten bytes are asked for at offset 4 of 6. A read that meets the end succeeds with the 2 bytes
  // there are.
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

TEST(PosixFileSystem, AFailedCallsMessageEndsWithTheSystemsTextHoweverOftenRead) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  const std::string missing = dir.file("NONE");
  const Status st = fs.open(missing, OpenMode::Read).status();
  // Copied before any message has been read, whereas "later" below is copied after a read. Both
  // orders must give the same full text.
  const Status copy = st;
  for (int e : {ENOENT, EACCES, ENOSPC}) {
    const Status made = Status::system(Err::Io, "open " + missing, e);
    const std::string want = "open " + missing + ": " + std::strerror(e);
    EXPECT_EQ(made.message(), want);
    EXPECT_EQ(made.message(), want);  // read again: the text is added once
    const Status later = made;
    EXPECT_EQ(later.message(), want);
    EXPECT_EQ(made.sys_errno(), e);
  }
  const std::string want = "open " + missing + ": " + std::strerror(ENOENT);
  EXPECT_EQ(st.message(), want);
  EXPECT_EQ(copy.message(), want);
  EXPECT_EQ(st.code(), Err::NotFound);
}

TEST(PosixFileSystem, OnlyRegularFilesOpen) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  // A FIFO under a file's name is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(dir.file("ICD9A91.ASC").c_str(), 0600), 0);
  // A blocking open of a FIFO for reading waits for a writer, and there is none here, so an open
  // that waits would hang this test instead of failing it.
  for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::ReadWriteNoLink}) {
    auto fifo = fs.open(dir.file("ICD9A91.ASC"), mode);
    ASSERT_FALSE(fifo);
    EXPECT_NE(fifo.status().message().find("not a regular file"), std::string::npos)
        << fifo.status().message();
  }
  // A character device is refused as well, so the rule is "regular files only" and not just "no
  // FIFOs".
  EXPECT_FALSE(fs.open("/dev/null", OpenMode::Read));
  // Nor is it listed among the directory's files.
  auto listed = fs.list_dir(dir.path());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // A regular file opened without blocking still reads and writes whole.
  auto f = fs.open(dir.file("T.DBF"), OpenMode::Create);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.value()->write_at(0, "abc", 3));
  char buf[3] = {};
  auto got = f.value()->read_at(0, buf, 3);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST(PosixFileSystem, NamesLeaveOutOtherKindsAndLeaveLinksToTheCaller) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  testkit::write_file(dir.file("ICD9.DBF"), "x");
  ASSERT_TRUE(fs.make_dir(dir.file("SUB")));
  ASSERT_EQ(::mkfifo(dir.file("P.ASC").c_str(), 0600), 0);
  // A link is listed whatever it points at now: what it is, is looked at
  // by name when it is wanted.
  ASSERT_EQ(::symlink("NONE", dir.file("LINK.MEM").c_str()), 0);
  auto names = fs.list_names(dir.path());
  ASSERT_TRUE(names);
  // Directory order is not defined, so the names are sorted before the comparison. SUB stays in
  // the result: directories are named here, while the FIFO is left out.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"ICD9.DBF", "LINK.MEM", "SUB"}));
}

TEST(PosixFileSystem, DirectoryStampOnlyOnceItsTimesArePastTheClock) {
  namespace sfs = std::filesystem;
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  const auto hour_ago = sfs::file_time_type::clock::now() - std::chrono::hours(1);
  sfs::last_write_time(dir.path(), hour_ago);
  auto first = fs.dir_stamp(dir.path());
  ASSERT_TRUE(first) << first.status().message();
  // Two looks with no change between them must be equal, or a stamp could never vouch for an
  // earlier listing.
  EXPECT_EQ(*fs.dir_stamp(dir.path()), *first);
  // A name made, its directory's time then set back as it was: the change
  // time still tells.
  testkit::write_file(dir.file("ICD9.NTV"), "x");
  sfs::last_write_time(dir.path(), hour_ago);
  auto after = fs.dir_stamp(dir.path());
  ASSERT_TRUE(after);
  // With equal modification times the stamps can differ only through the rest of the stamp.
  // Setting a file's times itself moves its change time, which a program cannot set back.
  EXPECT_EQ(after->modified_ns, first->modified_ns);
  EXPECT_NE(*after, *first);
  // Times the clock has not moved past: a change from now on could leave
  // them as they are.
  sfs::last_write_time(dir.path(), sfs::file_time_type::clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(fs.dir_stamp(dir.path()).status().code(), Err::Unsupported);
  // An existing regular file gets no directory stamp, and neither does a missing name.
  EXPECT_FALSE(fs.dir_stamp(dir.file("ICD9.NTV")));
  EXPECT_FALSE(fs.dir_stamp(dir.file("NONE")));
}

TEST(FaultyFileSystem, FailsTheNthWriteOnceOrPersistently) {
  testkit::TempDir dir;
  FaultyFileSystem ffs(posix_file_system());
  auto f = ffs.open(dir.file("X"), OpenMode::Create);
  ASSERT_TRUE(f);
  // Counting starts here: the write of "a" is the first, "b" the second and refused, and the
  // repeat of "b" the third, which passes because the fault is not persistent.
  ffs.fail_at(2, FaultyFileSystem::kWrites);
  EXPECT_TRUE(f.value()->write_at(0, "a", 1));
  EXPECT_FALSE(f.value()->write_at(1, "b", 1));
  EXPECT_TRUE(f.value()->write_at(1, "b", 1));
  EXPECT_TRUE(ffs.fired());

  ffs.fail_at(1, FaultyFileSystem::kSyncs, /*persistent=*/true);
  EXPECT_TRUE(f.value()->write_at(2, "c", 1));  // writes are not counted now
  EXPECT_FALSE(f.value()->sync());
  EXPECT_FALSE(f.value()->sync());
  // Arming again restarted the count and narrowed it to syncs, so the two refused syncs make 2 and
  // the write of "c" adds nothing.
  EXPECT_EQ(ffs.operations(), 2u);
}

TEST(PosixFileSystem, StampIsTheFilesIdentitySizeAndTimes) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  auto a = fs.open(dir.file("A"), OpenMode::Create);
  auto b = fs.open(dir.file("B"), OpenMode::Create);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a.value()->write_at(0, "hello", 5));
  auto sa = a.value()->stamp();
  auto sb = b.value()->stamp();
  ASSERT_TRUE(sa && sb);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("A").c_str(), &st), 0);
  EXPECT_EQ(sa->device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(sa->inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(sa->size, 5u);
  // Both times are whole nanoseconds since the epoch: seconds times 1,000,000,000 plus the
  // nanosecond part.
  EXPECT_EQ(sa->modified_ns, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
  EXPECT_EQ(sa->changed_ns, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
  EXPECT_NE(sa->inode, sb->inode);
  EXPECT_FALSE(*sa == *sb);
  // The sixth byte changes the size, so the stamps differ even if the clock is too coarse to show
  // a new time.
  ASSERT_TRUE(a.value()->write_at(5, "!", 1));
  EXPECT_EQ(a.value()->stamp()->size, 6u);
  EXPECT_FALSE(*a.value()->stamp() == *sa);
}

// The held stamp is the last look's until this file writes; the size and
// device at open are the open's own look.
TEST(PosixFileSystem, TheHeldStampIsTheLastLookUntilTheFileWrites) {
  struct Case {
    const char* between;
    std::function<void(File&)> act;
    // Size expected in a's held stamp after the other open has grown the file from 5 to 7 bytes.
    // Doing nothing keeps the stale 5; writing one byte at 9 gives 10; cutting to 2 gives 2.
    uint64_t held_size;
  } cases[] = {
      {"nothing", [](File&) {}, 5},
      {"a write", [](File& f) { ASSERT_TRUE(f.write_at(9, "?", 1)); }, 10},
      {"a cut", [](File& f) { ASSERT_TRUE(f.truncate(2)); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    testkit::TempDir dir;
    FileSystem& fs = posix_file_system();
    {
      // The inner scope closes the creating handle, so both opens below find a finished file of 5
      // bytes.
      auto made = fs.open(dir.file("A"), OpenMode::Create);
      ASSERT_TRUE(made && (*made)->write_at(0, "hello", 5));
    }
    auto a = fs.open(dir.file("A"), OpenMode::ReadWrite);
    auto other = fs.open(dir.file("A"), OpenMode::ReadWrite);
    ASSERT_TRUE(a && other);
    EXPECT_EQ(*(*a)->size(), 5u);
    // Another description's write, which a lock would have kept out.
    ASSERT_TRUE((*other)->write_at(5, "!!", 2));
    c.act(**a);
    EXPECT_EQ((*a)->stamp_held()->size, c.held_size);
    // Stays 5 in every case, whatever either open has written since.
    EXPECT_EQ(*(*a)->size_at_open(), 5u);
    EXPECT_EQ((*a)->device(), fs.stamp_of(dir.file("A"))->device);
  }
}

TEST(PosixFileSystem, MapShowsTheBytesAndLaterWritesAndRefusesBeyondTheEnd) {
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  auto f = fs.open(dir.file("M"), OpenMode::Create);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.value()->write_at(0, "abcdef", 6));
  auto view = f.value()->map(4);
  ASSERT_TRUE(view);
  ASSERT_EQ(view.value()->size(), 4u);
  EXPECT_EQ(std::memcmp(view.value()->data(), "abcd", 4), 0);
  // The write goes through the file after the view was made, and the view must show it, so the
  // view shares the file's bytes and is no copy.
  ASSERT_TRUE(f.value()->write_at(1, "X", 1));
  EXPECT_EQ(view.value()->data()[1], 'X');
  // One byte more than the 6 in the file. Touching mapped pages wholly past a file's end raises a
  // signal, so the length is refused up front.
  EXPECT_EQ(f.value()->map(7).status().code(), Err::Invalid);
  // On POSIX systems mmap rejects a length of zero, yet here an empty view is a success with size
  // 0.
  auto empty = f.value()->map(0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value()->size(), 0u);
}

TEST(FaultyFileSystem, AMapCountsAsARead) {
  testkit::TempDir dir;
  FaultyFileSystem ffs(posix_file_system());
  auto f = ffs.open(dir.file("X"), OpenMode::Create);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.value()->write_at(0, "abc", 3));
  ffs.fail_at(1, FaultyFileSystem::kReads);
  EXPECT_FALSE(f.value()->map(3));
  auto again = f.value()->map(3);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value()->data()[2], 'c');
  EXPECT_TRUE(f.value()->stamp());  // a stamp is not a counted read
  // The refused map and its repeat make 2; the write came before the fault was armed.
  EXPECT_EQ(ffs.operations(), 2u);
}

}  // namespace
}  // namespace kx
