// Record reads of a table open exclusively for writing are served from the
// bytes it read before, which its own writes keep up to date; a walk forward
// through the table reads growing blocks ahead; a shared table reads the file at
// every record read.
#include "platform/xbase/dbf.h"
#include "testkit/counting_file_system.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

class ReadCacheTest : public XbaseTest {
 protected:
  // Counts the reads of the table file.
  testkit::CountingFileSystem fs{posix_file_system()};

  void SetUp() override {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 1; i <= 400; ++i) rows.emplace_back(std::to_string(i), "1");
    make_codes("T.DBF", rows);
    db.close_all();
  }
  std::unique_ptr<Table> open(bool exclusive) {
    OpenOptions opt;
    opt.exclusive = exclusive;
    auto t = Table::open(fs, system_clock(), path("T.DBF"), opt);
    EXPECT_TRUE(t) << t.status().message();
    return t ? std::move(*t) : nullptr;
  }
  // The file reads record r takes, and its CODE.
  std::pair<int, std::string> read(Table& t, uint32_t r) {
    std::string rec;
    const int before = fs.reads();
    Status st = t.read_record(r, rec);
    EXPECT_TRUE(st) << st.message();
    return {fs.reads() - before, rec.substr(1, 6)};
  }
  static std::string record(Table& t, const std::string& code) {
    std::string rec = t.layout().blank_record();
    rec.replace(1, code.size(), code);
    return rec;
  }
};

TEST_F(ReadCacheTest, ARecordReadAgainIsServedOnlyOnAnExclusiveTable) {
  for (bool exclusive : {true, false}) {
    auto t = open(exclusive);
    ASSERT_TRUE(t);
    EXPECT_EQ(read(*t, 7), std::make_pair(1, std::string("7     ")));
    EXPECT_EQ(read(*t, 7).first, exclusive ? 0 : 1) << exclusive;
  }
}

TEST_F(ReadCacheTest, TheHandlesOwnWritesShowInTheKeptBytes) {
  auto t = open(true);
  ASSERT_TRUE(t);
  for (uint32_t r : {1u, 2u, 400u}) (void)read(*t, r);
  // A record written over, the header date and count, an append after a
  // count taken back: every read after them gives what the file holds.
  ASSERT_OK(t->write_record(2, record(*t, "NEW")));
  EXPECT_EQ(read(*t, 2), std::make_pair(0, std::string("NEW   ")));
  ASSERT_OK(t->set_count(399));
  ASSERT_OK(t->append_records(record(*t, "LAST") + record(*t, "AFTER")));
  EXPECT_EQ(read(*t, 400).second, "LAST  ");
  EXPECT_EQ(read(*t, 401).second, "AFTER ");
  EXPECT_EQ(read(*t, 1).second, "1     ");
  t.reset();
  auto again = open(true);
  ASSERT_TRUE(again);
  for (auto [r, code] : {std::pair<uint32_t, const char*>{2, "NEW   "}, {400, "LAST  "}})
    EXPECT_EQ(read(*again, r).second, code) << r;
}

TEST_F(ReadCacheTest, AForwardWalkReadsBlocksAhead) {
  auto t = open(true);
  ASSERT_TRUE(t);
  int reads = 0;
  for (uint32_t r = 1; r <= 400; r += 3) {
    auto [n, code] = read(*t, r);
    reads += n;
    EXPECT_EQ(code, (std::to_string(r) + "      ").substr(0, 6)) << r;
  }
  EXPECT_LE(reads, 6);  // 30 kB of records: one, then 2, 4, 8 and 16 kB
}

}  // namespace
}  // namespace kx::xbase::test
