// I/O failures at every step of an append, an index build, a copy and a
// text load: the table stays openable, every earlier record stays as it
// was, no half-written record appears, and no partial file is left.
#include <filesystem>

#include "platform/fs/faulty_file_system.h"
#include "platform/fs/file_system_wrapper.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

// A disk that fills up: writes that would grow the files beyond a budget
// fail with "no space" and write nothing; writes inside a file succeed.
class FullDisk final : public FileSystemWrapper {
 public:
  explicit FullDisk(uint64_t budget) : FileSystemWrapper(posix_file_system()), budget_(budget) {}
  Result<int64_t> free_space(const std::string&) override { return static_cast<int64_t>(budget_); }
  bool hit() const { return budget_ == 0; }

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    return std::make_unique<Wrapped>(std::move(f), budget_);
  }

 private:
  class Wrapped final : public FileWrapper {
   public:
    Wrapped(std::unique_ptr<File> f, uint64_t& budget)
        : FileWrapper(std::move(f)), budget_(budget) {}
    Status write_at(uint64_t off, const void* buf, size_t n) override {
      auto size = base().size();
      if (!size) return size.status();
      uint64_t growth = off + n > *size ? off + n - *size : 0;
      if (growth > budget_) {
        budget_ = 0;
        return Status(Err::NoSpace, "write " + path() + ": No space left on device", 28);
      }
      budget_ -= growth;
      return base().write_at(off, buf, n);
    }

   private:
    uint64_t& budget_;
  };
  uint64_t budget_;
};

class FaultTest : public XbaseTest {
 protected:
  static constexpr uint32_t kBefore = 30;
  std::string pristine_dbf, pristine_ntx;

  void SetUp() override {
    make_codes("ICD9.DBF", {});
    for (uint32_t i = 1; i <= kBefore; ++i) {
      ASSERT_OK(db.append_blank());
      ASSERT_OK(db.replace("CODE", Value(std::to_string(100 + (i * 17) % kBefore))));
      ASSERT_OK(db.replace("R_NO", Value("1")));
      ASSERT_OK(db.replace("DESC", Value("description " + std::to_string(i))));
    }
    db.set_index_page_items_for_test(4);  // splits on every few inserts
    ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
    db.close_all();
    pristine_dbf = testkit::read_file(path("ICD9.DBF"));
    pristine_ntx = testkit::read_file(path("ICD9.NTX"));
  }
  void restore() {
    testkit::write_file(path("ICD9.DBF"), pristine_dbf);
    testkit::write_file(path("ICD9.NTX"), pristine_ntx);
  }
  // Runs `work` over a faulty file system failing the n-th operation of
  // `mask` for n = 1, 2, ... until a run sees no failure; `check` judges the
  // files after each failed run.
  template <class Work, class Check>
  void sweep(unsigned mask, bool persistent, Work work, Check check) {
    for (uint64_t n = 1; n < 10000; ++n) {
      restore();
      FaultyFileSystem faulty(posix_file_system());
      bool fired = false;
      {
        Engine e(faulty, system_clock());
        faulty.fail_at(n, mask, persistent);
        work(e);
        fired = faulty.fired();
        faulty.disarm();
      }
      if (!fired) return;
      SCOPED_TRACE("failure at operation " + std::to_string(n));
      check();
      if (HasFatalFailure()) return;
    }
    FAIL() << "the sweep never ended";
  }
  // Opens the table with a fresh engine and checks the first records.
  // With `index_whole` the index must also still agree with the table (a
  // single failed operation is always rolled back); otherwise it may report
  // that it is damaged, but not crash or lie.
  void expect_earlier_records_intact(uint32_t min_count, bool index_whole = false) {
    Engine e(posix_file_system(), system_clock());
    ASSERT_OK(e.use(path("ICD9.DBF")));
    EXPECT_GE(e.lastrec(), min_count);
    std::string now = testkit::read_file(path("ICD9.DBF"));
    const size_t records_start = 129, len = 75;
    ASSERT_GE(now.size(), records_start + kBefore * len);
    EXPECT_EQ(now.substr(records_start, kBefore * len),
              pristine_dbf.substr(records_start, kBefore * len));
    for (uint32_t r = kBefore + 1; r <= e.lastrec(); ++r) {
      ASSERT_OK(e.go_to(r));
      std::string c = e.field("CODE")->str();
      EXPECT_TRUE(c == "      " || c.substr(0, 3) == "NEW")
          << "record " << r << " holds '" << c << "'";
    }
    // The index either still agrees with the table or says it is damaged.
    Status st = e.use(path("ICD9.DBF"), {path("ICD9.NTX")});
    if (index_whole) {
      EXPECT_TRUE(st.is_ok()) << st.message();
    }
    if (!st) {
      EXPECT_NE(st.message().find("index file corrupted"), std::string::npos) << st.message();
    }
  }
};

