// Two stations in one process (two engines, separate open file
// descriptions, so their locks conflict as between processes): open modes,
// record and file locks, station tags, and seeing each other's appends.
#include <functional>

#include "platform/fs/file_system_wrapper.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/lock_regions.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

class SharingTest : public XbaseTest {
 protected:
  Engine other{posix_file_system(), system_clock()};
  void SetUp() override {
    make_codes("ICD9.DBF", {{"001", "1"}, {"002", "1"}, {"003", "1"}});
    ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
    db.close_all();
    db.set_exclusive(false);
    other.set_exclusive(false);
  }
  // Whether someone holds a lock on the byte, seen from a third description.
  bool held(const std::string& file, uint64_t off) {
    auto f = posix_file_system().open(file, OpenMode::Read);
    auto p = (*f)->probe_lock(off, 1, LockKind::Exclusive);
    return p && p->conflict;
  }
};

TEST_F(SharingTest, ExclusiveAndSharedOpensRefuseEachOther) {
  db.set_exclusive(true);
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  Status st = other.use(path("ICD9.DBF"));
  EXPECT_EQ(st.code(), Err::Busy);
  EXPECT_NE(st.message().find("file in use"), std::string::npos);
  EXPECT_TRUE(other.neterr());
  EXPECT_FALSE(other.used());
  db.close();
  db.set_exclusive(false);
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  ASSERT_OK(other.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  EXPECT_FALSE(other.neterr());
  Engine third(posix_file_system(), system_clock());
  EXPECT_EQ(third.use(path("ICD9.DBF")).code(), Err::Busy);  // exclusive wanted, shared held
  EXPECT_TRUE(third.neterr());
  // A file another station holds open can be neither erased nor rebuilt.
  EXPECT_EQ(third.erase(path("ICD9.NTX")).code(), Err::Busy);
  EXPECT_EQ(other.index_on("CODE", path("ICD9.NTX")).code(), Err::Busy);
  EXPECT_TRUE(db.verify_index(1).ok());
}

TEST_F(SharingTest, RecordLocksAreRefusedAtOnceAndGrantedAfterRelease) {
  ASSERT_OK(db.use(path("ICD9.DBF")));
  ASSERT_OK(other.use(path("ICD9.DBF")));
  ASSERT_OK(db.go_to(2));
  ASSERT_OK(other.go_to(2));
  EXPECT_EQ(db.replace("DESC", Value("x")).message().substr(0, 13), "lock required");
  ASSERT_TRUE(*db.rlock());
  EXPECT_FALSE(*other.rlock());
  EXPECT_FALSE(*other.flock());
  ASSERT_OK(other.go_to(3));
  EXPECT_TRUE(*other.rlock());  // another record is free
  ASSERT_OK(db.replace("DESC", Value("changed by one")));
  db.unlock();
  ASSERT_OK(other.go_to(2));
  ASSERT_TRUE(*other.rlock());  // granted after release, and re-read under the lock
  EXPECT_EQ(other.field("DESC")->str().substr(0, 14), "changed by one");
  other.unlock();
  ASSERT_TRUE(*db.flock());
  EXPECT_FALSE(*other.rlock());
  Status st = other.append_blank();  // a locked table takes no appends
  EXPECT_EQ(st.code(), Err::Busy);
  EXPECT_TRUE(other.neterr());
  db.unlock_all();
  ASSERT_OK(other.append_blank());
  EXPECT_FALSE(other.neterr());
}

TEST_F(SharingTest, StationTagsShowWhoHoldsWhat) {
  db.set_station(7);
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  EXPECT_TRUE(held(path("ICD9.DBF"), open_tag_offset(7)));
  EXPECT_TRUE(held(path("ICD9.NTX"), open_tag_offset(7)));
  EXPECT_FALSE(held(path("ICD9.DBF"), open_tag_offset(8)));
  ASSERT_OK(db.go_to(3));
  ASSERT_TRUE(*db.rlock());
  EXPECT_TRUE(held(path("ICD9.DBF"), record_lock_offset(3)));
  EXPECT_TRUE(held(path("ICD9.DBF"), lock_tag_offset(3, 7)));
  db.unlock();
  EXPECT_FALSE(held(path("ICD9.DBF"), lock_tag_offset(3, 7)));
  EXPECT_FALSE(held(path("ICD9.DBF"), record_lock_offset(3)));
  ASSERT_TRUE(*db.flock());
  EXPECT_TRUE(held(path("ICD9.DBF"), lock_tag_offset(0, 7)));
  ASSERT_OK(db.append_blank());  // covered by the file lock, which stays whole
  EXPECT_TRUE(held(path("ICD9.DBF"), lock_tag_offset(0, 7)));
  ASSERT_OK(other.use(path("ICD9.DBF")));
  for (uint32_t r : {1u, 4u}) {
    ASSERT_OK(other.go_to(r));
    EXPECT_FALSE(*other.rlock()) << r;
  }
  db.unlock();
  ASSERT_OK(db.append_blank());  // without the file lock: the new record is locked and tagged
  EXPECT_TRUE(held(path("ICD9.DBF"), lock_tag_offset(5, 7)));
  ASSERT_OK(other.go_to(4));
  EXPECT_TRUE(*other.rlock());
  db.close();
  EXPECT_FALSE(held(path("ICD9.DBF"), open_tag_offset(7)));
  EXPECT_FALSE(held(path("ICD9.DBF"), lock_tag_offset(0, 7)));
}

TEST_F(SharingTest, EachStationSeesTheOthersAppendsAndKeys) {
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  ASSERT_OK(other.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  ASSERT_OK(other.seek(Value("003")).status());  // warm its cache
  for (const char* c : {"000", "004", "002"}) {
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("CODE", Value(c)));
    ASSERT_OK(db.replace("R_NO", Value("9")));
    ASSERT_OK(db.commit());
    db.unlock();
  }
  EXPECT_EQ(other.lastrec(), 6u);
  ASSERT_OK(other.seek(Value("004")).status());
  EXPECT_TRUE(other.found());
  EXPECT_EQ(other.recno(), 5u);
  std::vector<uint32_t> order;
  ASSERT_OK(other.go_top());
  while (!other.eof()) {
    order.push_back(other.recno());
    ASSERT_OK(other.skip(1));
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 2, 6, 3, 5}));
  ASSERT_OK(other.set_order(0));
  ASSERT_OK(other.go_bottom());
  EXPECT_EQ(other.recno(), 6u);
  EXPECT_TRUE(other.verify_index(1).ok());
}

