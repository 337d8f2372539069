// Two real processes sharing one table: exclusive opens, record locks, and
// concurrent appends that must lose nothing.
#include <set>

#include "xbase/subprocess.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

// Runs two peer programs against one table to show that locks and appends hold across process
// boundaries. SetUp builds a two-record table with two indexes and closes it, because an area left
// open here could get in the way of the peers' opens. The tests then drive the peers by text
// commands and compare their replies; where the peer program is missing, SetUp skips the test.
class MultiProcessTest : public XbaseTest {
 protected:
  void SetUp() override {
    if (!executable(peer_program())) GTEST_SKIP() << "peer program not built: " << peer_program();
    make_codes("ICD9.DBF", {{"001", "1"}, {"002", "1"}});
    ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
    ASSERT_OK(db.index_on("R_NO+CODE", path("ICD9B.NTX")));
    db.close_all();
  }
  std::string use_line(int exclusive) {
    return "use " + path("ICD9.DBF") + " " + std::to_string(exclusive) + " " + path("ICD9.NTX") +
           " " + path("ICD9B.NTX");
  }
};

TEST_F(MultiProcessTest, ExclusiveOpenRefusesTheOtherProcess) {
  Peer a(peer_program()), b(peer_program());
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_EQ(a.call(use_line(1)), "ok");
  EXPECT_EQ(b.call(use_line(1)).substr(0, 16), "busy file in use");
  EXPECT_EQ(b.call(use_line(0)).substr(0, 16), "busy file in use");
  // The test process joins in as a third opener: even a shared open is refused while the first
  // peer holds the table exclusively, and neterr reports it.
  db.set_exclusive(false);
  EXPECT_EQ(db.use(path("ICD9.DBF")).code(), Err::Busy);
  EXPECT_TRUE(db.neterr());
  ASSERT_EQ(a.call("close"), "ok");
  EXPECT_EQ(b.call(use_line(1)), "ok");  // free again once the holder closed
}

TEST_F(MultiProcessTest, RecordLockRefusedAtOnceThenGrantedAfterRelease) {
  Peer a(peer_program()), b(peer_program());
  ASSERT_EQ(a.call(use_line(0)), "ok");
  ASSERT_EQ(b.call(use_line(0)), "ok");
  ASSERT_EQ(a.call("goto 2"), "ok");
  ASSERT_EQ(b.call("goto 2"), "ok");
  ASSERT_EQ(a.call("rlock"), "true");
  EXPECT_EQ(b.call("rlock"), "false");
  // Record 1 can be locked although the other peer holds record 2, so a lock covers one record and
  // not the table.
  ASSERT_EQ(b.call("goto 1"), "ok");
  EXPECT_EQ(b.call("rlock"), "true");
  ASSERT_EQ(b.call("goto 2"), "ok");
  EXPECT_EQ(b.call("rlock"), "false");
  ASSERT_EQ(a.call("unlock"), "ok");
  EXPECT_EQ(b.call("rlock"), "true");
  EXPECT_EQ(a.call("rlock"), "false");  // now the other way round
}

TEST_F(MultiProcessTest, ConcurrentAppendsLoseNothing) {
  const int each = 1000;
  Peer a(peer_program()), b(peer_program());
  ASSERT_EQ(a.call(use_line(0)), "ok");
  ASSERT_EQ(b.call(use_line(0)), "ok");
  // Both start before either answers: the appends interleave.
  a.send("append " + std::to_string(each) + " A");
  b.send("append " + std::to_string(each) + " B");
  EXPECT_EQ(a.receive(), "ok " + std::to_string(each));
  EXPECT_EQ(b.receive(), "ok " + std::to_string(each));
  EXPECT_EQ(a.call("verify"), "ok " + std::to_string(2 * each + 2));
  ASSERT_EQ(a.call("close"), "ok");
  ASSERT_EQ(b.call("close"), "ok");

  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX"), path("ICD9B.NTX")}));
  ASSERT_EQ(db.lastrec(), static_cast<uint32_t>(2 * each + 2));
  for (int order : {1, 2}) {
    IndexCheck c = db.verify_index(order);
    EXPECT_TRUE(c.ok()) << order << ": " << c.status.message();
  }
  std::set<std::string> codes;
  // Records 1 and 2 come from SetUp, so the peers' 2000 start at 3. No code may occur twice, and
  // the loop below must find A0 to A999 and B0 to B999, so together they rule out a lost or
  // overwritten append.
  for (uint32_t r = 3; r <= db.lastrec(); ++r) {
    ASSERT_OK(db.go_to(r));
    EXPECT_EQ(db.field("R_NO")->str(), "1") << r;
    EXPECT_TRUE(codes.insert(trimmed_code()).second) << "twice: " << trimmed_code();
  }
  for (int i = 0; i < each; ++i) {
    EXPECT_TRUE(codes.count("A" + std::to_string(i))) << "A" << i;
    EXPECT_TRUE(codes.count("B" + std::to_string(i))) << "B" << i;
  }
  // The value sought is only the leading part of a CODE+R_NO key.
  ASSERT_OK(db.seek(Value("B999")).status());
  EXPECT_TRUE(db.found());
}

}  // namespace
}  // namespace kx::xbase::test