TEST_F(FaultTest, FailedWritesAndSyncsDuringAppends) {
  for (unsigned mask :
       {FaultyFileSystem::kWrites, FaultyFileSystem::kSyncs, FaultyFileSystem::kReads}) {
    for (bool persistent : {false, true}) {
      SCOPED_TRACE("mask " + std::to_string(mask) + (persistent ? " persistent" : " once"));
      sweep(
          mask, persistent,
          [&](Engine& e) {
            if (!e.use(path("ICD9.DBF"), {path("ICD9.NTX")})) return;
            for (int i = 0; i < 3; ++i) {
              // Under the injected fault any step may fail: the check is of
              // the files.
              if (!e.append_blank()) continue;
              (void)e.replace("CODE", Value("NEW" + std::to_string(i)));
              if (mask == FaultyFileSystem::kSyncs) (void)e.commit();
            }
          },
          [&] { expect_earlier_records_intact(kBefore, !persistent); });
    }
  }
}

// Writes that reach the disk: the n-th (1-based) is reported failed all
// the same, as a write whose error comes after its data was taken.
class FailsAfterWriting final : public FileSystemWrapper {
 public:
  explicit FailsAfterWriting(uint64_t n) : FileSystemWrapper(posix_file_system()), left_(n) {}
  bool fired() const { return left_ == 0; }
  // Counts from now: the n-th write from here fails.
  void fail_at(uint64_t n) { left_ = n; }

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    struct Wrapped final : FileWrapper {
      uint64_t& left;
      Wrapped(std::unique_ptr<File> f, uint64_t& l) : FileWrapper(std::move(f)), left(l) {}
      Status write_at(uint64_t off, const void* buf, size_t n) override {
        Status st = base().write_at(off, buf, n);
        if (st && left > 0 && --left == 0)
          return Status(Err::Io, "write " + path() + ": I/O error");
        return st;
      }
    };
    return std::make_unique<Wrapped>(std::move(f), left_);
  }

 private:
  uint64_t left_;
};

// A change of a record's key whose write fails, before or after its bytes
// reached the disk, and at whichever write (the record, or the header's date
// after it on the first change of a day), leaves every key of the index its
// record's own, or the index marked to be built again at the next open.
TEST_F(FaultTest, AFailedRewriteNeverLeavesAKeyThatIsNotItsRecords) {
  const auto keys_match_records = [&] {
    Engine e(posix_file_system(), system_clock());
    Status st = e.use(path("ICD9.DBF"), {path("ICD9.NTX")});
    if (!st) {
      EXPECT_NE(st.message().find("index file corrupted"), std::string::npos) << st.message();
      return;
    }
    for (uint32_t r = 1; r <= e.lastrec(); ++r) {
      ASSERT_OK(e.go_to(r));
      const std::string key = e.field("CODE")->str() + e.field("R_NO")->str();
      auto found = e.seek(Value(key));
      ASSERT_OK(found.status());
      EXPECT_TRUE(*found && e.recno() == r) << "record " << r << " under '" << key << "'";
    }
  };
  for (const bool reached : {false, true}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(reached ? "reached the disk" : "refused") + ", write " +
                   std::to_string(n));
      restore();
      FaultyFileSystem refused(posix_file_system());
      FailsAfterWriting after(UINT64_MAX);
      FileSystem& fs = reached ? static_cast<FileSystem&>(after) : refused;
      // Another day than the one the table was last written on.
      VirtualClock clock(CivilTime{2001, 2, 3, 9, 0, 0});
      bool fired = false;
      {
        Engine e(fs, clock);
        ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
        ASSERT_OK(e.go_to(5));
        refused.fail_at(n, FaultyFileSystem::kWrites);
        after.fail_at(n);
        (void)e.replace("CODE", Value("NEW"));
        fired = reached ? after.fired() : refused.fired();
      }
      if (!fired) break;
      keys_match_records();
      if (HasFatalFailure()) return;
    }
  }
}

