// check and check --repair on a sound drive and on each kind of damage.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/app.h"
#include "cli/cli_fixture.h"
#include "data/code_table.h"
#include "data/practice_table.h"
#include "platform/console/scripted_console.h"
#include "platform/core/clock.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/ntx.h"
#include "testkit/temp_dir.h"

namespace kx::clitest {
namespace {

std::string verdict_of(const std::string& out, const std::string& file) {
  // The search takes the first verdict on the file, so in the output of a repair it finds the one
  // printed earliest. A file that is not named gives "", which fails a test for "NOT SOUND" as
  // well as one for an exact verdict.
  const size_t at = out.find(file + ": ");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

// Output without any verdict passes too, so the tests check the exit status beside it.
bool all_sound(const std::string& out) { return out.find("NOT SOUND") == std::string::npos; }

TEST(CliCheckTest, ASoundDriveIsSoundFileByFile) {
  Install inst;
  Outcome r = inst.run({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(verdict_of(r.out, "ICD9.DBF"), "ICD9.DBF: sound, 20804 records");
  EXPECT_EQ(verdict_of(r.out, "ICD9.NTX"), "ICD9.NTX: sound, 20804 keys");
  EXPECT_EQ(verdict_of(r.out, "ICD9.IA"), "ICD9.IA: sound, 20804 entries");
  // On a sound drive --repair has nothing to do and must end with the same status as a plain
  // check.
  EXPECT_EQ(r.status, inst.run({"check", "--repair"}).status);
}

void truncate_table(Install& inst) {
  std::string b = testkit::read_file(inst.file("ICD9.DBF"));
  // Of the 100 bytes one is the end byte, 75 are the last record and 24 belong to the record
  // before it, which keeps 51. The count in the header stays as it was and now promises two
  // records too many.
  b.resize(b.size() - 100);  // the end byte and most of the last two records
  testkit::write_file(inst.file("ICD9.DBF"), b);
}

// ICD9.NTX written again without the key of record 4711.
void drop_a_key(Install& inst) {
  FileSystem& fs = posix_file_system();
  std::vector<xbase::NtxEntry> entries;
  std::string expr;
  int key_len = 0;
  {
    // The block closes the index before the same path is written again below; expression, key
    // length and entries are copied out first.
    auto ntx = xbase::NtxFile::open(fs, system_clock(), inst.file("ICD9.NTX"), false, false);
    // A failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(ntx.is_ok());
    expr = (*ntx)->header().expr;
    key_len = (*ntx)->key_len();
    entries = *(*ntx)->all();
  }
  // Removing by record number keeps the other entries in key order. The result is a well-formed
  // index that is one key short, so it takes a comparison with the table to notice.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const xbase::NtxEntry& e) { return e.recno == 4711; }),
                entries.end());
  ASSERT_TRUE(xbase::write_ntx(fs, inst.file("ICD9.NTX"), expr, key_len, 0, 0, entries).is_ok());
}

void wrong_signature(Install& inst) {
  std::string b = testkit::read_file(inst.file("ICD9.IA"));
  // Entries are 16 bytes and start at 512, so entry 100 begins at 512 + 16 * 99 = 2096 and the
  // byte changed is 2101. One bit flips; the length and the other entries stay.
  b[512 + 16 * 99 + 5] = static_cast<char>(b[512 + 16 * 99 + 5] ^ 0x04);  // entry 100
  testkit::write_file(inst.file("ICD9.IA"), b);
}

// The load's work tables, and the hidden file an index rebuild writes
// before its rename, as a run killed midway leaves them.
void leave_work_files(Install& inst) {
  testkit::write_file(inst.file("TEMP.DBF"), "left");
  testkit::write_file(inst.file("TEMP1.DBF"), "left");
  testkit::write_file(inst.file(".x7Kq2.ICD9.NTX.kxtmp"), "left");
}

struct Damage {
  // More than a label for the trace: the test compares it with "truncated table" to leave that
  // case out of two checks, so the texts must stay alike.
  const char* what;
  std::function<void(Install&)> make;
  std::vector<std::string> unsound;  // files the check names
};

TEST(CliCheckTest, EachDamageIsFoundAndRepairMakesTheDriveSound) {
  const Damage damages[] = {
      {"truncated table", truncate_table, {"ICD9.DBF"}},
      {"missing key", drop_a_key, {"ICD9.NTX"}},
      {"wrong full-text entry", wrong_signature, {"ICD9.IA"}},
      {"work files left", leave_work_files, {"TEMP.DBF", "TEMP1.DBF", ".x7Kq2.ICD9.NTX.kxtmp"}},
      {"missing indexes",
       [](Install& i) {
         EXPECT_TRUE(posix_file_system().remove(i.file("ICD9.NTX")).is_ok());
         EXPECT_TRUE(posix_file_system().remove(i.file("ICD9.IA")).is_ok());
       },
       {"ICD9.NTX", "ICD9.IA"}},
  };
  // An undamaged install supplies the search result that a repaired drive has to reproduce.
  Install sound;
  const std::string sound_find = sound.run({"find", "FRACTURE", "NECK"}).out;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // A fresh install for each damage keeps one case from hiding or causing another.
    Install inst;
    d.make(inst);
    Outcome r = inst.run({"check"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string& f : d.unsound)
      EXPECT_NE(verdict_of(r.out, f).find("NOT SOUND"), std::string::npos) << r.out;
    for (const char* f : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"}) {
      // Files that were not damaged must not be reported. The truncated table is left out because
      // its indexes still hold keys for the records cut off.
      if (std::find(d.unsound.begin(), d.unsound.end(), f) == d.unsound.end() &&
          std::string(d.what) != "truncated table") {
        EXPECT_EQ(verdict_of(r.out, f).find("NOT SOUND"), std::string::npos) << r.out;
      }
    }

    r = inst.run({"check", "--repair"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The output also holds the report from before the repair, which says NOT SOUND, so only the
    // part after this heading is examined. If the heading is missing, substr throws and the test
    // fails.
    const std::string after = r.out.substr(r.out.find("after the repair:"));
    EXPECT_TRUE(all_sound(after)) << r.out;
    r = inst.run({"check"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(all_sound(r.out)) << r.out;
    for (const char* f : {"TEMP.DBF", "TEMP1.DBF", ".x7Kq2.ICD9.NTX.kxtmp"})
      EXPECT_FALSE(posix_file_system().exists(inst.file(f)));
    // The truncated table has lost records for good, so its search result is not compared.
    if (std::string(d.what) != "truncated table") {
      EXPECT_EQ(inst.run({"find", "FRACTURE", "NECK"}).out, sound_find);
    }
  }
}

TEST(CliCheckTest, RepairKeepsEveryWholeRecordOfATruncatedTable) {
  Install inst;
  const std::string before = testkit::read_file(inst.file("ICD9.DBF"));
  truncate_table(inst);
  ASSERT_EQ(inst.run({"check", "--repair"}).status, 0);
  const std::string after = testkit::read_file(inst.file("ICD9.DBF"));
  const size_t header = 32 + 3 * 32 + 1;
  // The division drops the partial record: (1560430 - 100 - 129) / 75 gives 20802, with 51 bytes
  // left over.
  const size_t whole = (before.size() - 100 - header) / 75;
  ASSERT_EQ(after.size(), header + whole * 75 + 1);
  // The comparison starts at byte 32, past the part of the header where the date and the record
  // count may change, and covers the field descriptors and the whole records.
  EXPECT_EQ(after.substr(32, header - 32 + whole * 75),
            before.substr(32, header - 32 + whole * 75));
  EXPECT_EQ(after.back(), '\x1A');
  // The record count is stored low byte first: 20802 is 0x42, 0x51. Two bytes are enough below
  // 65536, and the unsigned casts keep a byte above 127 from turning negative.
  EXPECT_EQ(static_cast<unsigned char>(after[4]) | static_cast<unsigned char>(after[5]) << 8,
            static_cast<int>(whole));
  // The table opens and searches again: the two records cut off are gone,
  // the last whole one (E998's second line) is listed.
  EXPECT_EQ(inst.run({"code", "E999"}).status, 1);
  Outcome last = inst.run({"code", "E998"});
  EXPECT_EQ(last.status, 0);
  EXPECT_NE(last.out.find("after cessation of hostilities"), std::string::npos) << last.out;
}

TEST(CliCheckTest, RepairNamesTheStationThatHoldsTheDrive) {
  Install inst(/*with_table=*/true, /*multi_user=*/true);
  wrong_signature(inst);
  MapEnvironment env({{"KORVALEX_STATION", "DESK2"}}, &inst.env());
  ScriptedConsole console;
  App desk(console, posix_file_system(), env, inst.dir());
  desk.vars.set("MMDDSK", Value("C"));
  desk.vars.set("NETWORKED", Value(true));
  desk.db.set_exclusive(false);
  // A station that opened the table before the damage: shared, no check.
  ASSERT_TRUE(data::OPEN_ICD9(desk, false));
  const std::string ia = testkit::read_file(inst.file("ICD9.IA"));
  Outcome r = inst.run({"check", "--repair"});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("DESK2"), std::string::npos) << r.err;
  // The refused repair must leave the damaged index as it was, not half rebuilt.
  EXPECT_EQ(testkit::read_file(inst.file("ICD9.IA")), ia);
  // A check alone runs beside it and reports.
  EXPECT_EQ(inst.run({"check"}).status, 1);
  desk.db.close_all();
}

// CHGTABLE.DBF of the companion product with three codes and both indexes.
void make_practice_table(Install& inst) {
  MapEnvironment env({}, &inst.env());
  ScriptedConsole console;
  App app(console, posix_file_system(), env, inst.dir());
  app.vars.set("MMDDSK", Value("C"));
  app.vars.set("NETWORKED", Value(false));
  ASSERT_TRUE(app.db
                  .create_table(inst.file("CHGTABLE.DBF"), {{"CHG_TABLE", 'C', 2, 0, 0},
                                                            {"CHG_CODE", 'C', 8, 0, 0},
                                                            {"CHG_DESC", 'C', 40, 0, 0},
                                                            {"LUPDATE", 'D', 8, 0, 0}})
                  .is_ok());
  ASSERT_TRUE(app.db.select(9).is_ok());
  ASSERT_TRUE(app.db.use(inst.file("CHGTABLE.DBF")).is_ok());
  // Naming the type on the first pair lets the others be written as plain braces.
  for (const auto& [code, desc] : {std::pair<const char*, const char*>{"250.00", "Diabetes"},
                                   {"401.9", "hypertension, unspecified"},
                                   {"V70.0", "Routine exam"}}) {
    ASSERT_TRUE(
        app.db
            .append_record(
                {{"CHG_TABLE", Value("I9")}, {"CHG_CODE", Value(code)}, {"CHG_DESC", Value(desc)}})
            .is_ok());
  }
  // The records are closed before OPEN_ALL, so it starts from the finished file on disk.
  app.db.close_all();
  ASSERT_TRUE(data::OPEN_ALL(app, true));
  app.db.close_all();
}

TEST(CliCheckTest, ThePracticeTableAndItsIndexesAreCheckedAndRepaired) {
  Install inst;
  make_practice_table(inst);
  Outcome r = inst.run({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(verdict_of(r.out, "CHGTABLE.DBF"), "CHGTABLE.DBF: sound, 3 records");
  EXPECT_EQ(verdict_of(r.out, "CHGTABLE.NTX"), "CHGTABLE.NTX: sound, 3 keys");
  EXPECT_EQ(verdict_of(r.out, "CHGTABL2.NTX"), "CHGTABL2.NTX: sound, 3 keys");

  // An index of the practice table built over another key.
  std::string ntx2 = testkit::read_file(inst.file("CHGTABL2.NTX"));
  const std::string other = testkit::read_file(inst.file("CHGTABLE.NTX"));
  // The copy is itself a well-formed index with three keys, as the check above showed. It is wrong
  // only under this name, so neither its structure nor its key count gives it away.
  testkit::write_file(inst.file("CHGTABL2.NTX"), other);
  r = inst.run({"check"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(verdict_of(r.out, "CHGTABL2.NTX").find("NOT SOUND"), std::string::npos) << r.out;
  r = inst.run({"check", "--repair"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The size is compared with that of the index before the swap; whether the keys are right is
  // left to the check that follows.
  EXPECT_EQ(testkit::read_file(inst.file("CHGTABL2.NTX")).size(), ntx2.size());
  EXPECT_EQ(inst.run({"check"}).status, 0);
}

}  // namespace
}  // namespace kx::clitest
