// Structure tables and bulk transfers, the way the code table is created,
// loaded, packed and erased.
#include <filesystem>

#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

// The helpers here build a table from a structure table, which holds one record per field of the
// table to be made, and turn a field list into short strings, so that a mismatch between two
// structures prints readably.
class TransferTest : public XbaseTest {
 protected:
  // The three-step creation through a structure table, as the code table
  // and the work table are made.
  void create_via_structure(const std::string& target, const std::vector<FieldDef>& fields) {
    // The order matters: the structure table is created empty and then opened, because the appends
    // and replaces below act on the table open in the current area.
    ASSERT_OK(db.create_structure_table(path("TEMP.DBF")));
    ASSERT_OK(db.use(path("TEMP.DBF")));
    for (const FieldDef& f : fields) {
      ASSERT_OK(db.append_blank());
      ASSERT_OK(db.replace("FIELD_NAME", Value(f.name)));
      // The type is a single char, so it is wrapped in a one-character string before it becomes a
      // Value.
      ASSERT_OK(db.replace("FIELD_TYPE", Value(std::string(1, f.type))));
      ASSERT_OK(db.replace("FIELD_LEN", Value(f.len)));
      ASSERT_OK(db.replace("FIELD_DEC", Value(f.dec)));
    }
    ASSERT_OK(db.create_from(target, path("TEMP.DBF")));  // TEMP.DBF still open here
    // The structure table is still in use in this area, so erasing it is refused as busy; it goes
    // only after the close below.
    EXPECT_EQ(db.erase(path("TEMP.DBF")).code(), Err::Busy);
    db.close();
    ASSERT_OK(db.erase(path("TEMP.DBF")));
  }
  // Gives each field as name:type, length and decimals, so a CODE field of type C and length 6
  // becomes "CODE:C6.0". The remaining FieldDef member is left out of the comparison.
  static std::vector<std::string> names(const std::vector<FieldDef>& f) {
    std::vector<std::string> out;
    for (const FieldDef& x : f)
      out.push_back(x.name + ":" + x.type + std::to_string(x.len) + "." + std::to_string(x.dec));
    return out;
  }
};

TEST_F(TransferTest, CreateFromAStructureTable) {
  create_via_structure(path("ICD9.DBF"),
                       {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}});
  ASSERT_OK(db.use(path("ICD9.DBF")));
  EXPECT_EQ(names(db.fields()), (std::vector<std::string>{"CODE:C6.0", "R_NO:C1.0", "DESC:C67.0"}));
  // 1 byte for the deletion mark plus 6 + 1 + 67 for the fields makes 75.
  EXPECT_EQ(db.record_length(), 75);
  EXPECT_EQ(db.lastrec(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("TEMP.DBF")));
}

TEST_F(TransferTest, StructureRoundTripKeepsEveryKindOfField) {
  // NAME is 300 wide on purpose: that is more than one byte can hold, so its length has to be
  // split over two columns of the structure table.
  std::vector<FieldDef> fields = {{"NAME", 'C', 300, 0, 0},
                                  {"AMOUNT", 'N', 10, 2, 0},
                                  {"WHEN", 'D', 8, 0, 0},
                                  {"FLAG", 'L', 1, 0, 0},
                                  {"NOTES", 'M', 10, 0, 0}};
  ASSERT_OK(db.create_table(path("A.DBF"), fields));
  ASSERT_OK(db.use(path("A.DBF")));
  ASSERT_OK(db.copy_structure_extended(path("S.DBF")));
  ASSERT_OK(db.create_from(path("B.DBF"), path("S.DBF")));
  ASSERT_OK(db.use(path("B.DBF")));
  EXPECT_EQ(names(db.fields()), names(fields));
  ASSERT_OK(db.use(path("S.DBF")));
  EXPECT_EQ(db.lastrec(), 5u);
  // The table has just been opened, so this reads the first row, NAME. 300 is 1 * 256 + 44, which
  // puts 44 in FIELD_LEN and 1 in FIELD_DEC.
  EXPECT_EQ(db.field("FIELD_LEN")->num(), 300 % 256);  // wide character fields keep the high byte
  EXPECT_EQ(db.field("FIELD_DEC")->num(), 1);
  // A structure with a bad field creates nothing.
  ASSERT_OK(db.go_to(2));
  // Record 2 describes AMOUNT; the other four rows stay valid, so a single bad type is enough to
  // refuse the whole structure.
  ASSERT_OK(db.replace("FIELD_TYPE", Value("X")));
  EXPECT_EQ(db.create_from(path("C.DBF"), path("S.DBF")).code(), Err::Invalid);
  EXPECT_FALSE(std::filesystem::exists(path("C.DBF")));
}

