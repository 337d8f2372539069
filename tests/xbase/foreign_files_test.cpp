// Files other programs wrote, read and updated here without losing what
// other readers see: records past a stale header count, a disk filling in
// the middle of an append, the version bytes of the other dBASE-family
// programs, and indexes whose key texts name the alias or whose pages are
// less than half full. python3-dbf writes the tables, dbfread reads them
// back, Perl's XBase::Index walks the indexes.
#include <sstream>

#include "platform/fs/file_system_wrapper.h"
#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx_page.h"
#include "testkit/temp_dir.h"
#include "xbase/subprocess.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

// Writes CHGTABLE-like rows with python3-dbf in the given dbf_type (with a
// memo field NOTES when `memo`); the rows are "NN|CODE|DESC".
RunResult python_table(const std::string& path, const std::string& type, bool memo, int rows) {
  return run_capture({kPython, "-c",
                      "import dbf,sys,datetime\n"
                      "fields='CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(40); LUPDATE D'\n"
                      "if sys.argv[3]=='1': fields+='; NOTES M'\n"
                      "t=dbf.Table(sys.argv[1], fields, dbf_type=sys.argv[2])\n"
                      "t.open(dbf.READ_WRITE)\n"
                      "for i in range(int(sys.argv[4])):\n"
                      "  row=('99','C%d' % i,'Description %d' % i,datetime.date(2025,12,1+i%28))\n"
                      "  if sys.argv[3]=='1': row+=('note %d' % i,)\n"
                      "  t.append(row)\n"
                      "t.close()\n",
                      path, type, memo ? "1" : "0", std::to_string(rows)});
}

// What dbfread sees: one line "TABLE|CODE|DESC" per record, in file order.
std::string dbfread_rows(const std::string& path) {
  RunResult r = run_capture({kPython, "-c",
                             "import dbfread,sys\n"
                             "t=dbfread.DBF(sys.argv[1], ignore_missing_memofile=True)\n"
                             "for rec in t:\n"
                             "  print('%s|%s|%s' % (rec['CHG_TABLE'], rec['CHG_CODE'], "
                             "rec['CHG_DESC']))\n",
                             path});
  if (r.exit_code != 0) return "dbfread failed: " + r.err;
  return r.out;
}

std::string rows_text(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i)
    s += "99|C" + std::to_string(i) + "|Description " + std::to_string(i) + "\n";
  return s;
}

class ForeignFilesTest : public XbaseTest {
 protected:
  void SetUp() override {
    if (!has_python_module("dbf") || !has_python_module("dbfread"))
      GTEST_SKIP() << "python3-dbf and python3-dbfread are needed";
  }
  void append_code(const std::string& code) {
    ASSERT_OK(db.append_record({{"CHG_TABLE", Value("99")},
                                {"CHG_CODE", Value(code)},
                                {"CHG_DESC", Value("Added " + code)}}));
    db.unlock();
  }
};

