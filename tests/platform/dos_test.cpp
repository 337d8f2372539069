#include "platform/dos/dos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/core/clock.h"
#include "platform/core/environment.h"
#include "platform/fs/faulty_file_system.h"
#include "platform/fs/file_system.h"
#include "testkit/counting_file_system.h"
#include "testkit/temp_dir.h"

namespace kx::dos {
namespace {

// A working directory (drive C) and a data directory mapped as drive F.
class DosTest : public ::testing::Test {
 protected:
  DosTest() : dos(posix_file_system(), env, clock, work.path()) {
    env.set("KORVALEX_DRIVE_F", data.path());
  }
  testkit::TempDir work, data;
  MapEnvironment env;
  VirtualClock clock{CivilTime{2026, 3, 4, 8, 5, 9}};
  Dos dos;
};

TEST_F(DosTest, DriveMappingAndNames) {
  testkit::write_file(data.file("icd9.dbf"), "x");
  testkit::write_file(work.file("KORVALEX.MEM"), "y");
  struct Case {
    const char* dos_name;
    std::string expect;  // "" = refused (NotFound), "!" = invalid drive
  } cases[] = {
      {"F:ICD9.DBF", data.file("icd9.dbf")},  // case-insensitive, existing name kept
      {"f:Icd9.Dbf", data.file("icd9.dbf")},
      {"F:ICD9.DBF   ", data.file("icd9.dbf")},  // a padded field
      {"F:ICD9.NTX", data.file("ICD9.NTX")},     // new name in upper case
      {"F:new.ntx", data.file("NEW.NTX")},
      {"KORVALEX.MEM", work.file("KORVALEX.MEM")},  // no drive: the current directory
      {"C:korvalex.mem", work.file("KORVALEX.MEM")},
      {"Q:ICD9.DBF", "!"},  // unmapped letter
      {"A:X.ASC", "!"},
      {"F:../ICD9.DBF", ""},
      {"F:..", ""},
      {"..\\ICD9.DBF", ""},
      {"F:/etc/passwd", ""},
      {"SUB/X", ""},
      {"F:", ""},
      {"", ""},
      {"F:A:B", ""},
  };
  for (const auto& c : cases) {
    auto p = dos.host_path(c.dos_name);
    if (c.expect.empty()) {
      EXPECT_EQ(p.status().code(), Err::NotFound) << c.dos_name;
    } else if (c.expect == "!") {
      EXPECT_EQ(p.status().code(), Err::Invalid) << c.dos_name;
    } else {
      ASSERT_TRUE(p) << c.dos_name;
      EXPECT_EQ(*p, c.expect) << c.dos_name;
    }
  }
  EXPECT_TRUE(dos.file("F:ICD9.DBF"));
  EXPECT_TRUE(dos.file("korvalex.mem"));
  EXPECT_FALSE(dos.file("F:ICD9.NTX"));
  EXPECT_FALSE(dos.file("Q:ICD9.DBF"));
  EXPECT_FALSE(dos.file("F:../" + std::string("icd9.dbf")));
  EXPECT_EQ(*dos.drive_dir('c'), work.path());
  EXPECT_FALSE(dos.drive_dir('B'));
  EXPECT_FALSE(dos.drive_dir('Z'));  // beyond P

  // KORVALEX_DRIVE_C moves drive C; names without a drive stay in the working directory.
  env.set("KORVALEX_DRIVE_C", data.path());
  EXPECT_EQ(*dos.host_path("C:ICD9.DBF"), data.file("icd9.dbf"));
  EXPECT_EQ(*dos.host_path("KORVALEX.MEM"), work.file("KORVALEX.MEM"));
}

TEST_F(DosTest, ExactCaseWinsAndDirectoriesAreNotFiles) {
  testkit::write_file(data.file("a.asc"), "1");
  testkit::write_file(data.file("A.asc"), "22");
  ASSERT_TRUE(posix_file_system().make_dir(data.file("SUB.DBF")));
  EXPECT_EQ(*dos.host_path("F:a.asc"), data.file("a.asc"));
  EXPECT_EQ(*dos.host_path("F:A.asc"), data.file("A.asc"));
  EXPECT_FALSE(dos.file("F:SUB.DBF"));
  EXPECT_EQ(dos.fopen("F:SUB.DBF", 0), -1);
  EXPECT_EQ(dos.ferror(), doserr::kFileNotFound);
}

// An open of an existing file by its DOS name opens the name as given at
// once, with no look at it first; the look-up in any case follows only when
// no file has that name, and a name in another case, or none, is found as
// existing_path finds it. With the stamp, the look that finds a file also
// gives its stamp.
TEST(DosOpens, TheNameAsGivenIsOpenedWithoutALookFirst) {
  struct Case {
    const char* on_disk;  // "" none, "/" a directory
    const char* found;    // "" no file
    int looks, lists;
  } cases[] = {
      {"KORVALEX.MEM", "KORVALEX.MEM", 0, 0},
      {"Korvalex.MEM", "Korvalex.MEM", 1, 1},
      {"", "", 0, 1},
      {"/", "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    testkit::TempDir work;
    const std::string on_disk = c.on_disk;
    if (on_disk == "/") {
      ASSERT_TRUE(posix_file_system().make_dir(work.file("KORVALEX.MEM")));
    } else if (!on_disk.empty()) {
      testkit::write_file(work.file(on_disk), "bytes");
    }
    testkit::CountingFileSystem fs(posix_file_system(), ".MEM");
    MapEnvironment env;
    VirtualClock clock{CivilTime{2026, 3, 4, 8, 5, 9}};
    Dos dos(fs, env, clock, work.path());
    auto opened = dos.open_existing("KORVALEX.MEM", OpenMode::Read);
    EXPECT_EQ(fs.looks(), c.looks);
    EXPECT_EQ(fs.lists(work.path()), c.lists);
    if (std::string(c.found).empty()) {
      EXPECT_FALSE(opened);
      continue;
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path, work.file(c.found));
    ASSERT_TRUE(opened->file);
    char b[8];
    EXPECT_EQ(*(*opened->file)->read_at(0, b, sizeof b), 5u);
    std::optional<FileStamp> stamp;
    EXPECT_EQ(dos.existing_path("KORVALEX.MEM", stamp), work.file(c.found));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_EQ(*stamp, *posix_file_system().stamp_of(work.file(c.found)));
  }
}

// A directory whose last change is an hour past.
void age(const std::string& dir) {
  namespace sfs = std::filesystem;
  sfs::last_write_time(dir, sfs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(DosLists, ADirectoryIsListedOnceWhileItsStampShowsNoChange) {
  struct Case {
    const char* what;
    bool aged;
    bool remote;
    int lists;  // for two lookups that need the list
  } cases[] = {
      {"last changed an hour ago", true, false, 1},
      {"its times not yet past the clock", false, false, 2},
      {"on another machine's disk", true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir work;
    testkit::write_file(work.file("icd9.dbf"), "x");
    namespace sfs = std::filesystem;
    if (c.aged) {
      age(work.path());
    } else {
      sfs::last_write_time(work.path(),
                           sfs::file_time_type::clock::now() + std::chrono::seconds(10));
    }
    testkit::CountingFileSystem fs(posix_file_system());
    fs.set_remote(c.remote);
    MapEnvironment env;
    VirtualClock clock{CivilTime{2026, 3, 4, 8, 5, 9}};
    Dos dos(fs, env, clock, work.path());
    EXPECT_FALSE(dos.file("ORSMVBLS.MEM"));
    EXPECT_EQ(*dos.host_path("Icd9.Dbf"), work.file("icd9.dbf"));
    EXPECT_EQ(fs.lists(work.path()), c.lists);
  }
}

TEST(DosLists, NamesMadeOrRemovedAfterAListAreSeen) {
  testkit::TempDir work;
  testkit::write_file(work.file("old.mem"), "x");
  age(work.path());
  testkit::CountingFileSystem fs(posix_file_system());
  MapEnvironment env;
  VirtualClock clock{CivilTime{2026, 3, 4, 8, 5, 9}};
  Dos dos(fs, env, clock, work.path());
  EXPECT_FALSE(dos.file("ORSMVBLS.MEM"));
  EXPECT_TRUE(dos.file("OLD.MEM"));
  EXPECT_EQ(fs.lists(work.path()), 1);
  // Made and removed by another writer than this one, as another station
  // or program would.
  testkit::write_file(work.file("orsmvbls.mem"), "y");
  ASSERT_EQ(::unlink(work.file("old.mem").c_str()), 0);
  EXPECT_EQ(dos.existing_path("ORSMVBLS.MEM"), work.file("orsmvbls.mem"));
  EXPECT_FALSE(dos.file("OLD.MEM"));
}

TEST_F(DosTest, AdirMatchesCaseInsensitivelyInNameOrderWithSizes) {
  testkit::write_file(data.file("icd9c.asc"), "333");
  testkit::write_file(data.file("ICD9A.ASC"), "1");
  testkit::write_file(data.file("Icd9B.Asc"), "22");
  testkit::write_file(data.file("README"), "4444");
  testkit::write_file(data.file("ICD9.DBF"), "55555");
  testkit::write_file(data.file("bad\\name.asc"), "7");  // no DOS name could reach it
  ASSERT_TRUE(posix_file_system().make_dir(data.file("DIR.ASC")));
  auto list = dos.adir("F:*.ASC");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "ICD9A.ASC");
  EXPECT_EQ(list[1].name, "Icd9B.Asc");
  EXPECT_EQ(list[2].name, "icd9c.asc");
  EXPECT_EQ(list[0].size, 1);
  EXPECT_EQ(list[2].size, 3);
  EXPECT_EQ(dos.adir("F:ICD9?.ASC").size(), 3u);
  EXPECT_EQ(dos.adir("F:ICD9.*").size(), 1u);
  EXPECT_EQ(dos.adir("F:README.*").size(), 1u);  // "NAME.*" matches a name without extension
  EXPECT_EQ(dos.adir("F:*.*").size(), 5u);
  EXPECT_EQ(dos.adir("F:I*C.ASC").size(), 1u);
  EXPECT_EQ(dos.adir("F:I*C").size(), 3u);  // "*" runs across the dot
  EXPECT_TRUE(dos.adir("B:*.ASC").empty());
  EXPECT_TRUE(dos.adir("F:../*.*").empty());
  EXPECT_TRUE(dos.adir("*.ASC").empty());  // the working directory has none
}

TEST_F(DosTest, DiskSpaceByNumberLetterAndOverride) {
  // The real figure moves while other programs write, so only its sign is
  // checked; the mapping of numbers to letters is checked through overrides.
  EXPECT_GT(dos.disk_space('F'), 0);
  EXPECT_GT(dos.disk_space(0), 0);    // current drive C
  EXPECT_EQ(dos.disk_space(2), -1);   // B: not mapped
  EXPECT_EQ(dos.disk_space(17), -1);  // beyond P
  EXPECT_EQ(dos.disk_space(-1), -1);
  EXPECT_EQ(dos.disk_space('q'), -1);
  env.set("KORVALEX_DISKSPACE_F", "123456");
  EXPECT_EQ(dos.disk_space(6), 123456);
  EXPECT_EQ(dos.disk_space('f'), 123456);
  env.set("KORVALEX_DISKSPACE_F", "lots");  // not a number: ignored
  EXPECT_GT(dos.disk_space('F'), 0);
  EXPECT_NE(dos.disk_space('F'), 123456);
  dos.set_disk_space('f', 42);
  EXPECT_EQ(dos.disk_space('F'), 42);
  EXPECT_EQ(dos.disk_space(6), 42);
  dos.set_disk_space('F', std::nullopt);
  EXPECT_NE(dos.disk_space('F'), 42);
  env.set("KORVALEX_DISKSPACE_B", "99");  // an override never makes an invalid drive valid
  EXPECT_EQ(dos.disk_space('B'), -1);
}

TEST_F(DosTest, DiskSpaceOverrideText) {
  // -2: not a figure, so the drive's real free space is given (far more than
  // any small figure the text holds).
  struct Case {
    const char* text;
    int64_t expect;
  } cases[] = {
      {"0", 0},
      {" \t\n12", 12},
      {"+7", 7},
      {"-0", 0},
      {"-1", -2},
      {"12 ", -2},
      {"1x", -2},
      {"", -2},
      {" ", -2},
      {"+", -2},
      {"- 3", -2},
      {"9223372036854775807", INT64_MAX},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", -2},
  };
  for (const Case& c : cases) {
    env.set("KORVALEX_DISKSPACE_F", c.text);
    const int64_t got = dos.disk_space('F');
    if (c.expect == -2) {
      EXPECT_GT(got, 1000) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(got, c.expect) << '"' << c.text << '"';
    }
  }
}

TEST_F(DosTest, DosVersionFromEnvironment) {
  EXPECT_DOUBLE_EQ(dos.dos_version(), 6.22);
  struct Case {
    const char* text;
    double expect;
  } cases[] = {{"3.20", 3.20}, {"3.3", 3.30}, {"5", 5.0},     {"4.01", 4.01},
               {"x", 6.22},    {"3.", 6.22},  {"3.200", 6.22}};
  for (const auto& c : cases) {
    env.set("KORVALEX_DOS_VERSION", c.text);
    EXPECT_NEAR(dos.dos_version(), c.expect, 1e-9) << c.text;
  }
}

TEST_F(DosTest, FileHandlesReadWriteSeekAndErrorCodes) {
  int h = dos.fcreate("F:out.txt");
  ASSERT_EQ(h, 5);  // the first handle after the five standard devices
  EXPECT_EQ(dos.ferror(), 0);
  EXPECT_EQ(dos.fwrite(h, "HELLO WORLD"), 11);
  EXPECT_EQ(dos.fwrite(h, "!!!", 1), 1);
  EXPECT_EQ(dos.fseek(h, 0, 1), 12);
  EXPECT_EQ(dos.fseek(h, -5, 2), 7);
  std::string buf;
  EXPECT_EQ(dos.fread(h, buf, 100), 5);
  EXPECT_EQ(buf, "ORLD!");
  EXPECT_EQ(dos.fread(h, buf, 100), 0);  // end of file is not an error
  EXPECT_EQ(dos.ferror(), 0);
  EXPECT_EQ(dos.fseek(h, -1, 0), -1);
  EXPECT_EQ(dos.ferror(), doserr::kSeekError);
  EXPECT_EQ(dos.fseek(h, 0, 1), 12);  // position unchanged by the failed seek
  EXPECT_EQ(dos.fseek(h, 0, 3), -1);
  EXPECT_EQ(dos.ferror(), doserr::kInvalidFunction);
  EXPECT_EQ(testkit::read_file(data.file("OUT.TXT")), "HELLO WORLD!");

  int r = dos.fopen("F:OUT.TXT", 0);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(dos.fwrite(r, "x"), 0);
  EXPECT_EQ(dos.ferror(), doserr::kAccessDenied);
  int w = dos.fopen("F:OUT.TXT", 1);
  EXPECT_EQ(dos.fread(w, buf, 3), 0);
  EXPECT_EQ(dos.ferror(), doserr::kAccessDenied);
  EXPECT_TRUE(dos.fclose(h));
  EXPECT_EQ(dos.fopen("F:out.txt"), 5);  // the lowest free handle again
  EXPECT_FALSE(dos.fclose(99));
  EXPECT_EQ(dos.ferror(), doserr::kInvalidHandle);
  EXPECT_EQ(dos.fread(99, buf, 1), 0);
  EXPECT_EQ(dos.ferror(), doserr::kInvalidHandle);

  struct OpenCase {
    const char* name;
    int mode;
    int error;
  } opens[] = {{"F:NONE.TXT", 2, doserr::kFileNotFound},
               {"Q:OUT.TXT", 2, doserr::kPathNotFound},
               {"F:../OUT.TXT", 2, doserr::kFileNotFound},
               {"F:OUT.TXT", 3, doserr::kInvalidFunction}};
  for (const auto& c : opens) {
    EXPECT_EQ(dos.fopen(c.name, c.mode), -1) << c.name;
    EXPECT_EQ(dos.ferror(), c.error) << c.name;
  }
  EXPECT_GE(dos.fopen("F:OUT.TXT", 0x42), 0);  // read-write, deny none
}

TEST_F(DosTest, FailedWritesAndReadsKeepTheirDosError) {
  FaultyFileSystem faulty(posix_file_system());
  Dos fdos(faulty, env, clock, work.path());
  int h = fdos.fcreate("F:X.DAT");
  ASSERT_GE(h, 0);
  faulty.fail_at(1, FaultyFileSystem::kWrites, false, Err::NoSpace);
  EXPECT_EQ(fdos.fwrite(h, "abc"), 0);
  EXPECT_EQ(fdos.ferror(), doserr::kDiskFull);
  EXPECT_EQ(fdos.fseek(h, 0, 1), 0);  // nothing counted as written
  faulty.fail_at(1, FaultyFileSystem::kReads, false, Err::Io);
  std::string buf;
  EXPECT_EQ(fdos.fread(h, buf, 3), 0);
  EXPECT_EQ(fdos.ferror(), doserr::kReadFault);
}

TEST_F(DosTest, DateTimeAndMemory) {
  EXPECT_EQ(dos.today(), Date::from_ymd(2026, 3, 4));
  EXPECT_EQ(dos.time_of_day(), "08:05:09");
  clock.advance(61 * 1000);
  EXPECT_EQ(dos.time_of_day(), "08:06:10");
  int64_t kb = dos.free_memory_kb();
  EXPECT_GT(kb, 0);
  EXPECT_LT(kb, int64_t{1} << 40);  // under a petabyte: read in KB, not bytes
}

}  // namespace
}  // namespace kx::dos
