// Independent readers agree with the engine: dbfread reads the tables it
// writes, Perl's XBase::Index walks the indexes it builds, and a table made
// by python3-dbf is opened, extended and indexed here and still reads
// there.
#include <sstream>

#include "xbase/subprocess.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

// A newline at the very end adds no empty last element, so the final newline printed by the child
// needs no entry in the expected lists; empty output gives an empty vector.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class ReadersTest : public XbaseTest {};

// Writes three records with the engine, then has a separate Python process read them back, so a
// mistake shared by the engine's own reader and writer would still show.
TEST_F(ReadersTest, DbfreadReadsEveryRecordAndField) {
  if (!has_python_module("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  ASSERT_OK(db.create_table(path("OUT.DBF"), {{"CODE", 'C', 6, 0, 0},
                                              {"QTY", 'N', 8, 2, 0},
                                              {"WHEN", 'D', 8, 0, 0},
                                              {"OK", 'L', 1, 0, 0},
                                              {"NOTES", 'M', 10, 0, 0}}));
  ASSERT_OK(db.use(path("OUT.DBF")));
  struct Row {
    const char* code;
    double qty;
    int year;
    bool ok;
    const char* notes;
  } rows[] = {{"001.0", -12.5, 1991, true, "first"},
              {"V01", 0, 0, false, ""},
              {"E800", 99999.99, 2026, true, "x\ny"}};
  for (const Row& r : rows) {
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("CODE", Value(r.code)));
    ASSERT_OK(db.replace("QTY", Value(r.qty)));
    // Year 0 marks a row whose date is left as append_blank made it; dbfread must then report None
    // for it.
    if (r.year) {
      ASSERT_OK(db.replace("WHEN", Value(Date::from_ymd(r.year, 2, 28))));
    }
    ASSERT_OK(db.replace("OK", Value(r.ok)));
    ASSERT_OK(db.replace("NOTES", Value(r.notes)));
  }
  // Record 2 is V01. Once marked deleted it moves from dbfread's main list to its deleted list,
  // which makes the counts "2 1" and puts V01 last in the printout although it lies between the
  // others in the file.
  ASSERT_OK(db.go_to(2));
  ASSERT_OK(db.delete_record());
  ASSERT_OK(db.commit());
  RunResult r =
      run_capture({kPython, "-c",
                   "import dbfread,sys\n"
                   "t=dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
                   "print(len(t), len(t.deleted))\n"
                   "for rec in list(t)+list(t.deleted):\n"
                   "  print(repr(rec['CODE']), repr(rec['QTY']), str(rec['WHEN']), rec['OK'], "
                   "repr(rec['NOTES']))\n",
                   path("OUT.DBF")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The memo x, newline, y is printed through repr, so the newline comes out as a backslash and an
  // n, and the record stays on one line for lines().
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "2 1",
                              "'001.0' -12.5 1991-02-28 True 'first'",
                              "'E800' 99999.99 2026-02-28 True 'x\\ny'",
                              "'V01' 0.0 None False None",
                          }));
}