TEST_F(TransferTest, AppendFromATableMatchesFieldsByName) {
  // The source differs from the target on purpose: another field order, a wider DESC, a field the
  // target lacks, and QTY as a number where the target has text.
  ASSERT_OK(db.create_table(path("SRC.DBF"), {{"DESC", 'C', 80, 0, 0},
                                              {"CODE", 'C', 6, 0, 0},
                                              {"EXTRA", 'C', 3, 0, 0},
                                              {"QTY", 'N', 4, 0, 0}}));
  ASSERT_OK(db.use(path("SRC.DBF")));
  for (int i = 1; i <= 4; ++i) {
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("CODE", Value("00" + std::to_string(i))));
    // 6 + 70 + 3 = 79 characters fit the source's 80 but not the target's 67, so the copy has to
    // cut the text.
    ASSERT_OK(
        db.replace("DESC", Value("line " + std::to_string(i) + std::string(70, '.') + "END")));
    ASSERT_OK(db.replace("QTY", Value(i * 10)));
    if (i == 2) {
      ASSERT_OK(db.delete_record());
    }
  }
  ASSERT_OK(db.create_table(path("DST.DBF"), {{"CODE", 'C', 6, 0, 0},
                                              {"R_NO", 'C', 1, 0, 0},
                                              {"DESC", 'C', 67, 0, 0},
                                              {"QTY", 'C', 5, 0, 0}}));
  ASSERT_OK(db.use(path("DST.DBF")));
  // The index is open before the append, so verify_index below shows whether the bulk append also
  // entered the new keys.
  ASSERT_OK(db.index_on("CODE", path("DST.NTX")));
  db.set_deleted(true);
  ASSERT_OK(db.append_from_table(path("SRC.DBF")));
  EXPECT_EQ(db.lastrec(), 3u);  // the marked record stays behind
  EXPECT_EQ(db.recno(), 3u);    // the last one appended is current
  EXPECT_TRUE(db.verify_index(1).ok());
  // Source record 2 was skipped, so target record 2 comes from source record 3: CODE "003" and QTY
  // 30.
  ASSERT_OK(db.go_to(2));
  EXPECT_EQ(db.field("CODE")->str(), "003   ");
  EXPECT_EQ(db.field("R_NO")->str(), " ");
  EXPECT_EQ(db.field("DESC")->str().size(), 67u);
  EXPECT_EQ(db.field("DESC")->str().substr(0, 7), "line 3.");
  EXPECT_EQ(db.field("QTY")->str(), "30   ");  // a number into a character field, as text
  db.set_deleted(false);
  // With deleted records shown, all four source records are added to the three already there,
  // making 7. They become records 4 to 7, so record 5 is the marked source record 2.
  ASSERT_OK(db.append_from_table(path("SRC.DBF")));
  EXPECT_EQ(db.lastrec(), 7u);
  ASSERT_OK(db.go_to(5));
  EXPECT_TRUE(db.deleted());  // shown records keep their mark
  EXPECT_TRUE(db.verify_index(1).ok());
  EXPECT_EQ(db.append_from_table(path("DST.DBF")).code(), Err::Invalid);  // itself
  EXPECT_EQ(db.append_from_table(path("NONE.DBF")).code(), Err::NotFound);
}

// A line without a break for 64 MB is refused, naming the file and the
// line.
TEST_F(TransferTest, AppendFromTextRefusesALineThatNeverEnds) {
  ASSERT_OK(db.create_table(path("TEMP1.DBF"), {{"DATA", 'C', 67, 0, 0}}));
  ASSERT_OK(db.use(path("TEMP1.DBF")));
  testkit::write_file(path("LONG.ASC"), "first\r\nsecond\n" + std::string((64u << 20) + 1, 'x'));
  const Status st = db.append_from_text(path("LONG.ASC"));
  EXPECT_EQ(st.message(),
            "line too long: " + path("LONG.ASC") + ": line 3 runs past 64 MB without a line break");
}

