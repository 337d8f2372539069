// Tables: the bytes on disk, field conversions, memo fields, and damaged
// files that must come back as errors.
#include <filesystem>

#include "platform/fs/file_system_wrapper.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/field.h"
#include "testkit/counting_file_system.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

class TableTest : public XbaseTest {};

// Reads four bytes, lowest first. The step through unsigned char matters where char is signed: a
// byte of 0x80 or more would otherwise fill the higher bits with ones and spoil the sum. The
// caller makes sure that o + 3 lies inside the string.
uint32_t u32(const std::string& b, size_t o) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[o])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[o + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[o + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[o + 3])) << 24;
}

TEST_F(TableTest, CodeTableBytesAreStandardDbase3) {
  make_codes("ICD9.DBF", {{"001.0", "1"}, {"V01", "2"}});
  ASSERT_OK(db.go_to(2));
  ASSERT_OK(db.delete_record());
  ASSERT_OK(db.commit());
  // 32 bytes of fixed header, 32 for each of the three fields and one terminator make 129.
  EXPECT_EQ(db.header_length(), 129);
  // One byte for the deletion mark, then CODE with 6, R_NO with 1 and DESC with 67 make 75.
  EXPECT_EQ(db.record_length(), 75);
  std::string b = testkit::read_file(path("ICD9.DBF"));
  // The last byte counted is the end mark 0x1A. A wrong size stops the test here, before the fixed
  // offsets below are used.
  ASSERT_EQ(b.size(), 129u + 2 * 75 + 1);
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(u32(b, 4), 2u);
  // Without the cast the comparison fails where char is signed, since the stored byte then reads
  // as -127.
  EXPECT_EQ(b[8], static_cast<char>(129));
  EXPECT_EQ(b[10], 75);
  // The length is given because a plain literal would end at the first zero byte, and the zeros
  // that fill the name's 11 bytes are part of the check.
  EXPECT_EQ(b.substr(32, 11), std::string("CODE\0\0\0\0\0\0\0", 11));
  // Descriptors start at 32, 64 and 96; the type sits 11 bytes into each and the width 16 bytes
  // in, hence 43 and 48 for CODE.
  EXPECT_EQ(b[43], 'C');
  EXPECT_EQ(b[48], 6);
  EXPECT_EQ(b.substr(64, 4), "R_NO");
  EXPECT_EQ(b[96 + 16], 67);
  EXPECT_EQ(b[128], 0x0D);
  // The first record follows the header directly: a blank for "not deleted", CODE padded to six,
  // then R_NO.
  EXPECT_EQ(b.substr(129, 8), " 001.0 1");
  EXPECT_EQ(b.substr(129 + 8, 11), "desc of 001");
  // The second record starts 75 bytes later, and its asterisk is the deletion made above.
  EXPECT_EQ(b.substr(129 + 75, 8), "*V01   2");
  EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(TableTest, ReplaceConvertsCutsAndPads) {
  ASSERT_OK(db.create_table(path("F.DBF"), {{"NAME", 'C', 5, 0, 0},
                                            {"QTY", 'N', 7, 2, 0},
                                            {"WHEN", 'D', 8, 0, 0},
                                            {"OK", 'L', 1, 0, 0}}));
  ASSERT_OK(db.use(path("F.DBF")));
  ASSERT_OK(db.append_blank());
  EXPECT_EQ(db.field("NAME")->str(), "     ");
  EXPECT_EQ(db.field("QTY")->num(), 0);
  EXPECT_TRUE(db.field("WHEN")->date().blank());
  EXPECT_FALSE(db.field("OK")->logical());
  // Field names match whatever their case, and a text longer than the field is cut without an
  // error.
  ASSERT_OK(db.replace("name", Value("ABCDEFG")));
  EXPECT_EQ(db.field("NAME")->str(), "ABCDE");
  ASSERT_OK(db.replace("NAME", Value("AB")));
  EXPECT_EQ(db.field("NAME")->str(), "AB   ");
  ASSERT_OK(db.replace("QTY", Value(-12.345)));
  EXPECT_DOUBLE_EQ(db.field("QTY")->num(), -12.35);
  ASSERT_OK(db.replace("WHEN", Value(Date::from_ymd(1991, 10, 1))));
  ASSERT_OK(db.replace("OK", Value(true)));
  std::string b = testkit::read_file(path("F.DBF"));
  // The record is 1 + 5 + 7 + 8 + 1 = 22 bytes long and is followed only by the end mark. Text is
  // padded on the right, the number is rounded and padded on the left. There is no commit before
  // the read, so each replace must already have reached the file.
  EXPECT_EQ(b.substr(b.size() - 1 - 22, 22), " AB    -12.3519911001T");
  struct Bad {
    const char* field;
    Value v;
    // 123456.00 needs nine characters and QTY has seven. Unlike a long text, a number that does
    // not fit is refused, not cut.
    const char* message;
  } bad[] = {{"QTY", Value(123456.0), "field numeric overflow"},
             {"QTY", Value("1"), "type mismatch"},
             {"WHEN", Value(3), "type mismatch"},
             {"NOPE", Value(1), "undefined identifier NOPE"}};
  for (const Bad& x : bad) {
    Status st = db.replace(x.field, x.v);
    EXPECT_NE(st.message().find(x.message), std::string::npos) << x.field << ": " << st.message();
  }
  EXPECT_EQ(testkit::read_file(path("F.DBF")), b);  // nothing written by the refused ones
}

TEST_F(TableTest, AppendWithValuesWritesTheWholeRecordOrNothing) {
  make_codes("ICD9.DBF", {{"002", "1"}});
  ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
  ASSERT_OK(db.append_record({{"code", Value("001")}, {"R_NO", Value("2")}}));
  EXPECT_EQ(db.recno(), 2u);
  EXPECT_EQ(db.field("DESC")->str(), std::string(67, ' '));
  // The key sought has CODE padded to its full six characters before R_NO, as the index expression
  // builds it.
  ASSERT_OK(db.seek(Value("001   2")).status());
  EXPECT_TRUE(db.found());
  // The walk follows the index, so record 2 with code 001 comes before record 1 with code 002.
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2, 1}));
  const std::string before = testkit::read_file(path("ICD9.DBF"));
  // In both lists the first value is good and the second is not: an unknown field, then a number
  // for a text field. An append that stored values one by one would leave a record with 003
  // behind.
  for (const auto& bad : std::vector<std::vector<std::pair<std::string, Value>>>{
           {{"CODE", Value("003")}, {"NOPE", Value("x")}},
           {{"CODE", Value("003")}, {"R_NO", Value(1)}}}) {
    EXPECT_FALSE(db.append_record(bad).is_ok());
    EXPECT_EQ(db.lastrec(), 2u);
  }
  // Comparing the whole file also covers the header, where a changed count or date would show.
  EXPECT_EQ(testkit::read_file(path("ICD9.DBF")), before);
  EXPECT_TRUE(db.verify_index(1).ok());
}

