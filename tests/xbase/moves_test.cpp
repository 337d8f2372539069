// Record pointer moves, BOF/EOF corners, deleted records and the filter, in
// record order and in index order.
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

class MovesTest : public XbaseTest {};

TEST_F(MovesTest, EmptyTableIsAtBothEndsEverywhere) {
  make_codes("E.DBF", {});
  for (int order : {0, 1}) {
    if (order == 1) {
      ASSERT_OK(db.index_on("CODE+R_NO", path("E.NTX")));
    }
    EXPECT_EQ(db.lastrec(), 0u);
    ASSERT_OK(db.go_top());
    EXPECT_TRUE(db.eof());
    EXPECT_TRUE(db.bof());
    EXPECT_EQ(db.recno(), 1u);  // the phantom record
    ASSERT_OK(db.go_bottom());
    EXPECT_TRUE(db.eof() && db.bof());
    ASSERT_OK(db.skip(-1));
    EXPECT_TRUE(db.eof() && db.bof());
    ASSERT_OK(db.skip(1));
    EXPECT_TRUE(db.eof());
    EXPECT_EQ(code(), "      ");  // the phantom reads blank
    EXPECT_FALSE(db.deleted());
  }
}

TEST_F(MovesTest, SkipPastBothEndsInRecordOrder) {
  make_codes("T.DBF", {{"003", "1"}, {"001", "1"}, {"002", "1"}});
  ASSERT_OK(db.go_top());
  EXPECT_EQ(db.recno(), 1u);
  EXPECT_FALSE(db.bof());
  ASSERT_OK(db.skip(-1));  // back from the first: stays, BOF set
  EXPECT_EQ(db.recno(), 1u);
  EXPECT_TRUE(db.bof());
  EXPECT_FALSE(db.eof());
  ASSERT_OK(db.skip(1));
  EXPECT_FALSE(db.bof());
  EXPECT_EQ(db.recno(), 2u);
  ASSERT_OK(db.skip(2));  // past the last: phantom, EOF
  EXPECT_TRUE(db.eof());
  EXPECT_EQ(db.recno(), 4u);
  ASSERT_OK(db.skip(1));  // stays at EOF
  EXPECT_TRUE(db.eof());
  EXPECT_EQ(db.recno(), 4u);
  ASSERT_OK(db.skip(-1));  // back from EOF: the last record
  EXPECT_FALSE(db.eof());
  EXPECT_EQ(db.recno(), 3u);
  ASSERT_OK(db.skip(-5));  // several steps stop at the first
  EXPECT_EQ(db.recno(), 1u);
  EXPECT_TRUE(db.bof());
}

TEST_F(MovesTest, GoToAnyRecordAndOutOfRange) {
  make_codes("T.DBF", {{"001", "1"}, {"002", "1"}});
  ASSERT_OK(db.go_to(2));
  EXPECT_EQ(trimmed_code(), "002");
  EXPECT_FALSE(db.eof());
  ASSERT_OK(db.go_to(3));
  EXPECT_TRUE(db.eof());
  EXPECT_EQ(db.recno(), 3u);
  ASSERT_OK(db.go_to(0));
  EXPECT_TRUE(db.eof());
  EXPECT_FALSE(db.delete_record());  // no record to mark at EOF
}

TEST_F(MovesTest, IndexOrderWalksBothWays) {
  make_codes("T.DBF", {{"V01", "1"}, {"999.9", "1"}, {"E800", "1"}, {"001", "2"}, {"001", "1"}});
  ASSERT_OK(db.index_on("CODE+R_NO", path("T.NTX")));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{5, 4, 2, 3, 1}));
  EXPECT_EQ(walk_back(), (std::vector<uint32_t>{1, 3, 2, 4, 5}));
  ASSERT_OK(db.go_to(2));  // from any record the walk continues in key order
  ASSERT_OK(db.skip(1));
  EXPECT_EQ(db.recno(), 3u);
  ASSERT_OK(db.go_top());
  ASSERT_OK(db.skip(-1));
  EXPECT_TRUE(db.bof());
  EXPECT_EQ(db.recno(), 5u);
  ASSERT_OK(db.set_order(0));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(MovesTest, DeletedRecordsHiddenOnlyWhenSet) {
  make_codes("T.DBF", {{"001", "1"}, {"002", "1"}, {"003", "1"}, {"004", "1"}});
  for (uint32_t r : {1u, 3u, 4u}) {
    ASSERT_OK(db.go_to(r));
    ASSERT_OK(db.delete_record());
    EXPECT_TRUE(db.deleted());
  }
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4}));
  db.set_deleted(true);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(walk_back(), (std::vector<uint32_t>{2}));
  ASSERT_OK(db.go_to(3));  // go_to visits a hidden record
  EXPECT_EQ(db.recno(), 3u);
  EXPECT_TRUE(db.deleted());
  ASSERT_OK(db.index_on("CODE", path("T.NTX")));  // the build indexes deleted records too
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(db.verify_index(1).ok());
  ASSERT_OK(db.seek(Value("001")).status());
  EXPECT_FALSE(db.found());  // the only match is hidden
  db.set_softseek(true);
  ASSERT_OK(db.seek(Value("001")).status());
  EXPECT_FALSE(db.found());
  EXPECT_EQ(db.recno(), 2u);  // soft seek lands on the next visible one
  ASSERT_OK(db.go_to(2));
  ASSERT_OK(db.recall());
  ASSERT_OK(db.go_to(2));
  ASSERT_OK(db.delete_record());
  ASSERT_OK(db.go_top());  // all hidden: both ends
  EXPECT_TRUE(db.eof() && db.bof());
  db.set_deleted(false);
  EXPECT_EQ(walk().size(), 4u);
}

TEST_F(MovesTest, FilterSkipsRecordsUntilCleared) {
  make_codes("T.DBF", {{"001", "1"}, {"001", "2"}, {"002", "1"}, {"002", "2"}});
  ASSERT_OK(db.set_filter([this] { return db.field("R_NO")->str() == "1"; }));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 3}));
  db.clear_filter();
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(MovesTest, WorkAreasAndAliases) {
  make_codes("CODES.DBF", {{"001", "1"}});
  ASSERT_OK(db.create_table(path("OTHER.DBF"), {{"NAME", 'C', 4, 0, 0}}));
  auto free = db.select(0);
  ASSERT_TRUE(free);
  EXPECT_EQ(*free, 2);
  ASSERT_OK(db.use(path("OTHER.DBF"), {}, "oth"));
  EXPECT_EQ(db.alias(), "OTH");
  ASSERT_OK(db.select(15).status());
  EXPECT_FALSE(db.used());
  EXPECT_EQ(db.go_top().message(), "database required");
  EXPECT_EQ(db.field("CODE").status().message(), "database required");
  ASSERT_OK(db.select(std::string("codes")).status());
  EXPECT_EQ(db.selected(), 1);
  EXPECT_EQ(trimmed_code(), "001");
  EXPECT_FALSE(db.select(256));
  ASSERT_OK(db.create_table(path("LAST.DBF"), {{"NAME", 'C', 4, 0, 0}}));
  ASSERT_OK(db.select(255).status());  // the last area, never selected before
  ASSERT_OK(db.use(path("LAST.DBF")));
  ASSERT_OK(db.select(1).status());
  ASSERT_OK(db.select(std::string("LAST")).status());
  EXPECT_EQ(db.selected(), 255);
  EXPECT_FALSE(db.select(std::string("NOPE")));
  db.close_all();
  ASSERT_OK(db.select(0).status());
  EXPECT_EQ(db.selected(), 1);
}

}  // namespace
}  // namespace kx::xbase::test
