// Indexes through the engine: builds, seeks (exact, soft, prefix), the
// evaluation contract of a build, keys following appends and replaces, and
// indexes of other key types.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "platform/fs/faulty_file_system.h"
#include "platform/xbase/lock_regions.h"
#include "platform/xbase/verified_index.h"
#include "testkit/counting_file_system.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

class IndexTest : public XbaseTest {
 protected:
  void SetUp() override {
    make_codes("ICD9.DBF", {{"V01", "1"},
                            {"389", "1"},
                            {"389.9", "1"},
                            {"389.9", "2"},
                            {"390", "1"},
                            {"E800", "1"},
                            {"001", "1"},
                            {"389.0", "1"},
                            {"999.9", "1"}});
    ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
  }

  // Builds ICD9.NTX again and opens it once more after the file system's
  // clock has moved past both files, so that the open's check leaves its
  // stamp.
  void build_stamped_index() {
    db.close_all();
    ASSERT_OK(db.use(path("ICD9.DBF")));
    ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
    db.close_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Engine first(posix_file_system(), system_clock());
    ASSERT_OK(first.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  }
};

TEST_F(IndexTest, ExactSeekFindsFullKeysAndPrefixes) {
  struct Case {
    std::string key;
    bool found;
    std::string code;  // record landed on, "" = EOF
  } cases[] = {
      {"389.9 2", true, "389.9"}, {"389.9 ", true, "389.9"}, {"389", true, "389"},
      {"38", true, "389"},        {"E8", true, "E800"},      {"", true, "001"},
      {"389.5", false, ""},       {"W", false, ""},          {"389.9 3", false, ""},
  };
  for (const Case& c : cases) {
    auto f = db.seek(Value(c.key));
    ASSERT_TRUE(f) << f.status().message();
    EXPECT_EQ(*f, c.found) << c.key;
    EXPECT_EQ(db.found(), c.found) << c.key;
    EXPECT_EQ(db.eof(), c.code.empty()) << c.key;
    if (!c.code.empty()) {
      EXPECT_EQ(trimmed_code(), c.code) << c.key;
    }
    if (c.code.empty()) {
      EXPECT_EQ(db.recno(), db.lastrec() + 1);
    }
  }
  ASSERT_OK(db.seek(Value("389.9 ")).status());
  EXPECT_EQ(db.field("R_NO")->str(), "1");  // the first of equal prefixes
}

TEST_F(IndexTest, SoftSeekLandsOnTheNextHigherKeyOrEof) {
  db.set_softseek(true);
  struct Case {
    std::string key, code;
  } cases[] = {{"389.5", "389.9"}, {"389.99", "390"}, {"800", "999.9"},  {"A", "E800"},
               {"V02", ""},        {"000", "001"},    {"999.99", "E800"}};
  for (const Case& c : cases) {
    auto f = db.seek(Value(c.key));
    ASSERT_TRUE(f);
    EXPECT_FALSE(*f) << c.key;
    EXPECT_EQ(db.eof(), c.code.empty()) << c.key;
    if (!c.code.empty()) {
      EXPECT_EQ(trimmed_code(), c.code) << c.key;
    }
  }
  ASSERT_OK(db.seek(Value("V01")).status());
  EXPECT_TRUE(db.found());
  ASSERT_OK(db.skip(1));
  EXPECT_TRUE(db.eof());
}

TEST_F(IndexTest, CodeOrderPutsNumericThenECodesThenVCodes) {
  std::vector<std::string> order;
  ASSERT_OK(db.go_top());
  while (!db.eof()) {
    order.push_back(trimmed_code() + "/" + db.field("R_NO")->str());
    ASSERT_OK(db.skip(1));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"001/1", "389/1", "389.0/1", "389.9/1", "389.9/2",
                                             "390/1", "999.9/1", "E800/1", "V01/1"}));
}

