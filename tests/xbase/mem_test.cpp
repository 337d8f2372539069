// Memory-variable files: layout, prefixes, restore semantics, damaged and
// cut files, and the atomic write.
#include "platform/xbase/mem.h"

#include <cstring>
#include <filesystem>

#include "platform/fs/faulty_file_system.h"
#include "testkit/counting_file_system.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

// Checks that memory variables survive the trip through a file, and that a bad file or a failed
// save changes nothing. SetUp gives each test the same seven variables, four starting with MMD and
// three with ICD, covering character, numeric, date and logical values. Most tests save one prefix
// of them, then restore into a separate store or edit the raw bytes first. The offsets used to
// damage a file depend on records being written in name order.
class MemTest : public XbaseTest {
 protected:
  MemStore vars;
  void SetUp() override {
    vars.set("MMDPNAME", Value("Family Practice"));
    vars.set("MMD_MODULE", Value("KORVALEX"));
    vars.set("MMDDATE", Value(1));
    vars.set("MMDINITDT", Value(Date::from_ymd(2026, 1, 31)));
    vars.set("ICD_USERS", Value("?"));
    vars.set("ICD_HNDL", Value(0));
    vars.set("ICDFLAG", Value(true));
  }
};

TEST_F(MemTest, SavesOnlyThePrefixAndRestoresEveryType) {
  ASSERT_OK(db.save_memory(path("KORVALEX.MEM"), vars, "MMD"));
  MemStore back;
  back.set("MMDPNAME", Value("old"));
  back.set("OTHER", Value(5));
  ASSERT_OK(db.restore_memory(path("KORVALEX.MEM"), back));
  EXPECT_EQ(back.str("MMDPNAME"), "Family Practice");
  EXPECT_EQ(back.str("MMD_MODULE"), "KORVALEX");  // an underscore after the prefix
  EXPECT_EQ(back.num("MMDDATE"), 1);
  EXPECT_EQ(back.find("MMDINITDT")->date(), Date::from_ymd(2026, 1, 31));
  EXPECT_EQ(back.num("OTHER"), 5);  // not in the file: kept
  EXPECT_FALSE(back.defined("ICD_USERS"));
  // The prefix is matched without regard to case. This restore goes into the same store, to check
  // that it does not alter a value from the first one.
  ASSERT_OK(db.save_memory(path("ICDMVBLS.MEM"), vars, "icd"));
  ASSERT_OK(db.restore_memory(path("ICDMVBLS.MEM"), back));
  EXPECT_EQ(back.str("ICD_USERS"), "?");
  EXPECT_TRUE(back.logical("ICDFLAG"));
  EXPECT_FALSE(back.defined("MMDPNAME") && back.str("MMDPNAME") != "Family Practice");
}

// A restore reads the file in one read of the size its open found, with no
// other look at the file's size, whatever the file holds.
TEST_F(MemTest, ARestoreReadsTheFileOnceWithoutAskingItsSizeAgain) {
  // The prefixes match four, three and zero variables, so a file without variables must restore
  // without error too.
  for (const char* prefix : {"MMD", "ICD", "NONE"}) {
    SCOPED_TRACE(prefix);
    ASSERT_OK(db.save_memory(path("V.MEM"), vars, prefix));
    testkit::CountingFileSystem fs(posix_file_system(), ".MEM");
    MemStore back;
    ASSERT_OK(restore_mem(fs, path("V.MEM"), back));
    EXPECT_EQ(fs.reads(), 1);
    EXPECT_EQ(fs.bytes_asked(), std::filesystem::file_size(path("V.MEM")));
    EXPECT_EQ(fs.looks(), 0);
    EXPECT_EQ(back.names_with_prefix("").size(), vars.names_with_prefix(prefix).size());
  }
}