// A file system whose files run a hook once, at the call `Hooked` wraps:
// another station acts in the middle of an open.
template <class Hooked>
class HookOnce : public FileSystemWrapper {
 public:
  HookOnce(FileSystem& base, std::function<void()> hook)
      : FileSystemWrapper(base), hook_(std::move(hook)) {}

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    return std::make_unique<Hooked>(std::move(f), &hook_);
  }

 private:
  std::function<void()> hook_;
};

struct HookedFile : FileWrapper {
  HookedFile(std::unique_ptr<File> b, std::function<void()>* h)
      : FileWrapper(std::move(b)), hook(h) {}
  void run_hook() {
    if (*hook) std::exchange(*hook, nullptr)();
  }
  std::function<void()>* hook;
};

// The first size() of a file runs the hook after measuring: another
// station's append lands in the middle of an open.
struct HookAfterSize : HookedFile {
  using HookedFile::HookedFile;
  Result<uint64_t> size() override {
    auto n = base().size();
    run_hook();
    return n;
  }
};
using AppendDuringSize = HookOnce<HookAfterSize>;

// The first give-back of the index update byte runs the hook: another
// station begins a change of the index in the middle of an open.
struct HookAfterUpdateUnlock : HookedFile {
  using HookedFile::HookedFile;
  Status unlock(uint64_t off, uint64_t len) override {
    Status st = base().unlock(off, len);
    if (off == kIndexUpdateByte) run_hook();
    return st;
  }
};
using UpdateAfterFirstUnlock = HookOnce<HookAfterUpdateUnlock>;