// Whichever write of an append fails after reaching the disk, the count the
// header keeps never runs past the records the file holds.
TEST_F(FaultTest, AFailedWriteThatReachedTheDiskLeavesNoCountPastTheRecords) {
  for (uint64_t n = 1;; ++n) {
    restore();
    FailsAfterWriting fs(n);
    {
      Engine e(fs, system_clock());
      ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
      if (e.append_blank()) (void)e.replace("CODE", Value("NEW"));
    }
    if (!fs.fired()) break;
    SCOPED_TRACE("failure at write " + std::to_string(n));
    expect_earlier_records_intact(kBefore);
    if (HasFatalFailure()) return;
  }
}

TEST_F(FaultTest, FullDiskMidAppendKeepsTableAndIndexesInStep) {
  {  // a second index, so an append touches two index files
    Engine e(posix_file_system(), system_clock());
    ASSERT_OK(e.use(path("ICD9.DBF")));
    e.set_index_page_items_for_test(4);
    ASSERT_OK(e.index_on("DESC", path("DESC.NTX")));
  }
  const std::string pristine_desc = testkit::read_file(path("DESC.NTX"));
  for (uint64_t budget = 0;; budget += 150) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    restore();
    testkit::write_file(path("DESC.NTX"), pristine_desc);
    FullDisk disk(budget);
    {
      Engine e(disk, system_clock());
      ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX"), path("DESC.NTX")}));
      for (int i = 0; i < 5; ++i) {
        // Once the disk is full any step may fail: the check is of the files.
        if (!e.append_blank()) continue;
        (void)e.replace("CODE", Value("NEW" + std::to_string(i)));
        (void)e.replace("DESC", Value("new line " + std::to_string(i)));
      }
    }
    Engine e(posix_file_system(), system_clock());
    ASSERT_OK(
        e.use(path("ICD9.DBF"), {path("ICD9.NTX"), path("DESC.NTX")}));  // both verified on open
    EXPECT_TRUE(e.verify_index(1).ok() && e.verify_index(2).ok());
    e.close_all();
    expect_earlier_records_intact(kBefore);
    if (HasFatalFailure() || !disk.hit()) break;  // the whole run fitted
    ASSERT_LT(budget, 200000u);
  }
}

TEST_F(FaultTest, RefusedAppendKeepsTheCurrentRecordAndGivesBackItsLock) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "with the code index" : "without index");
    restore();
    FullDisk disk(0);
    Engine e(disk, system_clock());
    e.set_exclusive(false);
    ASSERT_OK(indexed ? e.use(path("ICD9.DBF"), {path("ICD9.NTX")}) : e.use(path("ICD9.DBF")));
    ASSERT_OK(e.go_to(7));
    auto was = e.field("CODE");
    ASSERT_OK(was.status());
    const std::string before = was->str();
    Status st = e.append_blank();
    EXPECT_EQ(st.code(), Err::NoSpace) << st.message();
    EXPECT_EQ(e.recno(), 7u);
    EXPECT_FALSE(e.eof());
    auto now = e.field("CODE");
    ASSERT_OK(now.status());
    EXPECT_EQ(now->str(), before);
    // Another station appending the same record number finds it unlocked.
    Engine other(posix_file_system(), system_clock());
    other.set_exclusive(false);
    ASSERT_OK(other.use(path("ICD9.DBF")));
    EXPECT_OK(other.append_blank());
    EXPECT_EQ(other.recno(), kBefore + 1);
  }
}

