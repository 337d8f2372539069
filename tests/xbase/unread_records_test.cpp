// A move through an index on a table open exclusively takes a record this
// handle has seen without the deletion mark as visible without reading it,
// and reads its bytes when they are first asked for; the handle's own
// writes keep what it knows right, a read failing then is reported as the
// move's own read would have been, and a shared table reads at every move.
#include "platform/fs/faulty_file_system.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/read_cache.h"
#include "testkit/counting_file_system.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

class UnreadRecordsTest : public XbaseTest {
 protected:
  // More records than the table's read cache keeps, each CODE sorting
  // before the one of the record before it: a walk through the index reads
  // backwards (no read ahead), and record kRecords, first in the index, is
  // no longer kept once the walk is over.
  static constexpr uint32_t kRecords = ReadCache::kSlots + 8;
  static std::string code_of(uint32_t r) { return std::to_string(1000 - r); }

  void SetUp() override {
    std::vector<std::pair<std::string, std::string>> rows;
    for (uint32_t r = 1; r <= kRecords; ++r) rows.emplace_back(code_of(r), "1");
    make_codes("T.DBF", rows);
    ASSERT_OK(db.index_on("CODE", path("T.NTX")));
    db.close_all();
    pristine_dbf = testkit::read_file(path("T.DBF"));
    pristine_ntx = testkit::read_file(path("T.NTX"));
  }
  std::string pristine_dbf, pristine_ntx;
  void restore() {
    testkit::write_file(path("T.DBF"), pristine_dbf);
    testkit::write_file(path("T.NTX"), pristine_ntx);
  }
  // Opens T in `e` with SET DELETED ON and walks the whole index once.
  void open_and_walk(Engine& e) {
    e.set_deleted(true);
    ASSERT_OK(e.use(path("T.DBF"), {path("T.NTX")}));
    ASSERT_OK(e.go_top());
    uint32_t seen = 0;
    while (!e.eof() && seen <= kRecords) {
      ++seen;
      ASSERT_OK(e.skip(1));
    }
    ASSERT_EQ(seen, kRecords);
  }
  static std::string code_in(Engine& e) {
    auto v = e.field("CODE");
    if (!v) return "<" + v.status().message() + ">";
    std::string c = v->str();
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
  }
};

TEST_F(UnreadRecordsTest, AnExclusiveSeekReadsTheRecordOnlyWhenAFieldIsAsked) {
  struct Case {
    bool exclusive;
    int seek_reads, field_reads;
  };
  for (const Case& c : {Case{true, 0, 1}, Case{false, 1, 0}}) {
    SCOPED_TRACE(c.exclusive ? "exclusive" : "shared");
    testkit::CountingFileSystem fs(posix_file_system(), ".DBF");
    Engine e(fs, system_clock());
    e.set_exclusive(c.exclusive);
    open_and_walk(e);
    const std::string key = code_of(kRecords);
    int before = fs.reads();
    auto found = e.seek(Value(key));
    ASSERT_OK(found.status());
    EXPECT_TRUE(*found);
    EXPECT_FALSE(e.eof());
    EXPECT_FALSE(e.deleted());
    EXPECT_EQ(e.recno(), kRecords);
    EXPECT_EQ(fs.reads() - before, c.seek_reads);
    before = fs.reads();
    EXPECT_EQ(code_in(e), key);
    EXPECT_EQ(code_in(e), key);
    EXPECT_EQ(fs.reads() - before, c.field_reads);
  }
}