TEST_F(TransferTest, AppendFromTextPutsEachLineInAFixedWidthRecord) {
  ASSERT_OK(db.create_table(path("TEMP1.DBF"), {{"DATA", 'C', 67, 0, 0}}));
  ASSERT_OK(db.use(path("TEMP1.DBF")));
  std::string eighty(80, 'x');
  // Index 66 is the last character that fits a 67-wide field and index 67 the first one cut, so a
  // cut that is off by one changes the row compared below.
  eighty[66] = 'L';
  eighty[67] = 'C';
  // Five lines: CR LF, an empty one, one that is too long, a bare LF, and one ended by the 0x1A
  // end mark, after which nothing is read. The literal is split after \x1A because the "af" of
  // "after" would otherwise be taken as further hex digits.
  testkit::write_file(path("ICD9A91.ASC"), "\"001\",\"Cholera\"\r\n\r\n" + eighty +
                                               "\r\nlf only\nlast line without end\x1A"
                                               "after the end\r\n");
  ASSERT_OK(db.append_from_text(path("ICD9A91.ASC")));
  ASSERT_EQ(db.lastrec(), 5u);
  std::vector<std::string> rows;
  for (uint32_t r = 1; r <= 5; ++r) {
    ASSERT_OK(db.go_to(r));
    std::string s = db.field("DATA")->str();
    // The field comes back padded to its full width; the padding is stripped only after this
    // check, so the rows can be compared as plain text.
    ASSERT_EQ(s.size(), 67u);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    rows.push_back(s);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"\"001\",\"Cholera\"", "", eighty.substr(0, 67),
                                            "lf only", "last line without end"}));
  testkit::write_file(path("EMPTY.ASC"), "");
  // An empty file is not an error and adds no blank record, so the count stays at 5.
  ASSERT_OK(db.append_from_text(path("EMPTY.ASC")));
  EXPECT_EQ(db.lastrec(), 5u);
  // Several fields: cut at their widths, numbers and dates read as text.
  ASSERT_OK(db.create_table(path("S.DBF"),
                            {{"A", 'C', 3, 0, 0}, {"N", 'N', 5, 1, 0}, {"D", 'D', 8, 0, 0}}));
  ASSERT_OK(db.use(path("S.DBF")));
  // Cut at 3, 5 and 8 characters, the first line gives "abc", " 12.5" and "199110 1". The second
  // line ends inside the first field, which is padded to "de ".
  testkit::write_file(path("S.TXT"), "abc 12.5199110 1\nde\n");
  ASSERT_OK(db.append_from_text(path("S.TXT")));
  ASSERT_OK(db.go_top());
  EXPECT_EQ(db.field("A")->str(), "abc");
  EXPECT_DOUBLE_EQ(db.field("N")->num(), 12.5);
  EXPECT_TRUE(db.field("D")->date().blank());  // "19911 1" is no date
  ASSERT_OK(db.skip(1));
  EXPECT_EQ(db.field("A")->str(), "de ");
}