TEST_F(MemTest, RecordLayoutIsExact) {
  MemStore v;
  v.set("A_NAME", Value("Hi"));
  v.set("B_NUM", Value(12.5));
  v.set("C_DATE", Value(Date::from_ymd(2000, 1, 1)));
  v.set("D_LOG", Value(true));
  v.set("E_LONG", Value(std::string(300, 'z')));
  ASSERT_OK(save_mem(posix_file_system(), path("X.MEM"), v, ""));
  std::string b = testkit::read_file(path("X.MEM"));
  // Each record is a 32-byte header and its value: a character value takes its length plus a
  // closing NUL, numbers and dates 8 bytes, a logical 1. That makes 35 + 40 + 40 + 33 + 333, plus
  // the end byte: 482.
  ASSERT_EQ(b.size(), (32 + 3) + (32 + 8) + (32 + 8) + (32 + 1) + (32 + 301) + 1u);
  EXPECT_EQ(b.substr(0, 7), std::string("A_NAME\0", 7));
  EXPECT_EQ(static_cast<unsigned char>(b[11]), 0xC3);
  EXPECT_EQ(b[16], 3);
  EXPECT_EQ(b[17], 0);
  EXPECT_EQ(b.substr(12, 4), std::string(4, '\0'));
  EXPECT_EQ(b.substr(18, 14), std::string(14, '\0'));
  EXPECT_EQ(b.substr(32, 3), std::string("Hi\0", 3));
  size_t n = 35;
  EXPECT_EQ(static_cast<unsigned char>(b[n + 11]), 0xCE);
  double d;
  std::memcpy(&d, b.data() + n + 32, 8);
  EXPECT_EQ(d, 12.5);
  EXPECT_EQ(b[n + 17], 1);  // one decimal
  n += 40;
  EXPECT_EQ(static_cast<unsigned char>(b[n + 11]), 0xC4);
  std::memcpy(&d, b.data() + n + 32, 8);
  EXPECT_EQ(d, 2451545.0);  // Julian day of 2000-01-01
  EXPECT_EQ(b[n + 16], 1);
  n += 40;
  EXPECT_EQ(static_cast<unsigned char>(b[n + 11]), 0xCC);
  EXPECT_EQ(b[n + 32], 1);
  n += 33;
  // 301 is 45 + 256, so bytes 16 and 17 hold 45 and 1. In a numeric record byte 17 is the decimals
  // count instead, so its meaning depends on the type byte.
  EXPECT_EQ(static_cast<unsigned char>(b[n + 16]), 301 & 0xFF);  // length + 1, low byte first
  EXPECT_EQ(static_cast<unsigned char>(b[n + 17]), 301 >> 8);
  EXPECT_EQ(b.back(), 0x1A);
  MemStore back;
  ASSERT_OK(restore_mem(posix_file_system(), path("X.MEM"), back));
  EXPECT_EQ(back.all(), v.all());
}