// A writer that stopped before raising the header count, or a record cut
// short at the end: the records every reader saw before are all kept.
TEST_F(ForeignFilesTest, RecordsPastAStaleCountAreKept) {
  const std::string added = "99|NEW|Added NEW\n";
  struct Case {
    const char* what;
    uint32_t header_count;  // written over the true count 6
    size_t torn;            // bytes of a seventh record after the six
    bool shared;
    uint32_t lastrec_after_open;
  } cases[] = {
      {"count 4 of 6, exclusive", 4, 0, false, 6},
      {"count 4 of 6, shared", 4, 0, true, 4},
      {"count 0 of 6, exclusive", 0, 0, false, 6},
      {"torn seventh record, exclusive", 6, 30, false, 6},
      {"count 4 of 6 and a torn seventh, exclusive", 4, 30, false, 6},
      {"count 4 of 6 and a torn seventh, shared", 4, 30, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.close_all();
    const std::string file = path("CHGTABLE.DBF");
    RunResult made = python_table(file, "db3", false, 6);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string bytes = testkit::read_file(file);
    const size_t hlen = get_u16(bytes.data() + 8), rlen = get_u16(bytes.data() + 10);
    ASSERT_EQ(bytes.size(), hlen + 6 * rlen + 1);
    put_u32(bytes.data() + 4, c.header_count);
    if (c.torn) {
      bytes.pop_back();  // the torn record overwrote the end byte
      bytes += " 99C6" + std::string(c.torn - 5, ' ');
    }
    testkit::write_file(file, bytes);
    const std::string records_before = bytes.substr(hlen, 6 * rlen);
    ASSERT_EQ(dbfread_rows(file).substr(0, rows_text(0, 6).size()), rows_text(0, 6));

    db.set_exclusive(!c.shared);
    ASSERT_OK(db.use(file));
    EXPECT_EQ(db.lastrec(), c.lastrec_after_open);
    if (!c.shared) {
      EXPECT_EQ(db.take_open_note().rfind(file + ": ", 0), 0u);
      // Counted in at once, and the torn part cut: every reader agrees.
      EXPECT_EQ(dbfread_rows(file), rows_text(0, 6));
      std::string now = testkit::read_file(file);
      EXPECT_EQ(now.size(), hlen + 6 * rlen + 1);
      EXPECT_EQ(now.back(), '\x1A');
    }
    append_code("NEW");
    EXPECT_EQ(db.lastrec(), 7u);
    EXPECT_EQ(db.recno(), 7u);
    db.close_all();
    std::string after = testkit::read_file(file);
    EXPECT_EQ(after.substr(hlen, 6 * rlen), records_before);
    EXPECT_EQ(get_u32(after.data() + 4), 7u);
    EXPECT_EQ(after.size(), hlen + 7 * rlen + 1);
    EXPECT_EQ(dbfread_rows(file), rows_text(0, 6) + added);
  }
}

// A file system whose disk fills while `fill_after` more bytes fit: the
// write that crosses it writes what fits and fails.
class FillingFileSystem final : public FileSystemWrapper {
 public:
  explicit FillingFileSystem(FileSystem& base) : FileSystemWrapper(base) {}
  long fill_after = -1;  // < 0: never full

 protected:
  class Filling final : public FileWrapper {
   public:
    Filling(std::unique_ptr<File> f, FillingFileSystem& fs) : FileWrapper(std::move(f)), fs_(fs) {}
    Status write_at(uint64_t off, const void* buf, size_t n) override {
      auto size = base().size();
      if (!size) return size.status();
      const uint64_t grows = off + n > *size ? off + n - *size : 0;
      if (fs_.fill_after < 0 || grows <= static_cast<uint64_t>(fs_.fill_after)) {
        if (fs_.fill_after >= 0) fs_.fill_after -= static_cast<long>(grows);
        return base().write_at(off, buf, n);
      }
      const size_t fits =
          static_cast<size_t>(*size - std::min(*size, off)) + static_cast<size_t>(fs_.fill_after);
      fs_.fill_after = 0;
      if (fits > 0) (void)base().write_at(off, buf, std::min(fits, n));
      return Status(Err::NoSpace, "No space left on device");
    }

   private:
    FillingFileSystem& fs_;
  };
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    return std::make_unique<Filling>(std::move(f), *this);
  }
};

// The disk fills in the middle of an append: the file goes back to the
// counted records and their end byte, so no reader sees a torn record.
TEST_F(ForeignFilesTest, DiskFillingMidAppendLeavesNoTornRecord) {
  for (long room : {0L, 1L, 40L, 58L}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    const std::string file = path("CHGTABLE.DBF");
    RunResult made = python_table(file, "db3", false, 6);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string before = testkit::read_file(file);
    FillingFileSystem filling(posix_file_system());
    Engine e(filling, system_clock());
    ASSERT_OK(e.use(file));
    filling.fill_after = room;
    std::vector<std::pair<std::string, Value>> fields{{"CHG_TABLE", Value("99")},
                                                      {"CHG_CODE", Value("FULL")}};
    Status st = e.append_record(fields);
    EXPECT_EQ(st.code(), Err::NoSpace) << st.message();
    EXPECT_EQ(e.lastrec(), 6u);
    e.close_all();
    EXPECT_EQ(testkit::read_file(file).substr(8), before.substr(8));
    EXPECT_EQ(dbfread_rows(file), rows_text(0, 6));
  }
}