TEST_F(FaultTest, FailedIndexBuildLeavesTheOldIndexAndNoPartialFile) {
  for (unsigned mask :
       {FaultyFileSystem::kWrites, FaultyFileSystem::kSyncs, FaultyFileSystem::kRenames,
        FaultyFileSystem::kOpens, FaultyFileSystem::kReads}) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    sweep(
        mask, false,
        [&](Engine& e) {
          if (!e.use(path("ICD9.DBF"))) return;
          e.set_index_page_items_for_test(3);
          (void)e.index_on("R_NO+CODE", path("ICD9.NTX"));  // may fail: the files are checked
        },
        [&] {
          EXPECT_EQ(testkit::read_file(path("ICD9.DBF")), pristine_dbf);
          std::string ntx = testkit::read_file(path("ICD9.NTX"));
          if (ntx != pristine_ntx) {  // the new index got into place: it must be complete
            Engine e(posix_file_system(), system_clock());
            ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
            EXPECT_EQ(e.index_key(1), "R_NO+CODE");
            EXPECT_TRUE(e.verify_index(1).ok());
          } else {
            Engine e(posix_file_system(), system_clock());
            ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
          }
          for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
            std::string name = f.path().filename();
            EXPECT_TRUE(name == "ICD9.DBF" || name == "ICD9.NTX" || name == "ICD9.NTV")
                << "left behind: " << name;
          }
        });
  }
}

// A batch of records goes in with one write (the records and the end byte)
// and one count update; a failure at any write, once or for good, leaves
// the whole batch or none of it, never a torn tail after the counted records.
TEST_F(FaultTest, ABatchedAppendIsWhollyThereOrWhollyAbsent) {
  std::vector<std::vector<std::pair<std::string, Value>>> rows;
  for (int i = 0; i < 20; ++i)
    rows.push_back({{"CODE", Value("NEW" + std::to_string(i))}, {"R_NO", Value("1")}});
  {
    FaultyFileSystem counting(posix_file_system());
    Engine e(counting, system_clock());
    ASSERT_OK(e.use(path("ICD9.DBF")));
    counting.count_only(FaultyFileSystem::kWrites);
    ASSERT_OK(e.append_records(rows));
    EXPECT_EQ(counting.operations(), 2u);
    EXPECT_EQ(e.lastrec(), kBefore + 20);
    EXPECT_EQ(e.recno(), kBefore + 20);
  }
  const size_t header = 129, len = 75;
  for (const bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "once");
    sweep(
        FaultyFileSystem::kWrites, persistent,
        [&](Engine& e) {
          if (!e.use(path("ICD9.DBF"), {path("ICD9.NTX")})) return;
          (void)e.append_records(rows);  // may fail: the files are checked
        },
        [&] {
          {
            Engine e(posix_file_system(), system_clock());
            ASSERT_OK(e.use(path("ICD9.DBF")));
            EXPECT_TRUE(e.lastrec() == kBefore || e.lastrec() == kBefore + 20) << e.lastrec();
            EXPECT_EQ(std::filesystem::file_size(path("ICD9.DBF")), header + e.lastrec() * len + 1);
          }
          expect_earlier_records_intact(kBefore);
        });
  }
}

// A run of one field's values read in one piece, with the deletion marks,
// cut at the end of the table.
TEST_F(FaultTest, AFieldRunReadsRecordsInOnePiece) {
  ASSERT_OK(db.use(path("ICD9.DBF")));
  ASSERT_OK(db.go_to(3));
  ASSERT_OK(db.delete_record());
  struct Case {
    uint32_t from, max;
    size_t n;
  };
  for (const Case& c :
       std::vector<Case>{{1, 5, 5}, {28, 10, 3}, {30, 1, 1}, {31, 4, 0}, {0, 4, 0}}) {
    SCOPED_TRACE(std::to_string(c.from) + "+" + std::to_string(c.max));
    auto run = db.read_field_run("CODE", c.from, c.max);
    ASSERT_OK(run.status());
    ASSERT_EQ(run->values.size(), c.n);
    ASSERT_EQ(run->deleted.size(), c.n);
    for (size_t k = 0; k < c.n; ++k) {
      ASSERT_OK(db.go_to(c.from + static_cast<uint32_t>(k)));
      EXPECT_EQ(run->values[k].str(), db.field("CODE")->str());
      EXPECT_EQ(run->deleted[k], c.from + k == 3);
    }
  }
  EXPECT_FALSE(db.read_field_run("NOSUCH", 1, 1));
}