TEST_F(TableTest, MemoFieldsAreReadWrittenAndKeptAcrossReopen) {
  ASSERT_OK(db.create_table(path("M.DBF"), {{"ID", 'C', 3, 0, 0}, {"NOTES", 'M', 10, 0, 0}}));
  ASSERT_OK(db.use(path("M.DBF")));
  std::string long_text(1500, 'x');
  ASSERT_OK(db.append_blank());
  ASSERT_OK(db.replace("NOTES", Value("first note")));
  ASSERT_OK(db.append_blank());
  ASSERT_OK(db.replace("NOTES", Value(long_text)));
  ASSERT_OK(db.append_blank());  // no memo
  // Using the table again opens it anew at record 1, so the memos below come from the files.
  ASSERT_OK(db.use(path("M.DBF")));
  EXPECT_EQ(db.field("NOTES")->str(), "first note");
  ASSERT_OK(db.skip(1));
  EXPECT_EQ(db.field("NOTES")->str(), long_text);
  ASSERT_OK(db.skip(1));
  EXPECT_EQ(db.field("NOTES")->str(), "");
  std::string dbf = testkit::read_file(path("M.DBF"));
  EXPECT_EQ(static_cast<unsigned char>(dbf[0]), 0x83);
  std::string dbt = testkit::read_file(path("M.DBT"));
  // Blocks are 512 bytes, so 1,500 characters and two end marks take three of them; the number at
  // the start of the file is the next free block, 5.
  EXPECT_EQ(u32(dbt, 0), 5u);  // block 1, then blocks 2-4 for 1,502 bytes
  // Block 0 is the memo file's header, so the first memo starts at 512 and ends with two 0x1A
  // bytes.
  EXPECT_EQ(dbt.substr(512, 12), "first note\x1A\x1A");
}