// Tables whose first byte says another dBASE-family program wrote them:
// read, appended to and changed here, every byte this system does not
// own left as it was, and read back by dbfread.
TEST_F(ForeignFilesTest, OtherProgramsVersionBytesAreReadAndUpdated) {
  struct Case {
    const char* what;
    const char* type;  // python3-dbf's dbf_type
    bool memo;
    int patch_version;  // -1: as written
    uint8_t version;
  } cases[] = {
      {"dBASE III", "db3", false, -1, 0x03},
      {"dBASE III with memo", "db3", true, -1, 0x83},
      {"FoxPro 2 with memo", "fp", true, -1, 0xF5},
      {"Visual FoxPro", "vfp", false, -1, 0x30},
      {"Visual FoxPro with memo", "vfp", true, -1, 0x30},
      {"dBASE IV with memo", "db3", true, 0x8B, 0x8B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.close_all();
    testkit::TempDir here;
    const std::string file = here.file("CHGTABLE.DBF");
    RunResult made = python_table(file, c.type, c.memo, 3);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string bytes = testkit::read_file(file);
    const std::string memo_file =
        here.file(std::string("CHGTABLE.") + (std::string(c.type) == "db3" ? "dbt" : "fpt"));
    const std::string memo_before = c.memo ? testkit::read_file(memo_file) : "";
    if (c.patch_version >= 0) {
      bytes[0] = static_cast<char>(c.patch_version);
      testkit::write_file(file, bytes);
    }
    ASSERT_EQ(static_cast<uint8_t>(bytes[0]), c.version);
    const size_t hlen = get_u16(bytes.data() + 8), rlen = get_u16(bytes.data() + 10);
    for (bool shared : {false, true}) {
      db.set_exclusive(!shared);
      ASSERT_OK(db.use(file));
      db.close_all();
    }
    db.set_exclusive(true);
    ASSERT_OK(db.use(file));
    EXPECT_EQ(db.lastrec(), 3u);
    ASSERT_OK(db.go_to(2));
    EXPECT_EQ(db.field("CHG_CODE")->str(), "C1      ");
    ASSERT_OK(db.index_on("CHG_TABLE+CHG_CODE", here.file("CHGTABLE.NTX")));
    append_code("NEW");
    ASSERT_OK(db.seek(Value("99C1")).status());
    ASSERT_TRUE(db.found());
    ASSERT_OK(db.replace("CHG_DESC", Value("Changed 1")));
    db.close_all();
    const std::string after = testkit::read_file(file);
    // The header keeps every byte but the date and the count.
    EXPECT_EQ(after[0], bytes[0]);
    EXPECT_EQ(after.substr(8, hlen - 8), bytes.substr(8, hlen - 8));
    EXPECT_EQ(get_u32(after.data() + 4), 4u);
    // The other records and the memo file are untouched.
    EXPECT_EQ(after.substr(hlen, rlen), bytes.substr(hlen, rlen));
    EXPECT_EQ(after.substr(hlen + 2 * rlen, rlen), bytes.substr(hlen + 2 * rlen, rlen));
    EXPECT_EQ(dbfread_rows(file),
              "99|C0|Description 0\n99|C1|Changed 1\n99|C2|Description 2\n99|NEW|Added NEW\n");
    if (c.memo) {
      EXPECT_EQ(testkit::read_file(memo_file), memo_before);
    }
    if (c.memo && c.patch_version < 0) {
      // The appended record's memo is empty for the program that owns it.
      RunResult r = run_capture({kPython, "-c",
                                 "import dbfread,sys\n"
                                 "t=dbfread.DBF(sys.argv[1])\n"
                                 "print([r['NOTES'] for r in t])\n",
                                 file});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "['note 0', 'note 1', 'note 2', None]\n");
      ASSERT_OK(db.use(file));
      EXPECT_FALSE(db.field("CHG_CODE")->str().empty());
      if (c.version != 0x83) {
        EXPECT_EQ(db.field("NOTES").status().code(), Err::Unsupported);
      }
      db.close_all();
    }
  }
}

// Tables the system cannot use are refused with the file and the reason.
TEST_F(ForeignFilesTest, UnusableFieldTypesAreRefusedWithTheReason) {
  const std::string file = path("CHGTABLE.DBF");
  RunResult made = run_capture({kPython, "-c",
                                "import dbf,sys\n"
                                "t=dbf.Table(sys.argv[1], 'CHG_TABLE C(2); CHG_CODE C(8); N I', "
                                "dbf_type='vfp')\n"
                                "t.open(dbf.READ_WRITE)\n"
                                "t.append(('99','A',7))\n"
                                "t.close()\n",
                                file});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string before = testkit::read_file(file);
  Status st = db.use(file);
  EXPECT_EQ(st.code(), Err::Unsupported);
  EXPECT_NE(st.message().find(file + ": field N of type I"), std::string::npos) << st.message();
  EXPECT_EQ(testkit::read_file(file), before);
}