TEST_F(MemTest, FileCutInsideARecordIsDamaged) {
  ASSERT_OK(db.save_memory(path("A.MEM"), vars, "MMD"));
  std::string b = testkit::read_file(path("A.MEM"));
  auto first = decode_mem(b);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 4u);
  // Cut inside the second header or inside the second value, or a
  // character value whose length runs past the end: the later variables
  // would silently keep their defaults, so the file is damaged. Only the
  // end byte missing loses nothing.
  size_t second = 32 + 8;  // MMDDATE comes first in name order: a numeric
  std::string huge = b;
  // Finds the first character variable and sets its length to 65535. The records stepped over have
  // values of 1 or 8 bytes; MMDDATE and MMDINITDT take 40 bytes each, which puts the header of
  // MMDPNAME at 80 and the changed bytes at 96 and 97.
  for (size_t pos = 0; pos + 32 <= huge.size();) {
    const unsigned char type = static_cast<unsigned char>(huge[pos + 11]);
    if (type == 0xC3) {
      huge[pos + 16] = '\xFF';
      huge[pos + 17] = '\xFF';
      break;
    }
    pos += 32 + (type == 0xCC ? 1 : 8);
  }
  ASSERT_NE(huge, b) << "a character variable to damage";
  // The first two cases keep 50 and 75 bytes: 10 bytes of the second header, then that header
  // whole with 3 of its value's 8 bytes.
  struct Case {
    const char* what;
    std::string bytes;
    size_t read;  // variables read; 0: damaged
  } cases[] = {
      {"cut in the second header", b.substr(0, second + 10), 0},
      {"cut in the second value", b.substr(0, second + 32 + 3), 0},
      {"character length 0xFFFF", huge, 0},
      {"end byte missing", b.substr(0, b.size() - 1), 4},
  };
  for (const Case& c : cases) {
    testkit::write_file(path("CUT.MEM"), c.bytes);
    MemStore back;
    Status st = db.restore_memory(path("CUT.MEM"), back);
    if (c.read == 0) {
      EXPECT_EQ(st.code(), Err::Corrupt) << c.what;
      EXPECT_NE(st.message().find("CUT.MEM: memory file corrupted"), std::string::npos)
          << c.what << ": " << st.message();
      // MMDDATE is whole in every damaged case, yet it must not be assigned either: a file is
      // taken completely or not at all.
      EXPECT_TRUE(back.all().empty()) << c.what;
    } else {
      EXPECT_OK(st);
      EXPECT_EQ(back.all().size(), c.read) << c.what;
    }
  }
  // A file written elsewhere with bytes after the name and in the unused
  // header bytes still reads.
  std::string other = b;
  // The name MMDDATE ends with a NUL at byte 7, so the Q behind it must not join the name. Bytes
  // 13 and 25 lie in ranges that a save fills with zeros.
  other[9] = 'Q';
  other[13] = 0x55;
  other[25] = 0x7F;
  auto dec = decode_mem(other);
  ASSERT_TRUE(dec);
  EXPECT_EQ((*dec)[0].name, "MMDDATE");
}

TEST_F(MemTest, UnknownTypeIsAnErrorAndAssignsNothing) {
  ASSERT_OK(db.save_memory(path("A.MEM"), vars, "MMD"));
  std::string b = testkit::read_file(path("A.MEM"));
  // Offset 51 is the type byte of the second record, MMDINITDT in name order, which is why the
  // message must name that variable.
  b[32 + 8 + 11] = 'X';
  testkit::write_file(path("BAD.MEM"), b);
  MemStore back;
  Status st = db.restore_memory(path("BAD.MEM"), back);
  EXPECT_EQ(st.code(), Err::Corrupt);
  EXPECT_NE(st.message().find("MMDINITDT"), std::string::npos) << st.message();
  EXPECT_TRUE(back.all().empty());
  EXPECT_EQ(db.restore_memory(path("NONE.MEM"), back).code(), Err::NotFound);
}

TEST_F(MemTest, FailedSaveLeavesThePreviousFile) {
  ASSERT_OK(db.save_memory(path("K.MEM"), vars, "MMD"));
  const std::string before = testkit::read_file(path("K.MEM"));
  vars.set("MMDPNAME", Value("Changed"));
  FaultyFileSystem faulty(posix_file_system());
  Engine e(faulty, system_clock());
  // Each round makes a different kind of file operation fail. The old bytes must survive, and
  // K.MEM must be alone in the directory, so any helper file of the failed save has to be gone.
  for (unsigned mask : {FaultyFileSystem::kWrites, FaultyFileSystem::kSyncs,
                        FaultyFileSystem::kRenames, FaultyFileSystem::kOpens}) {
    faulty.fail_at(1, mask);
    EXPECT_FALSE(e.save_memory(path("K.MEM"), vars, "MMD")) << mask;
    EXPECT_EQ(testkit::read_file(path("K.MEM")), before) << mask;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename(), "K.MEM") << "left behind: " << entry.path();
  }
  faulty.disarm();
  ASSERT_OK(e.save_memory(path("K.MEM"), vars, "MMD"));
  MemStore back;
  ASSERT_OK(e.restore_memory(path("K.MEM"), back));
  EXPECT_EQ(back.str("MMDPNAME"), "Changed");
}

}  // namespace
}  // namespace kx::xbase::test