// An open reads its index under the index's update byte more than once:
// another station that begins a change in between, and holds the byte past
// the engine's moment of patience, refuses the open as a lock of the table
// would (the opener waits and tries again), never as a failure of the file.
TEST_F(SharingTest, AnOpenWhileAnotherStationUpdatesTheIndexIsItsRefusal) {
  auto holder = posix_file_system().open(path("ICD9.NTX"), OpenMode::ReadWrite);
  ASSERT_TRUE(holder);
  UpdateAfterFirstUnlock fs(posix_file_system(), [&] {
    ASSERT_OK((*holder)->lock(kIndexUpdateByte, 1, LockKind::Exclusive));
  });
  Engine station(fs, system_clock());
  station.set_exclusive(false);
  Status st = station.use(path("ICD9.DBF"), {path("ICD9.NTX")});
  EXPECT_EQ(st.code(), Err::Busy) << st.message();
  EXPECT_TRUE(station.neterr()) << st.message();
  EXPECT_FALSE(station.used());
  ASSERT_OK((*holder)->unlock(kIndexUpdateByte, 1));
  ASSERT_OK(station.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  EXPECT_FALSE(station.neterr());
}

TEST_F(SharingTest, AnOpenDuringAnotherStationsAppendSeesASoundTable) {
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  AppendDuringSize fs(posix_file_system(), [&] {
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("CODE", Value("004")));
    ASSERT_OK(db.commit());
    db.unlock();
  });
  Engine late{fs, system_clock()};
  late.set_exclusive(false);
  ASSERT_OK(late.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  EXPECT_EQ(late.lastrec(), 4u);
  ASSERT_OK(late.seek(Value("004")).status());
  EXPECT_TRUE(late.found());
}

// Another station's shared handle of ICD9.DBF that has appended a blank
// fourth record and still holds the append lock, as before a take-back.
std::unique_ptr<Table> open_appending_station(const std::string& dbf) {
  OpenOptions shared;
  shared.exclusive = false;
  auto writer = Table::open(posix_file_system(), system_clock(), dbf, shared);
  EXPECT_TRUE(writer) << writer.status().message();
  if (!writer) return nullptr;
  EXPECT_TRUE(is_ok((*writer)->lock_append()));
  EXPECT_TRUE(is_ok((*writer)->append_records(std::string((*writer)->layout().record_len, ' '))));
  return std::move(*writer);
}

// The first size() of a file runs the hook before measuring: another
// station's take-back of an append lands between the open's read of the
// header and its look at the file's length.
struct HookBeforeSize : HookedFile {
  using HookedFile::HookedFile;
  Result<uint64_t> size() override {
    run_hook();
    return base().size();
  }
};
using TakeBackBeforeSize = HookOnce<HookBeforeSize>;

// A station whose append is taken back (its index keys refused) writes the
// smaller count, then cuts the records off: an open that read the larger
// count just before sees a sound table of the records that stay.
TEST_F(SharingTest, AnOpenDuringAnotherStationsTakeBackSeesASoundTable) {
  auto writer = open_appending_station(path("ICD9.DBF"));
  ASSERT_TRUE(writer);
  TakeBackBeforeSize fs(posix_file_system(), [&] {
    ASSERT_OK(writer->set_count(3));
    writer->unlock_append();
  });
  Engine late{fs, system_clock()};
  late.set_exclusive(false);
  ASSERT_OK(late.use(path("ICD9.DBF")));
  EXPECT_EQ(late.lastrec(), 3u);
  ASSERT_OK(late.go_bottom());
  EXPECT_EQ(late.field("CODE")->str().substr(0, 3), "003");
}

// A station that read the larger count before another station took its
// append back finds no record there when it goes to it, as past the end.
TEST_F(SharingTest, ARecordTakenBackSinceTheCountWasReadIsPastTheEnd) {
  auto writer = open_appending_station(path("ICD9.DBF"));
  ASSERT_TRUE(writer);
  ASSERT_OK(other.use(path("ICD9.DBF")));
  EXPECT_EQ(other.lastrec(), 4u);
  ASSERT_OK(writer->set_count(3));
  writer->unlock_append();
  ASSERT_OK(other.go_to(4));
  EXPECT_TRUE(other.eof());
  EXPECT_EQ(other.lastrec(), 3u);
  ASSERT_OK(other.go_to(3));
  EXPECT_EQ(other.field("CODE")->str().substr(0, 3), "003");
}

TEST_F(SharingTest, AppendUnlessPresentSeeksAgainUnderTheAppendLock) {
  ASSERT_OK(db.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  ASSERT_OK(other.use(path("ICD9.DBF"), {path("ICD9.NTX")}));
  ASSERT_FALSE(*other.seek(Value("004")));                                      // not there yet...
  ASSERT_OK(db.append_record({{"CODE", Value("004")}, {"R_NO", Value("1")}}));  // ...now it is
  ASSERT_OK(db.commit());
  db.unlock();
  auto added =
      other.append_record_unless(Value("004"), {{"CODE", Value("004")}, {"R_NO", Value("1")}});
  ASSERT_OK(added.status());
  EXPECT_FALSE(*added);
  EXPECT_EQ(other.recno(), 4u);
  EXPECT_TRUE(other.found());
  EXPECT_EQ(other.lastrec(), 4u);
  added = other.append_record_unless(Value("005"), {{"CODE", Value("005")}});
  ASSERT_OK(added.status());
  EXPECT_TRUE(*added);
  EXPECT_EQ(other.recno(), 5u);
  EXPECT_TRUE(held(path("ICD9.DBF"), record_lock_offset(5)));
  EXPECT_TRUE(other.verify_index(1).ok());
}

}  // namespace
}  // namespace kx::xbase::test