// Each change is made through the handle on the record first in the index,
// then the pointer goes elsewhere and a seek comes back to it.
TEST_F(UnreadRecordsTest, TheHandlesOwnChangesShowAtTheNextSeek) {
  const std::string key = code_of(kRecords);
  const std::string next = code_of(kRecords - 1);
  struct Case {
    const char* what;
    bool hide_deleted;
    bool found;
    uint32_t recno;  // where the seek of `key` lands
    bool deleted;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"delete", true, false, kRecords - 1, false, next},
      {"delete", false, true, kRecords, true, key},
      {"recall", true, true, kRecords, false, key},
      {"replace", true, false, kRecords - 1, false, next},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.hide_deleted ? ", deleted hidden" : ""));
    restore();
    Engine e(posix_file_system(), system_clock());
    open_and_walk(e);
    e.set_softseek(true);
    ASSERT_OK(e.seek(Value(key)).status());
    const std::string what = c.what;
    if (what == "delete" || what == "recall") {
      ASSERT_OK(e.delete_record());
    }
    if (what == "recall") {
      ASSERT_OK(e.go_bottom());
      ASSERT_OK(e.seek(Value(key)).status());
      ASSERT_FALSE(e.found());  // hidden while deleted
      ASSERT_OK(e.go_to(kRecords));
      ASSERT_OK(e.recall());
    }
    if (what == "replace") {
      ASSERT_OK(e.replace("CODE", Value(std::string("ZZZ"))));
    }
    e.set_deleted(c.hide_deleted);
    ASSERT_OK(e.go_bottom());
    auto found = e.seek(Value(key));
    ASSERT_OK(found.status());
    EXPECT_EQ(*found, c.found);
    EXPECT_EQ(e.recno(), c.recno);
    EXPECT_EQ(e.deleted(), c.deleted);
    EXPECT_EQ(code_in(e), c.code);
    if (what == "replace") {
      ASSERT_OK(e.go_top());
      ASSERT_OK(e.seek(Value(std::string("ZZZ"))).status());
      EXPECT_TRUE(e.found());
      EXPECT_EQ(e.recno(), kRecords);
      EXPECT_EQ(code_in(e), "ZZZ");
    }
  }
}

TEST_F(UnreadRecordsTest, AReadFailingAfterAnUnreadSeekIsReportedAsTheMovesOwnRead) {
  FaultyFileSystem faulty(posix_file_system());
  Engine e(faulty, system_clock());
  open_and_walk(e);
  auto found = e.seek(Value(code_of(kRecords)));
  ASSERT_OK(found.status());
  ASSERT_TRUE(*found);
  faulty.fail_at(1, FaultyFileSystem::kReads, true);
  auto field = e.field("CODE");
  ASSERT_FALSE(field);
  // The same read made by a move.
  Status moved = e.go_to(kRecords);
  ASSERT_FALSE(moved);
  EXPECT_EQ(field.status().code(), moved.code());
  EXPECT_EQ(field.status().message(), moved.message());
  EXPECT_NE(field.status().message().find(path("T.DBF")), std::string::npos)
      << field.status().message();
  // Read once the disk answers again.
  faulty.disarm();
  ASSERT_OK(e.seek(Value(code_of(kRecords))).status());
  EXPECT_EQ(code_in(e), code_of(kRecords));
}

// What the table itself knows after each read and write of this handle.
TEST_F(UnreadRecordsTest, TheTableKnowsTheRecordsItSawLive) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    restore();
    OpenOptions opt;
    opt.exclusive = exclusive;
    auto t = Table::open(posix_file_system(), system_clock(), path("T.DBF"), opt);
    ASSERT_TRUE(t) << t.status().message();
    Table& table = **t;
    std::string rec;
    EXPECT_FALSE(table.known_live(3));  // not seen yet
    ASSERT_OK(table.read_records(2, 3, rec));
    for (uint32_t r : {2u, 3u, 4u}) EXPECT_EQ(table.known_live(r), exclusive) << r;
    rec.resize(table.layout().record_len);
    rec[0] = '*';
    ASSERT_OK(table.write_record(3, rec));
    EXPECT_FALSE(table.known_live(3));
    rec[0] = ' ';
    ASSERT_OK(table.write_record(3, rec));
    EXPECT_EQ(table.known_live(3), exclusive);
    ASSERT_OK(table.read_record(kRecords, rec));
    ASSERT_OK(table.set_count(kRecords - 1));  // taken back: no record any more
    EXPECT_FALSE(table.known_live(kRecords));
    ASSERT_OK(table.append_records(rec));
    EXPECT_EQ(table.known_live(kRecords), exclusive);
    EXPECT_FALSE(table.known_live(kRecords + 1));
  }
}

}  // namespace
}  // namespace kx::xbase::test