TEST_F(IndexTest, AppendsAndReplacesMoveTheKeys) {
  ASSERT_OK(db.append_blank());
  EXPECT_EQ(db.recno(), 10u);
  EXPECT_TRUE(db.verify_index(1).ok());
  ASSERT_OK(db.go_top());
  EXPECT_EQ(db.recno(), 10u);  // a blank key sorts first
  ASSERT_OK(db.replace("CODE", Value("390.1")));
  ASSERT_OK(db.replace("R_NO", Value("1")));
  ASSERT_OK(db.skip(1));  // the pointer follows the record to its new place
  EXPECT_EQ(trimmed_code(), "999.9");
  ASSERT_OK(db.seek(Value("390.1")).status());
  EXPECT_TRUE(db.found());
  EXPECT_EQ(db.recno(), 10u);
  ASSERT_OK(db.seek(Value("389.9 2")).status());
  ASSERT_OK(db.replace("CODE", Value("001")));  // a duplicate key, after record 7
  EXPECT_TRUE(db.verify_index(1).ok());
  ASSERT_OK(db.go_top());
  EXPECT_EQ(db.recno(), 7u);
  ASSERT_OK(db.skip(1));
  EXPECT_EQ(db.recno(), 4u);
  ASSERT_OK(db.replace("DESC", Value("text only")));  // key unchanged
  EXPECT_TRUE(db.verify_index(1).ok());
  // Reopened, the index still agrees with the table.
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  EXPECT_EQ(db.verify_index(1).keys, 10u);
  EXPECT_EQ(trimmed_code(), "001");
}

TEST_F(IndexTest, BuildEvaluatesOnceBeforeTheRecordsThenInRecordOrder) {
  ASSERT_OK(db.go_to(3));
  ASSERT_OK(db.delete_record());
  db.set_deleted(true);
  std::vector<std::pair<uint32_t, bool>> calls;  // recno and eof at each call
  db.register_function("bar_ntx", [&](Engine& e, const std::vector<Value>& args) {
    EXPECT_TRUE(args.empty());
    calls.emplace_back(e.recno(), e.eof());
    return Value("");
  });
  db.close_indexes();
  ASSERT_OK(db.index_on("CODE+R_NO+bar_ntx()", path("ICD9.NTX")));
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[0], std::make_pair(10u, true));  // the phantom, before any record
  for (uint32_t r = 1; r <= 9; ++r) EXPECT_EQ(calls[r], std::make_pair(r, false));  // record 3 too
  EXPECT_EQ(db.index_key(1), "CODE+R_NO+bar_ntx()");
  std::string bytes = testkit::read_file(path("ICD9.NTX"));
  EXPECT_EQ(bytes.substr(22, 20), std::string("CODE+R_NO+bar_ntx()\0", 20));
  EXPECT_EQ(bytes[14], 7);  // the term adds nothing to the key
  EXPECT_TRUE(db.verify_index(1).ok());
}

TEST_F(IndexTest, EmptyTableBuildCallsTheTermOnceOnRecordOne) {
  make_codes("EMPTY.DBF", {});
  std::vector<uint32_t> calls;
  db.register_function("BAR_NTX", [&](Engine& e, const std::vector<Value>&) {
    calls.push_back(e.recno());
    EXPECT_EQ(e.lastrec(), 0u);
    return Value("");
  });
  ASSERT_OK(db.index_on("CODE+R_NO+BAR_NTX()", path("EMPTY.NTX")));
  EXPECT_EQ(calls, std::vector<uint32_t>{1});
  EXPECT_EQ(testkit::read_file(path("EMPTY.NTX")).size(), 2048u);
}

TEST_F(IndexTest, BadKeyExpressionsAreClearErrors) {
  struct Case {
    std::string expr, message;
  } cases[] = {{"CODE+", "expression error"},
               {"NOSUCH", "undefined identifier NOSUCH"},
               {"CODE+NOFUNC()", "undefined identifier NOFUNC()"},
               {"CODE+1", "type mismatch"},
               {"\"\"", "zero length index key"},
               {"UPPER(1)", "type mismatch"},
               {"CODE*2", "expression error"}};
  for (const Case& c : cases) {
    Status st = db.index_on(c.expr, path("BAD.NTX"));
    EXPECT_FALSE(st) << c.expr;
    EXPECT_NE(st.message().find(c.message), std::string::npos) << c.expr << ": " << st.message();
  }
  EXPECT_FALSE(posix_file_system().exists(path("BAD.NTX")));
}