TEST_F(TableTest, MissingMemoFileIsAnOpenError) {
  ASSERT_OK(db.create_table(path("M.DBF"), {{"NOTES", 'M', 10, 0, 0}}));
  // The removal must succeed, which also shows that create_table made the memo file.
  ASSERT_TRUE(std::filesystem::remove(path("M.DBT")));
  Status st = db.use(path("M.DBF"));
  EXPECT_FALSE(st);
  EXPECT_NE(st.message().find("M.DBT"), std::string::npos) << st.message();
  EXPECT_FALSE(db.used());
}

// An open reads the header in one read when its first read covers it, and
// reads a longer one again whole; either way it finds every field.
TEST_F(TableTest, OpenReadsAHeaderItsFirstReadCoversOnce) {
  struct Case {
    size_t fields;  // the header is 33 + 32 per field long
    int reads;
  };
  // 30 fields make a header of 993 bytes and 31 make one of 1,025, so the middle two cases sit on
  // either side of what the first read covers.
  for (const Case& c : {Case{3, 1}, Case{30, 1}, Case{31, 2}, Case{40, 2}}) {
    SCOPED_TRACE(c.fields);
    std::vector<FieldDef> fields;
    for (size_t i = 0; i < c.fields; ++i) fields.push_back({"F" + std::to_string(i), 'C', 2, 0, 0});
    const std::string name = "H" + std::to_string(c.fields) + ".DBF";
    ASSERT_OK(db.create_table(path(name), fields));
    // Only files ending in .DBF are counted.
    testkit::CountingFileSystem fs(posix_file_system(), ".DBF");
    auto t = Table::open(fs, system_clock(), path(name), OpenOptions{});
    ASSERT_OK(t.status());
    EXPECT_EQ(fs.reads(), c.reads);
    ASSERT_EQ((*t)->fields().size(), c.fields);
    // The last field lies at the end of the header, the part a short first read would miss.
    EXPECT_EQ((*t)->fields().back().name, fields.back().name);
  }
}

TEST_F(TableTest, InvalidStructuresAreRefused) {
  // In turn: no fields, a name starting with a digit, width 0, an unknown type, a number too wide,
  // a number whose four decimals and point leave no room for a digit, two names that differ only
  // in case, and a name of 11 characters, which leaves no room for the closing zero in its 11
  // bytes.
  std::vector<std::vector<FieldDef>> bad = {
      {},
      {{"1ST", 'C', 5, 0, 0}},
      {{"A", 'C', 0, 0, 0}},
      {{"A", 'X', 5, 0, 0}},
      {{"A", 'N', 20, 0, 0}},
      {{"A", 'N', 5, 4, 0}},
      {{"A", 'C', 5, 0, 0}, {"a", 'C', 5, 0, 0}},
      {{"NAMETOOLONG", 'C', 5, 0, 0}},
  };
  for (const auto& fields : bad)
    EXPECT_EQ(db.create_table(path("X.DBF"), fields).code(), Err::Invalid);
  // A refused structure must not leave a file behind.
  EXPECT_FALSE(posix_file_system().exists(path("X.DBF")));
}