TEST_F(ReadersTest, PerlXBaseIndexWalksTheIndexInKeyOrder) {
  if (!has_perl_xbase()) GTEST_SKIP() << "libdbd-xbase-perl not installed";
  // Appends 400 records to the table in use and notes each expected key with its record number.
  // The number i is right only when the table starts out empty.
  auto fill = [&](std::vector<std::pair<std::string, uint32_t>>& keys) {
    for (uint32_t i = 1; i <= 400; ++i) {
      char code[8];
      // 997 is prime, so the three leading digits differ for each i and no two keys are equal. The
      // keys also arrive out of order: i = 1 gives 131.1, i = 2 gives 262.2 and i = 8 gives 051.2.
      std::snprintf(code, sizeof code, "%03u.%u", (i * 131) % 997, i % 3);
      ASSERT_OK(db.append_blank());
      ASSERT_OK(db.replace("CODE", Value(code)));
      ASSERT_OK(db.replace("R_NO", Value(std::to_string(i % 2 + 1))));
      // The key is taken from the stored fields, not from code, so that it carries the padding
      // CODE+R_NO has in the index: record 1 gives "131.1 2".
      keys.emplace_back(db.field("CODE")->str() + db.field("R_NO")->str(), i);
    }
  };
  auto perl_walk = [&](const std::string& ntx) {
    RunResult r =
        run_capture({kPerl, "-MXBase::Index", "-e",
                     "$i=XBase::Index->new($ARGV[0],type=>'char') or die XBase::Index->errstr;"
                     "$i->prepare_select or die $i->errstr;"
                     "while(($k,$r)=$i->fetch){print \"$k\\t$r\\n\"}",
                     ntx});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  make_codes("ICD9.DBF", {});
  std::vector<std::pair<std::string, uint32_t>> want;
  fill(want);
  // Pairs sort by key first, and since the keys are unique the record number never decides; this
  // is the order the Perl walk must print.
  std::sort(want.begin(), want.end());
  std::string expected;
  for (auto& [k, r] : want) expected += k + "\t" + std::to_string(r) + "\n";
  // A built index and a deep one of small pages.
  for (int items : {0, 3}) {
    // The number of keys on a page changes the shape of the tree but must not change the walk, so
    // both passes are held to the same text.
    db.set_index_page_items_for_test(items);
    ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
    EXPECT_EQ(perl_walk(path("ICD9.NTX")), expected) << "items " << items;
  }
  // One grown from empty by inserts, page splits and key moves.
  make_codes("GROWN.DBF", {});
  // The index is made while the table is still empty, so fill() exercises its upkeep: each append
  // and each replaced key field changes it.
  ASSERT_OK(db.index_on("CODE+R_NO", path("GROWN.NTX")));
  std::vector<std::pair<std::string, uint32_t>> again;
  fill(again);
  EXPECT_TRUE(db.verify_index(1).ok());
  // fill() writes the same 400 records in the same order as before, so the text expected for the
  // first table holds here too.
  EXPECT_EQ(perl_walk(path("GROWN.NTX")), expected);
}

TEST_F(ReadersTest, PracticeTableMadeByPythonDbfSurvivesTheEngine) {
  if (!has_python_module("dbf")) GTEST_SKIP() << "python3-dbf not installed";
  RunResult made =
      run_capture({kPython, "-c",
                   "import dbf,sys,datetime\n"
                   "t=dbf.Table(sys.argv[1], 'CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(40); "
                   "LUPDATE D', dbf_type='db3')\n"
                   "t.open(dbf.READ_WRITE)\n"
                   "t.append(('01','99213','Office visit',datetime.date(2025,12,1)))\n"
                   "t.append(('99','','ICD-9-CM DIAGNOSTIC CODES',datetime.date(2025,12,2)))\n"
                   "t.close()\n",
                   path("CHGTABLE.DBF")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  db.set_exclusive(false);
  ASSERT_OK(db.use(path("CHGTABLE.DBF")));
  EXPECT_EQ(db.lastrec(), 2u);
  ASSERT_OK(db.go_to(2));
  EXPECT_EQ(db.field("CHG_DESC")->str().substr(0, 25), "ICD-9-CM DIAGNOSTIC CODES");
  EXPECT_EQ(db.field("LUPDATE")->date(), Date::from_ymd(2025, 12, 2));
  ASSERT_OK(db.index_on("CHG_TABLE+UPPER(CHG_DESC)", path("CHGTABL2.NTX")));
  ASSERT_OK(db.index_on("CHG_TABLE+CHG_CODE", path("CHGTABLE.NTX")));
  // CHGTABLE.NTX comes first in the list, which makes it index 1 and the order the seek below goes
  // through.
  ASSERT_OK(db.use(path("CHGTABLE.DBF"), {path("CHGTABLE.NTX"), path("CHGTABL2.NTX")}));
  ASSERT_OK(db.append_blank());
  ASSERT_OK(db.replace("CHG_TABLE", Value("99")));
  ASSERT_OK(db.replace("CHG_CODE", Value("250.00")));
  ASSERT_OK(db.replace("CHG_DESC", Value("Diabetes mellitus")));
  ASSERT_OK(db.replace("LUPDATE", Value(Date::from_ymd(2026, 1, 5))));
  ASSERT_OK(db.commit());
  // In shared use the appended record stays locked until it is released here.
  db.unlock();
  // The key is CHG_TABLE and CHG_CODE run together, "99" and "250.00" with two trailing blanks, so
  // the value sought matches its first eight characters.
  ASSERT_OK(db.seek(Value("99250.00")).status());
  EXPECT_TRUE(db.found());
  EXPECT_TRUE(db.verify_index(1).ok());
  EXPECT_TRUE(db.verify_index(2).ok());
  db.close_all();
  RunResult read = run_capture(
      {kPython, "-c",
       "import dbf,sys\n"
       "t=dbf.Table(sys.argv[1])\n"
       "t.open(dbf.READ_ONLY)\n"
       "for r in t:\n"
       "  print('|'.join([r.chg_table, r.chg_code.strip(), r.chg_desc.strip(), str(r.lupdate)]))\n"
       "t.close()\n",
       path("CHGTABLE.DBF")});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  // Python walks the table in record order, so the record added by the engine comes last, after
  // the two that Python wrote itself.
  EXPECT_EQ(lines(read.out), (std::vector<std::string>{"01|99213|Office visit|2025-12-01",
                                                       "99||ICD-9-CM DIAGNOSTIC CODES|2025-12-02",
                                                       "99|250.00|Diabetes mellitus|2026-01-05"}));
}

}  // namespace
}  // namespace kx::xbase::test