TEST_F(IndexTest, TwoIndexesOfThePracticeTableFollowEveryChange) {
  ASSERT_OK(db.create_table(path("CHGTABLE.DBF"), {{"CHG_TABLE", 'C', 2, 0, 0},
                                                   {"CHG_CODE", 'C', 8, 0, 0},
                                                   {"CHG_DESC", 'C', 40, 0, 0},
                                                   {"LUPDATE", 'D', 8, 0, 0}}));
  ASSERT_OK(db.select(9).status());
  ASSERT_OK(db.use(path("CHGTABLE.DBF")));
  ASSERT_OK(db.index_on("CHG_TABLE+UPPER(CHG_DESC)", path("CHGTABL2.NTX")));
  ASSERT_OK(db.index_on("CHG_TABLE+CHG_CODE", path("CHGTABLE.NTX")));
  ASSERT_OK(db.use(path("CHGTABLE.DBF"), {path("CHGTABLE.NTX"), path("CHGTABL2.NTX")}));
  const char* rows[][3] = {{"99", "", "ICD-9-CM DIAGNOSTIC CODES"},
                           {"99", "250.00", "diabetes"},
                           {"01", "99213", "Office visit"},
                           {"99", "001.0", "Cholera"}};
  for (auto& r : rows) {
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("CHG_TABLE", Value(r[0])));
    ASSERT_OK(db.replace("CHG_CODE", Value(r[1])));
    ASSERT_OK(db.replace("CHG_DESC", Value(r[2])));
    ASSERT_OK(db.replace("LUPDATE", Value(Date::from_ymd(2026, 1, 2))));
  }
  ASSERT_OK(db.seek(Value("99" + std::string(8, ' '))).status());
  EXPECT_TRUE(db.found());
  EXPECT_EQ(db.recno(), 1u);
  ASSERT_OK(db.seek(Value("99001.0")).status());
  EXPECT_EQ(db.recno(), 4u);
  ASSERT_OK(db.set_order(2));
  ASSERT_OK(db.seek(Value("99DIAB")).status());
  EXPECT_TRUE(db.found());
  EXPECT_EQ(db.recno(), 2u);
  EXPECT_TRUE(db.verify_index(1).ok());
  EXPECT_TRUE(db.verify_index(2).ok());
  EXPECT_EQ(db.index_key(2), "CHG_TABLE+UPPER(CHG_DESC)");
}

TEST_F(IndexTest, NumericAndDateKeysSortByValue) {
  ASSERT_OK(db.create_table(path("N.DBF"), {{"AMOUNT", 'N', 8, 2, 0}, {"WHEN", 'D', 8, 0, 0}}));
  ASSERT_OK(db.use(path("N.DBF")));
  std::vector<double> amounts = {12.5, -3.25, 0, 1000, -1000, 7.01, -0.5};
  for (size_t i = 0; i < amounts.size(); ++i) {
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("AMOUNT", Value(amounts[i])));
    ASSERT_OK(db.replace("WHEN", Value(Date::from_ymd(2000 + static_cast<int>(i * 7 % 5), 3, 1))));
  }
  ASSERT_OK(db.index_on("AMOUNT", path("N.NTX")));
  std::vector<double> seen;
  ASSERT_OK(db.go_top());
  while (!db.eof()) {
    seen.push_back(db.field("AMOUNT")->num());
    ASSERT_OK(db.skip(1));
  }
  std::sort(amounts.begin(), amounts.end());
  EXPECT_EQ(seen, amounts);
  ASSERT_OK(db.seek(Value(-3.25)).status());
  EXPECT_TRUE(db.found());
  ASSERT_OK(db.index_on("WHEN", path("D.NTX")));
  Date prev;
  ASSERT_OK(db.go_top());
  while (!db.eof()) {
    Date d = db.field("WHEN")->date();
    EXPECT_LE(prev, d);
    prev = d;
    ASSERT_OK(db.skip(1));
  }
  ASSERT_OK(db.seek(Value(Date::from_ymd(2003, 3, 1))).status());
  EXPECT_TRUE(db.found());
}