// The header date follows a replaced record, not only appends.
TEST_F(ForeignFilesTest, HeaderDateFollowsEveryChange) {
  const std::string file = path("CHGTABLE.DBF");
  RunResult made = python_table(file, "db3", false, 2);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string bytes = testkit::read_file(file);
  bytes[1] = 80;  // 1980-01-01
  bytes[2] = 1;
  bytes[3] = 1;
  testkit::write_file(file, bytes);
  ASSERT_OK(db.use(file));
  ASSERT_OK(db.go_to(1));
  ASSERT_OK(db.replace("CHG_DESC", Value("Changed")));
  db.close_all();
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  const std::string after = testkit::read_file(file);
  EXPECT_EQ(static_cast<unsigned char>(after[1]), tm.tm_year % 256);
  EXPECT_EQ(static_cast<unsigned char>(after[2]), tm.tm_mon + 1);
  EXPECT_EQ(static_cast<unsigned char>(after[3]), tm.tm_mday);
  const size_t hlen = get_u16(bytes.data() + 8);
  EXPECT_EQ(after.substr(4), bytes.substr(4).replace(hlen + 11 - 4, 13, "Changed      "));
}

// An index the companion product wrote: key text qualified with the alias,
// pages far below half full. Perl's XBase::Index walks it; the engine opens
// it, keeps it current on appends and changes, and keeps its key text.
TEST_F(ForeignFilesTest, AliasKeysAndSparsePagesAreLegalIndexes) {
  const std::string file = path("CHGTABLE.DBF");
  const int key_len = 10;
  for (const char* expr : {"CHGTABLE->CHG_TABLE+CHGTABLE->CHG_CODE",
                           "FIELD->CHG_TABLE+FIELD->CHG_CODE", "CHG_TABLE+CHG_CODE"}) {
    SCOPED_TRACE(expr);
    db.close_all();
    RunResult made = python_table(file, "db3", false, 6);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Root with one key over two leaves of two and three keys.
    NtxHeader h;
    h.root = 1024;
    h.item_size = key_len + 8;
    h.key_len = key_len;
    h.max_items = static_cast<uint16_t>(ntx_max_items(key_len));
    h.half = h.max_items / 2;
    h.expr = expr;
    auto key = [](int i) {
      std::string k = "99C" + std::to_string(i);
      k.resize(10, ' ');
      return k;
    };
    NtxNode root{1024, {{2048, 3, key(2)}}, 3072};
    NtxNode left{2048, {{0, 1, key(0)}, {0, 2, key(1)}}, 0};
    NtxNode right{3072, {{0, 4, key(3)}, {0, 5, key(4)}, {0, 6, key(5)}}, 0};
    std::string ntx = encode_ntx_header(h);
    for (const NtxNode* n : {&root, &left, &right})
      ntx += encode_ntx_page(*n, key_len, h.max_items);
    const std::string ntx_path = path("CHGTABLE.NTX");
    testkit::write_file(ntx_path, ntx);
    if (has_perl_xbase()) {
      RunResult walk =
          run_capture({kPerl, "-MXBase::Index", "-e",
                       "$i=XBase::Index->new($ARGV[0],type=>'char') or die XBase::Index->errstr;"
                       "$i->prepare_select or die $i->errstr;"
                       "while(($k,$r)=$i->fetch){print \"$r \"}",
                       ntx_path});
      ASSERT_EQ(walk.exit_code, 0) << walk.err;
      EXPECT_EQ(walk.out, "1 2 3 4 5 6 ");
    }
    for (bool shared : {true, false}) {
      db.set_exclusive(!shared);
      ASSERT_OK(db.use(file, {ntx_path}));
      EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
      db.close_all();
    }
    db.set_exclusive(true);
    ASSERT_OK(db.use(file, {ntx_path}));
    append_code("C25");
    ASSERT_OK(db.seek(Value("99C4")).status());
    ASSERT_TRUE(db.found());
    ASSERT_OK(db.replace("CHG_CODE", Value("A1")));
    EXPECT_TRUE(db.verify_index(1, true).ok()) << db.verify_index(1, true).status.message();
    EXPECT_EQ(walk(), (std::vector<uint32_t>{5, 1, 2, 3, 7, 4, 6}));
    db.close_all();
    const std::string after = testkit::read_file(ntx_path);
    EXPECT_EQ(std::string(after.c_str() + 22), expr);
  }
}

}  // namespace
}  // namespace kx::xbase::test
