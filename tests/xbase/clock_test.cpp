// The engine's waits and dates come from the clock it is given: a table
// header's last-update date is the clock's day, and the short retries of the
// append lock and of a shared index's update byte pass on that clock.
#include "platform/core/clock.h"

#include <string>

#include "platform/xbase/lock_regions.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

class EngineClockTest : public XbaseTest {
 protected:
  VirtualClock clock{CivilTime{1999, 3, 4, 10, 0, 0}};
  Engine timed{posix_file_system(), clock};

  // Header bytes 1-3: years since 1900, month, day.
  std::string header_date(const std::string& file) {
    auto f = posix_file_system().open(file, OpenMode::Read);
    std::string b(3, '\0');
    auto n = (*f)->read_at(1, b.data(), 3);
    EXPECT_TRUE(n && *n == 3);
    return std::to_string(static_cast<unsigned char>(b[0])) + "-" +
           std::to_string(static_cast<unsigned char>(b[1])) + "-" +
           std::to_string(static_cast<unsigned char>(b[2]));
  }
};

TEST_F(EngineClockTest, HeaderDatesAreTheClocksDay) {
  ASSERT_OK(timed.create_table(path("T.DBF"), code_fields()));
  EXPECT_EQ(header_date(path("T.DBF")), "99-3-4");
  clock.set_date(2003, 11, 30);
  timed.set_exclusive(false);
  ASSERT_OK(timed.use(path("T.DBF")));
  ASSERT_OK(timed.append_blank());
  timed.close_all();
  EXPECT_EQ(header_date(path("T.DBF")), "103-11-30");
}

TEST_F(EngineClockTest, LockRetriesWaitOnTheClock) {
  make_codes("ICD9.DBF", {{"001", "1"}, {"002", "1"}});
  ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
  db.close_all();
  timed.set_exclusive(false);
  ASSERT_OK(timed.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  struct Case {
    const char* file;
    uint64_t byte;
    const char* refusal;
  };
  for (const Case& c : {Case{"ICD9.DBF", kAppendByte, "file in use: appends to "},
                        Case{"ICD9.NTX", kIndexUpdateByte, "index file busy: "}}) {
    SCOPED_TRACE(c.file);
    // Another station holds the byte for longer than the engine waits.
    auto holder = posix_file_system().open(path(c.file), OpenMode::ReadWrite);
    ASSERT_TRUE(holder);
    ASSERT_OK((*holder)->lock(c.byte, 1, LockKind::Exclusive));
    const int64_t before = clock.now_ms();
    Status st = timed.append_blank();
    EXPECT_EQ(st.code(), Err::Busy);
    EXPECT_EQ(st.message().find(c.refusal), 0u) << st.message();
    // The wait passed on the engine's clock, none of it real, and is only a
    // moment: the caller's box waits for anything longer, reading keys, and
    // a caller that asks twice before its box still reads keys within 100 ms.
    EXPECT_GE(clock.now_ms() - before, 30);
    EXPECT_LT(clock.now_ms() - before, 50);
  }
}

}  // namespace
}  // namespace kx::xbase::test