TEST_F(TransferTest, CopyToWithAConditionInIndexOrder) {
  // By CODE+R_NO the order is 001/1, 001/2, 390/1, E800/1, which is records 2, 4, 1, 3.
  make_codes("ICD9.DBF", {{"390", "1"}, {"001", "1"}, {"E800", "1"}, {"001", "2"}});
  ASSERT_OK(db.index_on("CODE+R_NO", path("ICD9.NTX")));
  ASSERT_OK(db.go_to(3));
  ASSERT_OK(db.delete_record());
  std::vector<uint32_t> visited;
  // The condition runs with the source positioned on the record in question, so it can use recno()
  // and deleted(). Record 3 is visited but refused, which leaves three copies.
  ASSERT_OK(db.copy_to(path("TEMPPACK.DBF"), [&]() -> Result<bool> {
    visited.push_back(db.recno());
    return !db.deleted();
  }));
  EXPECT_EQ(visited, (std::vector<uint32_t>{2, 4, 1, 3}));
  EXPECT_TRUE(db.eof());
  // The copy is opened in a second area so that the source and its index stay open in area 1.
  ASSERT_OK(db.select(2).status());
  ASSERT_OK(db.use(path("TEMPPACK.DBF")));
  EXPECT_EQ(db.lastrec(), 3u);
  std::vector<std::string> codes;
  for (uint32_t r = 1; r <= 3; ++r) {
    ASSERT_OK(db.go_to(r));
    codes.push_back(trimmed_code() + db.field("R_NO")->str());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"0011", "0012", "3901"}));
  db.close();
  ASSERT_OK(db.select(1).status());
  // A condition failing half way leaves no target, not even a partial one.
  ASSERT_OK(db.erase(path("TEMPPACK.DBF")));
  // The condition accepts two records and fails on the third, so the copy is already under way
  // when the error comes.
  int n = 0;
  Status st = db.copy_to(path("TEMPPACK.DBF"), [&]() -> Result<bool> {
    if (++n == 3) return Status(Err::Invalid, "expression error");
    return true;
  });
  EXPECT_FALSE(st);
  EXPECT_FALSE(std::filesystem::exists(path("TEMPPACK.DBF")));
  // Counting the files also catches a leftover under some other name, which the check for the
  // target alone would miss.
  EXPECT_EQ(files_left(), 2);  // ICD9.DBF, ICD9.NTX
}

TEST_F(TransferTest, MemosTravelWithCopiesAndAppends) {
  ASSERT_OK(db.create_table(path("M.DBF"), {{"ID", 'C', 2, 0, 0}, {"NOTES", 'M', 10, 0, 0}}));
  ASSERT_OK(db.use(path("M.DBF")));
  // A short memo, an empty one and one with a line break inside; ID stays blank.
  for (const char* note : {"one", "", "three has\r\nlines"}) {
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("NOTES", Value(note)));
  }
  ASSERT_OK(db.copy_to(path("COPY.DBF")));
  // The fields are in reverse order here, so the memo has to be matched by name and not by
  // position.
  ASSERT_OK(db.create_table(path("DEST.DBF"), {{"NOTES", 'M', 10, 0, 0}, {"ID", 'C', 2, 0, 0}}));
  ASSERT_OK(db.use(path("DEST.DBF")));
  ASSERT_OK(db.append_from_table(path("COPY.DBF")));
  // The first append reads the copy and the second the original, so records 4 to 6 must repeat the
  // texts of 1 to 3.
  ASSERT_OK(db.append_from_table(path("M.DBF")));
  ASSERT_EQ(db.lastrec(), 6u);
  for (uint32_t r = 1; r <= 6; ++r) {
    ASSERT_OK(db.go_to(r));
    const char* want[] = {"one", "", "three has\r\nlines"};
    EXPECT_EQ(db.field("NOTES")->str(), want[(r - 1) % 3]) << r;
  }
  // The memo texts of the copy live in a .DBT file of its own beside it.
  EXPECT_TRUE(std::filesystem::exists(path("COPY.DBT")));
}

TEST_F(TransferTest, EraseChecksPresenceAndUse) {
  make_codes("ICD9.DBF", {{"001", "1"}});
  EXPECT_EQ(db.erase(path("NONE.DBF")).code(), Err::NotFound);
  EXPECT_EQ(db.erase(path("ICD9.DBF")).code(), Err::Busy);
  // A second engine in the same process plays the other station.
  Engine other(posix_file_system(), system_clock());
  // This handle lets go first, so the refusal below can come only from the other engine's hold on
  // the file.
  db.close();
  ASSERT_OK(other.use(path("ICD9.DBF")));
  EXPECT_EQ(db.erase(path("ICD9.DBF")).code(), Err::Busy);  // another station has it open
  other.close_all();
  ASSERT_OK(db.erase(path("ICD9.DBF")));
  EXPECT_FALSE(std::filesystem::exists(path("ICD9.DBF")));
}

}  // namespace
}  // namespace kx::xbase::test