TEST_F(IndexTest, SmallPagesThroughTheEngineStayValidUnderRandomChanges) {
  db.set_index_page_items_for_test(3);
  ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
  std::mt19937 rng(77);
  std::multimap<std::string, uint32_t> model;
  for (uint32_t r = 1; r <= db.lastrec(); ++r) {
    ASSERT_OK(db.go_to(r));
    model.emplace(db.field("CODE")->str() + db.field("R_NO")->str(), r);
  }
  for (int i = 0; i < 300; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%03u", static_cast<unsigned>(rng() % 60));
    if (rng() % 3 == 0 && db.lastrec() > 0) {
      uint32_t r = 1 + static_cast<uint32_t>(rng() % db.lastrec());
      ASSERT_OK(db.go_to(r));
      std::string old = db.field("CODE")->str() + db.field("R_NO")->str();
      for (auto it = model.lower_bound(old); it != model.end(); ++it)
        if (it->second == r) {
          model.erase(it);
          break;
        }
      ASSERT_OK(db.replace("CODE", Value(code)));
      model.emplace(db.field("CODE")->str() + db.field("R_NO")->str(), r);
    } else {
      ASSERT_OK(db.append_blank());
      ASSERT_OK(db.replace("CODE", Value(code)));
      ASSERT_OK(db.replace("R_NO", Value("1")));
      model.emplace(db.field("CODE")->str() + "1", db.recno());
    }
  }
  IndexCheck c = db.verify_index(1);
  ASSERT_TRUE(c.ok()) << c.status.message();
  EXPECT_GE(c.depth, 4);
  std::vector<uint32_t> expect;
  std::vector<std::pair<std::string, uint32_t>> sorted(model.begin(), model.end());
  std::sort(sorted.begin(), sorted.end());
  for (auto& [k, r] : sorted) expect.push_back(r);
  EXPECT_EQ(walk(), expect);
}

// An exclusive open checks the whole tree; reopened unchanged right after
// (a check before an open) it is not walked a second time, but a third
// open, or one after any change to the index, walks it again.
// The check of an exclusive open is taken once for the unchanged files: the
// engine's own reopen right after it, and any later run, find the stamp the
// check left beside the index (ICD9.NTV) and skip the walk; any change to
// either file, or no stamp, means the full walk again.
TEST_F(IndexTest, AnUnchangedReopenSkipsTheWalkWhileTheStampMatches) {
  for (int i = 0; i < 200; ++i)
    ASSERT_OK(db.append_record({{"CODE", Value("X" + std::to_string(i))}}));
  db.set_index_page_items_for_test(4);
  ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));  // many small pages
  db.close_all();
  // A stamp is kept only once the file system's clock has moved past the
  // files' last change.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  FaultyFileSystem counting(posix_file_system());
  auto reads_of_an_open = [&] {
    Engine e{counting, system_clock()};  // a new run each time
    counting.count_only(FaultyFileSystem::kReads);
    Status st = e.use(path("ICD9.DBF"), {path("ICD9.NTX")});
    const uint64_t n = counting.operations();
    EXPECT_OK(st);
    return n;
  };
  std::filesystem::remove(path("ICD9.NTV"));  // the build's own check left one
  const uint64_t walked = reads_of_an_open();
  ASSERT_TRUE(std::filesystem::exists(path("ICD9.NTV")));
  EXPECT_LT(reads_of_an_open() * 4, walked);
  EXPECT_LT(reads_of_an_open() * 4, walked);
  std::filesystem::remove(path("ICD9.NTV"));
  EXPECT_EQ(reads_of_an_open(), walked);
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));  // another engine changes it
  ASSERT_OK(db.append_record({{"CODE", Value("002")}, {"R_NO", Value("1")}}));
  db.close_all();
  const uint64_t after_change = reads_of_an_open();
  EXPECT_GE(after_change, walked);
  // Within one engine, the reopen after its own check takes that check once.
  Engine e{counting, system_clock()};
  std::filesystem::remove(path("ICD9.NTV"));
  ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  e.close();
  std::filesystem::remove(path("ICD9.NTV"));
  counting.count_only(FaultyFileSystem::kReads);
  ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  EXPECT_LT(counting.operations() * 4, walked);
  EXPECT_EQ(e.lastrec(), 210u);
  EXPECT_TRUE(e.verify_index(1).ok());
}