// Each damage of a valid two-record table, and the words of its error.
TEST_F(TableTest, DamagedTablesComeBackAsErrors) {
  make_codes("GOOD.DBF", {{"001", "1"}, {"002", "1"}});
  db.close_all();
  const std::string good = testkit::read_file(path("GOOD.DBF"));
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"cut inside the header", [](std::string& b) { b.resize(40); }},
      {"cut inside the records", [](std::string& b) { b.resize(129 + 75 + 10); }},
      {"count larger than the file", [](std::string& b) { b[4] = 50; }},
      {"not a dBASE table", [](std::string& b) { b[0] = 0x7B; }},
      {"header length too small",
       [](std::string& b) {
         // A length of 40 leaves 8 bytes after the fixed part, less than a single 32-byte
         // descriptor.
         b[8] = 40;
         b[9] = 0;
       }},
      {"record length disagrees", [](std::string& b) { b[10] = 74; }},
      {"field of width 0", [](std::string& b) { b[32 + 16] = 0; }},
      {"field without a name", [](std::string& b) { b[64] = 0; }},
      {"no terminator",
       [](std::string& b) {
         // The terminator is overwritten and the length lowered to 128, so the three descriptors
         // fill the header exactly and nothing closes the list.
         b[128] = 'X';
         b[8] = static_cast<char>(128);
       }},
  };
  for (const Damage& d : cases) {
    // Each damage is applied to a fresh copy, so no case depends on the one before it.
    std::string b = good;
    d.apply(b);
    testkit::write_file(path("BAD.DBF"), b);
    Status st = db.use(path("BAD.DBF"));
    EXPECT_EQ(st.code(), Err::Corrupt) << d.what << ": " << st.message();
    EXPECT_NE(st.message().find("table file corrupted"), std::string::npos)
        << d.what << ": " << st.message();
    EXPECT_FALSE(db.used()) << d.what;
    EXPECT_EQ(testkit::read_file(path("BAD.DBF")), b)
        << d.what << ": a failed open changed the file";
  }
  // A file that is not there is told apart from a damaged one by its code.
  Status missing = db.use(path("NONE.DBF"));
  EXPECT_EQ(missing.code(), Err::NotFound);
  EXPECT_NE(missing.message().find("open error"), std::string::npos);
}

TEST_F(TableTest, DamagedIndexesComeBackAsErrors) {
  make_codes("T.DBF", {});
  for (int i = 0; i < 200; ++i) {
    ASSERT_OK(db.append_blank());
    // The product is reduced first, then 1000 is added. As 7 and 200 share no factor, the 200
    // codes are the numbers 1000 to 1199, each once and in mixed order: i = 1 gives 1007, i = 29
    // gives 1003.
    ASSERT_OK(db.replace("CODE", Value(std::to_string(1000 + i * 7 % 200))));
  }
  ASSERT_OK(db.index_on("CODE", path("T.NTX")));
  db.close_all();
  const std::string good = testkit::read_file(path("T.NTX"));
  ASSERT_GT(good.size(), 4096u);
  // The offsets used below: the root's position starts at byte 4, the free list's at 8, the key
  // length at 14 and the expression at 22. The first page starts at 1024 with its key count, and
  // its entries at 128 within the page. An entry is 14 bytes, 8 before the key and 6 of key, so
  // swapping the fourth key characters of two neighbours puts them out of order.
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  } cases[] = {
      {"cut to half a header", [](std::string& b) { b.resize(100); }},
      {"cut inside the pages", [](std::string& b) { b.resize(b.size() - 600); }},
      {"bad signature", [](std::string& b) { b[0] = 9; }},
      {"root beyond the end", [](std::string& b) { b[6] = 0x7F; }},
      {"key length zero", [](std::string& b) { b[14] = 0; }},
      {"keys out of order",
       [](std::string& b) { std::swap(b[1024 + 128 + 8 + 3], b[1024 + 128 + 14 + 8 + 3]); }},
      {"count too high", [](std::string& b) { b[1024] = static_cast<char>(0xFF); }},
      {"free list into the root",
       [](std::string& b) {
         // Copying the root's position into the free list makes one page both in use and free; a
         // later insert could take it and overwrite the root.
         b[8] = b[4];
         b[9] = b[5];
         b[10] = b[6];
         b[11] = b[7];
       }},
      {"a key dropped", [](std::string& b) { b[1024] = static_cast<char>(b[1024] - 1); }},
      {"no expression", [](std::string& b) { b[22] = 0; }},
      {"unknown field in the key", [](std::string& b) { b[22] = 'X'; }},
  };
  for (const Damage& d : cases) {
    std::string b = good;
    d.apply(b);
    testkit::write_file(path("BAD.NTX"), b);
    Status st = db.use(path("T.DBF"), {path("BAD.NTX")});
    EXPECT_EQ(st.code(), Err::Corrupt) << d.what << ": " << st.message();
    EXPECT_NE(st.message().find("index file corrupted"), std::string::npos)
        << d.what << ": " << st.message();
    EXPECT_FALSE(db.used()) << d.what;
  }
  // The table still opens with its sound index, so the refusals came from the damaged copies and
  // left nothing locked.
  ASSERT_OK(db.use(path("T.DBF"), {path("T.NTX")}));
}