TEST_F(FaultTest, FailedCopyLeavesNoTargetAndFailedLoadKeepsWholeRecords) {
  sweep(
      FaultyFileSystem::kWrites | FaultyFileSystem::kSyncs | FaultyFileSystem::kRenames, false,
      [&](Engine& e) {
        if (!e.use(path("ICD9.DBF"), {path("ICD9.NTX")})) return;
        (void)e.copy_to(path("TEMPPACK.DBF"));  // may fail: the files are checked
      },
      [&] {
        if (std::filesystem::exists(path("TEMPPACK.DBF"))) {  // only a complete copy
          Engine e(posix_file_system(), system_clock());
          ASSERT_OK(e.use(path("TEMPPACK.DBF")));
          EXPECT_EQ(e.lastrec(), kBefore);
          std::filesystem::remove(path("TEMPPACK.DBF"));
        }
        EXPECT_EQ(files_left(), 2);
      });
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "NEW" + std::to_string(i) + "\r\n";
  testkit::write_file(path("LINES.ASC"), text);
  sweep(
      FaultyFileSystem::kWrites, true,
      [&](Engine& e) {
        if (!e.use(path("ICD9.DBF"))) return;
        (void)e.append_from_text(path("LINES.ASC"));  // may fail: the files are checked
      },
      [&] {
        Engine e(posix_file_system(), system_clock());
        ASSERT_OK(e.use(path("ICD9.DBF")));
        uint32_t n = e.lastrec();
        // Whole batches only, or every line: a last batch whose records
        // reached the disk but whose count did not is counted in by the
        // next open, as any whole records past a stale count are.
        EXPECT_TRUE((n - kBefore) % 1024 == 0 || n - kBefore == 3000)
            << "whole batches only: " << n;
        e.close_all();
        expect_earlier_records_intact(kBefore);
      });
}

// An append whose key cannot be written is taken back; when the disk then
// refuses the undo too, the failure says the append was not undone, and the
// table and index left out of step fail the next exclusive open's check.
TEST_F(FaultTest, AFailedUndoOfAnAppendIsReportedAndCaughtByTheNextOpen) {
  restore();
  {
    FaultyFileSystem faulty(posix_file_system());
    Engine e(faulty, system_clock());
    ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
    // The record and the header count are written first; every write from
    // the index's on fails.
    faulty.fail_at(3, FaultyFileSystem::kWrites, true);
    Status st = e.append_blank();
    ASSERT_FALSE(st.is_ok());
    EXPECT_EQ(st.message().find("write error " + path("ICD9.NTX")), 0u) << st.message();
    EXPECT_NE(st.message().find("; not undone: write error " + path("ICD9.DBF")), std::string::npos)
        << st.message();
  }
  Engine e(posix_file_system(), system_clock());
  ASSERT_OK(e.use(path("ICD9.DBF")));
  EXPECT_EQ(e.lastrec(), kBefore + 1);  // the count written before the key
  Status st = e.use(path("ICD9.DBF"), {path("ICD9.NTX")});
  EXPECT_NE(st.message().find("index file corrupted"), std::string::npos) << st.message();
}

// A full check of an index against its shared table's count reports a count
// it cannot read instead of checking against the count read last.
TEST_F(FaultTest, AnIndexCheckReportsACountItCannotRead) {
  FaultyFileSystem faulty(posix_file_system());
  Engine e(faulty, system_clock());
  e.set_exclusive(false);
  ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  faulty.fail_at(1, FaultyFileSystem::kReads);  // the header's count, read first
  IndexCheck check = e.verify_index(1, true);
  EXPECT_FALSE(check.ok());
  EXPECT_EQ(check.status.message().find("read " + path("ICD9.DBF")), 0u) << check.status.message();
  EXPECT_TRUE(faulty.fired());
  EXPECT_TRUE(e.verify_index(1, true).ok());  // once the disk reads again
}

}  // namespace
}  // namespace kx::xbase::test