// An append whose undo could not take its key out again (the removal refused
// by another station) leaves an entry for a record the table no longer has;
// the next append of that record number with the same key takes the entry
// as its own instead of ending with "index already holds record".
TEST_F(IndexTest, AnAppendTakesOverTheEntryAFailedUndoLeftForItsRecord) {
  db.close_all();
  {
    auto ntx = NtxFile::open(posix_file_system(), system_clock(), path("ICD9.NTX"), false, true);
    ASSERT_TRUE(ntx) << ntx.status().message();
    ASSERT_OK((*ntx)->insert({"777   1", 10}));
  }
  Engine station{posix_file_system(), system_clock()};
  station.set_exclusive(false);
  ASSERT_OK(station.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  ASSERT_OK(station.append_record({{"CODE", Value("777")}, {"R_NO", Value("1")}}));
  EXPECT_EQ(station.recno(), 10u);
  const IndexCheck c = station.verify_index(1);
  EXPECT_TRUE(c.ok()) << c.status.message();
  EXPECT_EQ(c.keys, 10u);
}

// The look at the stamp before an open takes both files' stamps without
// opening either: what it needs of the index's header is in the stamp.
TEST_F(IndexTest, TheLookAtTheStampOpensOnlyTheStamp) {
  ASSERT_NO_FATAL_FAILURE(build_stamped_index());
  FaultyFileSystem counting(posix_file_system());
  counting.count_only(FaultyFileSystem::kOpens);
  std::optional<std::string> key;
  EXPECT_TRUE(stamp_current(counting, path("ICD9.DBF"), path("ICD9.NTX"), &key));
  EXPECT_EQ(counting.operations(), 1u);
  EXPECT_EQ(key, "CODE+R_NO");
}

// The stamp file is read in one read of the size its open found: no read
// past its end, no other look at its size.
TEST_F(IndexTest, TheStampFileIsReadAsFarAsItsOpenFoundIt) {
  ASSERT_NO_FATAL_FAILURE(build_stamped_index());
  testkit::CountingFileSystem fs(posix_file_system(), ".NTV");
  EXPECT_TRUE(stamp_current(fs, path("ICD9.DBF"), path("ICD9.NTX")));
  EXPECT_EQ(fs.reads(), 1);
  EXPECT_EQ(fs.bytes_asked(), std::filesystem::file_size(path("ICD9.NTV")));
  EXPECT_EQ(fs.looks(), 0);
}

// An open held exclusively looks at each file's size once, and takes its
// stamp from that look; a shared open asks again for the stamps.
TEST_F(IndexTest, AnExclusiveOpenTakesTheStampsFromItsLooksAtTheSizes) {
  ASSERT_NO_FATAL_FAILURE(build_stamped_index());
  struct Case {
    bool exclusive;
    int ntx_looks, dbf_looks;  // shared: the index is looked at again at the first move
  };
  for (const Case& c : {Case{true, 1, 1}, Case{false, 3, 2}}) {
    SCOPED_TRACE(c.exclusive ? "exclusive" : "shared");
    testkit::CountingFileSystem ntx(posix_file_system(), ".NTX");
    testkit::CountingFileSystem dbf(ntx, ".DBF");
    Engine e(dbf, system_clock());
    e.set_exclusive(c.exclusive);
    ASSERT_OK(e.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
    EXPECT_EQ(ntx.looks(), c.ntx_looks);
    EXPECT_EQ(dbf.looks(), c.dbf_looks);
  }
}

// The index update byte as another station changing two indexes holds it:
// CODE.NTX's always, and R_NO.NTX's for the next `held` tries from the
// moment CODE.NTX is first refused, as when that station reaches it next.
class UpdatesHeldElsewhere final : public FileSystemWrapper {
 public:
  UpdatesHeldElsewhere(FileSystem& base, int held) : FileSystemWrapper(base), held_(held) {}

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    return std::make_unique<Gate>(std::move(f), *this);
  }

 private:
  class Gate final : public FileWrapper {
   public:
    Gate(std::unique_ptr<File> f, UpdatesHeldElsewhere& fs) : FileWrapper(std::move(f)), fs_(fs) {}
    Status lock(uint64_t off, uint64_t len, LockKind kind) override {
      if (off == kIndexUpdateByte && kind == LockKind::Exclusive) {
        const bool code = path().ends_with("CODE.NTX");
        if (code) fs_.armed_ = true;
        if (code || (path().ends_with("R_NO.NTX") && fs_.armed_ && fs_.held_-- > 0))
          return Status(Err::Busy, "held by another station");
      }
      return base().lock(off, len, kind);
    }

   private:
    UpdatesHeldElsewhere& fs_;
  };
  int held_;
  bool armed_ = false;
};

// An append refused its second key takes its first key out again even while
// the other station holds that index for longer than one ask waits: a key left
// behind would point at whatever record next takes its number.
TEST_F(IndexTest, AnAppendRefusedAKeyTakesItsOtherKeysOutOnceTheIndexFrees) {
  ASSERT_OK(db.index_on("R_NO", path("R_NO.NTX")));
  ASSERT_OK(db.index_on("CODE", path("CODE.NTX")));
  db.close_all();
  const uint32_t before = 9;
  for (int held : {0, 80, 400}) {
    SCOPED_TRACE("held for " + std::to_string(held) + " tries");
    UpdatesHeldElsewhere other(posix_file_system(), held);
    VirtualClock clock;
    Engine station{other, clock};
    station.set_exclusive(false);
    ASSERT_OK(station.use(path("ICD9.DBF"), {path("R_NO.NTX"), path("CODE.NTX")}));
    Status st = station.append_record({{"CODE", Value("777")}, {"R_NO", Value("5")}});
    EXPECT_EQ(st.code(), Err::Busy) << st.message();
    EXPECT_EQ(st.message().find("not undone"), std::string::npos) << st.message();
    EXPECT_EQ(station.lastrec(), before);
    station.close_all();
    Engine check{posix_file_system(), system_clock()};
    ASSERT_OK(check.use(path("ICD9.DBF"), {path("R_NO.NTX")}));
    const IndexCheck c = check.verify_index(1);
    EXPECT_TRUE(c.ok()) << c.status.message();
    EXPECT_EQ(c.keys, before);
  }
}

// Whatever happened to the files after the stamp was written, the next open
// (and the stamp read without one) finds it out: a page damaged in place, a record added by a
// program that does not keep the index, a stamp file overwritten with anything.
TEST_F(IndexTest, AStampNeverHidesAChangeMadeAfterIt) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"page damaged in place",
       [this] {
         std::fstream f(path("ICD9.NTX"), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(1024 + 2);
         f.write("\x7F\x7F", 2);  // the first page's first offsets
       },
       false},
      {"record appended without the index",
       [this] {
         Engine other(posix_file_system(), system_clock());
         ASSERT_OK(other.use(path("ICD9.DBF")));
         ASSERT_OK(other.append_record({{"CODE", Value("777")}, {"R_NO", Value("1")}}));
       },
       false},
      {"stamp overwritten",
       [this] {
         std::ofstream(path("ICD9.NTV"), std::ios::binary) << "KX index check 1\nntx 0 0 0\n";
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(build_stamped_index());
    ASSERT_TRUE(std::filesystem::exists(path("ICD9.NTV")));
    // The stamp read without an open agrees with the open's own.
    EXPECT_TRUE(stamp_current(posix_file_system(), path("ICD9.DBF"), path("ICD9.NTX")));
    c.change();
    EXPECT_FALSE(stamp_current(posix_file_system(), path("ICD9.DBF"), path("ICD9.NTX")));
    Engine later(posix_file_system(), system_clock());
    const Status st = later.use(path("ICD9.DBF"), {path("ICD9.NTX")});
    EXPECT_EQ(static_cast<bool>(st), c.opens) << st.message();
    if (!c.opens) {
      EXPECT_EQ(st.code(), Err::Corrupt) << st.message();
    }
  }
}

}  // namespace
}  // namespace kx::xbase::test