// A file system on which nothing may be opened for writing (a read-only
// share, or files without write permission).
class ReadOnlyFs final : public FileSystemWrapper {
 public:
  ReadOnlyFs() : FileSystemWrapper(posix_file_system()) {}
  Result<std::unique_ptr<File>> open(const std::string& p, OpenMode mode) override {
    if (mode != OpenMode::Read) return Status(Err::Access, "open " + p + ": Permission denied", 13);
    return FileSystemWrapper::open(p, mode);
  }
  // Removing, renaming and making directories are refused as well, so a write cannot get through
  // by way of a second file.
  Status remove(const std::string& p) override { return Status(Err::Access, "remove " + p); }
  Status rename(const std::string& f, const std::string&) override {
    return Status(Err::Access, "rename " + f);
  }
  Status make_dir(const std::string& d) override { return Status(Err::Access, "mkdir " + d); }
};

TEST_F(TableTest, ReadOnlyTableOpensAndRefusesWrites) {
  make_codes("RO.DBF", {{"001", "1"}});
  ASSERT_OK(db.index_on("CODE", path("RO.NTX")));
  // The first engine holds the files exclusively and has to let go before the reader opens them.
  db.close_all();
  ReadOnlyFs ro;
  Engine reader(ro, system_clock());
  // The open has to make do with OpenMode::Read, the one mode this file system grants.
  ASSERT_OK(reader.use(path("RO.DBF"), {path("RO.NTX")}));
  EXPECT_EQ(reader.field("CODE")->str(), "001   ");
  ASSERT_OK(reader.seek(Value("001")).status());
  EXPECT_TRUE(reader.found());
  // Each write must report the denied access itself, since the open gave no error to warn the
  // caller.
  EXPECT_EQ(reader.replace("CODE", Value("X")).code(), Err::Access);
  EXPECT_EQ(reader.append_blank().code(), Err::Access);
  EXPECT_EQ(reader.delete_record().code(), Err::Access);
  EXPECT_EQ(reader.save_memory(path("X.MEM"), MemStore(), "").code(), Err::Access);
}

TEST(FieldCodec, DecodesWhatOtherProgramsWrite) {
  FieldDef n{"N", 'N', 6, 2, 1}, d{"D", 'D', 8, 0, 1}, l{"L", 'L', 1, 0, 1};
  EXPECT_DOUBLE_EQ(decode_field(n, "  1.50").num(), 1.5);
  EXPECT_DOUBLE_EQ(decode_field(n, "      ").num(), 0);
  // Asterisks are what dBASE programs store for a number that did not fit; they read as 0.
  EXPECT_DOUBLE_EQ(decode_field(n, "******").num(), 0);
  EXPECT_EQ(decode_field(d, "20260131").date(), Date::from_ymd(2026, 1, 31));
  // February 31 becomes a blank date and is not carried over into March.
  EXPECT_TRUE(decode_field(d, "20260231").date().blank());
  EXPECT_TRUE(decode_field(d, "        ").date().blank());
  for (const char* t : {"T", "t", "Y", "y"}) EXPECT_TRUE(decode_field(l, t).logical()) << t;
  // A question mark or a blank is a logical value never filled in, and counts as false.
  for (const char* f : {"F", "n", "?", " "}) EXPECT_FALSE(decode_field(l, f).logical()) << f;
  // The value rounds to zero and must lose its sign, so "-0.00" is never stored.
  EXPECT_EQ(*encode_field(n, Value(-0.001)), "  0.00");
  EXPECT_EQ(*encode_field(n, Value(999.99)), "999.99");
  // 999.99 fills the six characters exactly; 1000.00 would need seven.
  EXPECT_FALSE(encode_field(n, Value(1000.0)));
}

}  // namespace
}  // namespace kx::xbase::test
