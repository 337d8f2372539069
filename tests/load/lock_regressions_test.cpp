// Faults the load test found in the sharing of one data drive, each pinned
// down alone:
//   - a station refused a lock could find no holder to name, because the
//     holder took its station tag only after the real lock (and dropped it
//     before letting go): a holder stopped between the two calls held the
//     lock unnamed. The tag now covers the real lock;
//   - a refused lock whose holder let go a moment later showed a box naming
//     nobody for two seconds; it is tried again first;
//   - two stations opening the full-text index at the same moment: the one
//     that met the other's header lock ended the program.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/open_lock.h"
#include "fulltext/cfts.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/fs/file_system_wrapper.h"
#include "platform/net/lock_tags.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/lock_regions.h"
#include "testkit/station.h"
#include "testkit/temp_dir.h"

namespace kx::loadtest {
namespace {

// Records every lock and unlock, and refuses the first `refusals` header
// locks (bytes 0..511) of any file.
class LockLog final : public FileSystemWrapper {
 public:
  explicit LockLog(FileSystem& base) : FileSystemWrapper(base) {}
  struct Call {
    bool lock;
    uint64_t off, len;
  };
  std::vector<Call> calls;
  int refusals = 0;

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    return std::make_unique<Logged>(std::move(f), *this);
  }

 private:
  class Logged final : public FileWrapper {
   public:
    Logged(std::unique_ptr<File> f, LockLog& log) : FileWrapper(std::move(f)), log_(log) {}
    Status lock(uint64_t off, uint64_t len, LockKind kind) override {
      if (off == 0 && len == 512 && log_.refusals > 0) {
        --log_.refusals;
        return Status(Err::Busy, "held by another station");
      }
      log_.calls.push_back({true, off, len});
      return base().lock(off, len, kind);
    }
    Status unlock(uint64_t off, uint64_t len) override {
      log_.calls.push_back({false, off, len});
      return base().unlock(off, len);
    }

   private:
    LockLog& log_;
  };
};

void make_table(const std::string& path) {
  xbase::Engine db(posix_file_system(), system_clock());
  ASSERT_TRUE(db.create_table(
      path, {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}));
  ASSERT_TRUE(db.select(1));
  ASSERT_TRUE(db.use(path));
  for (const char* code : {"001.0", "001.1", "002.0"}) {
    ASSERT_TRUE(db.append_blank());
    ASSERT_TRUE(db.replace("CODE", Value(code)));
    ASSERT_TRUE(db.replace("DESC", Value("CHOLERA")));
  }
  db.close_all();
}

// Position of a call in the log, or -1.
int where(const std::vector<LockLog::Call>& calls, bool lock, uint64_t off) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].lock == lock && calls[i].off == off) return static_cast<int>(i);
  return -1;
}

TEST(LockRegressions, TheStationTagCoversTheRealLock) {
  testkit::TempDir dir;
  make_table(dir.file("ICD9.DBF"));
  LockLog log(posix_file_system());
  xbase::OpenOptions opt;
  opt.exclusive = false;
  opt.station = 7;
  auto t = xbase::Table::open(log, system_clock(), dir.file("ICD9.DBF"), opt);
  ASSERT_TRUE(t);
  const uint64_t record = xbase::kRecordLockBase + 2, record_tag = net::lock_tag(2, 7);
  const uint64_t file_tag = net::lock_tag(0, 7);
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "file lock" : "record lock");
    log.calls.clear();
    auto got = whole ? (*t)->lock_file() : (*t)->lock_record(2);
    ASSERT_TRUE(got && *got);
    whole ? (*t)->unlock_file() : (*t)->unlock_record(2);
    const uint64_t real = whole ? xbase::kRecordLockBase : record,
                   tag = whole ? file_tag : record_tag;
    ASSERT_GE(where(log.calls, true, tag), 0);
    EXPECT_LT(where(log.calls, true, tag), where(log.calls, true, real));    // tag first
    EXPECT_LT(where(log.calls, false, real), where(log.calls, false, tag));  // and last
  }
  // Refused: the tag taken for the try is dropped again at once.
  auto other = posix_file_system().open(dir.file("ICD9.DBF"), OpenMode::ReadWrite);
  ASSERT_TRUE((*other)->lock(record, 1, LockKind::Exclusive));
  log.calls.clear();
  auto got = (*t)->lock_record(2);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  auto probe = (*other)->probe_lock(record_tag, 1, LockKind::Exclusive);
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->conflict) << "a refused station keeps no tag";
}

TEST(LockRegressions, AHolderThatLetsGoAtOnceShowsNoBox) {
  testkit::TempDir dir;
  make_table(dir.file("ICD9.DBF"));
  testkit::Station st;
  st.env.set("KORVALEX_DRIVE_D", dir.path());
  st.env.set("KORVALEX_NETWORK", "1");
  st.env.set("KORVALEX_STATION", "ANNA");
  App& app = st.start(dir.path(), &posix_file_system());
  ScriptedConsole& console = st.console;
  app.vars.set("MMDDSK", Value("D"));
  app.vars.set("NETWORKED", Value(true));
  app.vars.set("MSTATUS_S", Value(113));
  app.db.set_exclusive(false);  // as start-up leaves it
  ASSERT_TRUE(data::OPENFILE(app, "D:ICD9", false));
  ASSERT_TRUE(app.db.is_shared());
  ASSERT_TRUE(app.db.go_to(2));
  // A holder without a station tag, letting go while the station tries
  // again.
  auto raw = posix_file_system().open(dir.file("ICD9.DBF"), OpenMode::ReadWrite);
  ASSERT_TRUE((*raw)->lock(xbase::kRecordLockBase + 2, 1, LockKind::Exclusive));
  bool box = false;
  int reads = 0;
  console.set_read_hook([&](ScriptedConsole& c) {
    box = box || c.char_at(8, 5) == 0xDA;
    if (++reads == 1) release_lock(**raw, xbase::kRecordLockBase + 2, 1);
  });
  EXPECT_TRUE(data::RECLOCK(app));
  EXPECT_GE(reads, 1);
  EXPECT_FALSE(box) << console.dump();
}

TEST(LockRegressions, FullTextOpenWaitsForAHeaderLockHeldAMoment) {
  testkit::TempDir dir;
  {
    cfts::Engine e(posix_file_system());
    int h = e.create(dir.file("ICD9.IA"), 20, 1, true, 1);
    ASSERT_GE(h, 0);
    ASSERT_GE(e.add(h, "CHOLERA"), 1);
    ASSERT_EQ(e.close(h), 1);
  }
  LockLog log(posix_file_system());
  log.refusals = 3;  // another station reads the header meanwhile
  testkit::Station st;
  st.env.set("KORVALEX_NETWORK", "1");
  App& app = st.start(dir.path(), &log);
  app.vars.set("NETWORKED", Value(true));
  const int h =
      cfts::CFTS_OPEN(app, dir.file("ICD9.IA"), 20, false);  // ends the program when refused
  EXPECT_GE(h, 0);
  EXPECT_EQ(log.refusals, 0);
  EXPECT_TRUE(app.fts.info(h).shared);
}

}  // namespace
}  // namespace kx::loadtest
