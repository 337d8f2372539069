// ICD92200, the load of distribution files, through its screen.
#include "maintenance/load.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "maintenance/asc_rows.h"
#include "maintenance/maint_fixture.h"
#include "platform/console/keys.h"
#include "platform/core/program_end.h"

namespace kx::maint {
namespace {

using namespace kx::keys;
using testkit::ExpectedRecord;
using testkit::read_file;

// The records the converter defines for some bytes, at stored widths.
std::vector<ExpectedRecord> converted(const std::string& bytes) {
  std::vector<ExpectedRecord> out;
  for (const auto& r : convert_file(bytes))
    out.push_back({testkit::pad(r.code, 6), r.r_no, testkit::pad(r.desc, 67)});
  return out;
}

std::vector<ExpectedRecord> concat(std::vector<ExpectedRecord> a,
                                   const std::vector<ExpectedRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kSmall =
    "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n"
    "\"005.2\",\"Food poisoning due to Clostridium perfringens (C.\r\n"
    "welchii)\"\r\n"
    "\"E800.0\",\"Railway accident\"\r\n\x1a";

class Load : public ::testing::Test {
 protected:
  std::vector<ExpectedRecord> table() {
    return testkit::as_expected(testkit::read_code_table(st.data("ICD9.DBF")));
  }
  // Captures row `r` of the screen at every key read.
  void capture_rows(std::vector<int> rows) {
    st.console.set_read_hook([this, rows](ScriptedConsole& c) {
      std::string s;
      for (int r : rows) s += c.row_text(r) + "\n";
      seen.push_back(s);
    });
  }
  bool seen_at(int row_index_in_capture, int col, const std::string& text) const {
    for (const auto& s : seen) {
      size_t line_start = static_cast<size_t>(row_index_in_capture) * 81;
      if (s.size() >= line_start + 80 &&
          s.compare(line_start + static_cast<size_t>(col), text.size(), text) == 0)
        return true;
    }
    return false;
  }
  // Types a file name over the suggestion (deleting what is left of it)
  // and confirms the field.
  void type_name(const std::string& name) {
    st.keys(name);
    st.keys(std::string(20, static_cast<char>(kDel)));
    st.keys("\r");
  }
  testkit::MaintStation st;
  std::vector<std::string> seen;
};

// All four real files from one diskette, accepting every suggestion; then
// "N" at "Load another disk (Y/N):".
TEST_F(Load, FourRealFilesGiveTheRecordsOfTheirRows) {
  std::vector<ExpectedRecord> want;
  for (const char* f : testkit::kAscFiles) {
    st.copy_real_source(f);
    want = concat(want, testkit::expected_records(read_file(testkit::shared_data_path(f))));
  }
  testkit::open_code_table(st);
  st.key(kEnter);                               // drive A
  for (int i = 0; i < 4; ++i) st.keys("\r\r");  // suggested name, Continue Y
  st.keys("N\r");                               // Load another disk: N
  capture_rows({13, 14, 15, 16, 19, 20});
  ICD92200(*st.app);

  EXPECT_EQ(st.console.pending_keys(), 0u);
  const auto got = table();
  ASSERT_EQ(got.size(), 20804u);
  EXPECT_TRUE(got == want);
  EXPECT_EQ(testkit::check_against_tsv(got), "");
  EXPECT_EQ(testkit::check_indexes(st), "");
  // The list in name order with sizes, and the marker on the suggestion.
  EXPECT_TRUE(seen_at(0, 26, "ICD9A91.ASC"));
  EXPECT_TRUE(seen_at(0, 45, "  273,266"));
  EXPECT_TRUE(seen_at(3, 26, "ICD9D91.ASC"));
  EXPECT_TRUE(seen_at(0, 39, "<<*>>"));
  EXPECT_TRUE(seen_at(3, 39, "<<*>>"));
  EXPECT_TRUE(seen_at(4, 21, "Download file name.....:"));
  EXPECT_TRUE(seen_at(4, 46, "ICD9B91.ASC"));
  EXPECT_TRUE(seen_at(5, 31, "Continue (Y/N):"));
  EXPECT_TRUE(seen_at(5, 26, "Load another disk (Y/N):"));
  // Work files are gone.
  EXPECT_FALSE(std::filesystem::exists(st.data("TEMP1.DBF")));
  EXPECT_FALSE(std::filesystem::exists(st.work("TEMP.DBF")));
  // The code table is open again as the menu expects it.
  EXPECT_EQ(st.app->db.selected(), 15);
}

TEST_F(Load, MissingCodeTableIsCreatedByTheLoad) {
  st.put_source("SMALL.ASC", kSmall);
  ASSERT_FALSE(std::filesystem::exists(st.data("ICD9.DBF")));
  st.keys("\r\r\rN\r");
  ICD92200(*st.app);
  EXPECT_EQ(table(), converted(kSmall));
  EXPECT_EQ(testkit::check_indexes(st), "");
}

TEST_F(Load, SecondDiskLoadsTheSameFileAgain) {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  st.keys("\r\r\r");  // drive A, SMALL.ASC, Continue Y
  st.keys("\r");      // Load another disk: Y (the answer shown)
  st.keys("\r\r\r");  // the same again
  st.keys("N\r");
  ICD92200(*st.app);
  const auto once = converted(kSmall);
  EXPECT_EQ(table(), concat(once, once));
  EXPECT_EQ(testkit::check_indexes(st), "");
}

TEST_F(Load, NoAtContinueChangesNothing) {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  const std::string before = read_file(st.data("ICD9.DBF"));
  st.keys("\r\rN\r");  // drive, name, Continue: N
  capture_rows({20});
  st.keys("N\r");  // Load another disk: N (shown preset to N)
  ICD92200(*st.app);
  EXPECT_EQ(read_file(st.data("ICD9.DBF")), before);
  EXPECT_TRUE(seen_at(0, 26, "Load another disk (Y/N): N"));
  EXPECT_EQ(testkit::check_indexes(st), "");
}

TEST_F(Load, EscAtFirstDrivePromptChangesNothing) {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  const std::string dbf = read_file(st.data("ICD9.DBF")), ntx = read_file(st.data("ICD9.NTX")),
                    ia = read_file(st.data("ICD9.IA"));
  st.key(kEsc);
  ICD92200(*st.app);
  EXPECT_EQ(read_file(st.data("ICD9.DBF")), dbf);
  EXPECT_EQ(read_file(st.data("ICD9.NTX")), ntx);
  EXPECT_EQ(read_file(st.data("ICD9.IA")), ia);
  EXPECT_EQ(st.console.text_at(8, 24, 31), "Download ICD-9-CM Master files.");
}

TEST_F(Load, EscAtDrivePromptAfterALoadStillRebuildsTheIndexes) {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  st.keys("\r\r\r\r");  // load SMALL.ASC, then Y at Load another disk
  st.key(kEsc);         // leave at the drive prompt
  ICD92200(*st.app);
  EXPECT_EQ(table(), converted(kSmall));
  EXPECT_EQ(testkit::check_indexes(st), "");
}

TEST_F(Load, DrivePromptTakesOnlyAOrB) {
  st.app->vars.set("MMDDSK", Value("D"));
  std::filesystem::remove_all(st.drive_a);                 // nothing on A
  testkit::write_file(st.drive_b + "/small.asc", kSmall);  // found case-insensitively
  testkit::open_code_table(st);
  st.keys("c\r");  // refused: the field cannot be left
  st.key(kHome);
  st.keys("b\r");   // accepted as "B"
  st.keys("\r\r");  // name, Continue
  st.keys("N\r");
  ICD92200(*st.app);
  EXPECT_EQ(table(), converted(kSmall));
}

TEST_F(Load, EmptyDiskShowsMessageAndAsksAgain) {
  testkit::open_code_table(st);
  capture_rows({24, 10});
  st.keys("\r");  // drive A: no .ASC file
  st.keys("x");   // any key
  st.key(kEsc);   // leave at the drive prompt
  ICD92200(*st.app);
  EXPECT_TRUE(seen_at(0, 17, "** NO ICD-9-CM 'ASC' FILES ON SOURCE DISK? **"));
  EXPECT_EQ(st.console.row_text(24), std::string(80, ' '));
}

TEST_F(Load, MissingOrEscapingNameIsNotFound) {
  st.put_source("SMALLFILE01.ASC", kSmall);
  testkit::write_file(st.tmp.file("SECRET.ASC"), kSmall);  // beside the diskette's directory
  testkit::open_code_table(st);
  capture_rows({20, 19});
  st.keys("\r");
  type_name("NOSUCH.ASC");  // not on the disk
  st.keys("\r");
  type_name("../SECRET.ASC");  // leaves the drive's directory
  st.keys("\r");
  st.keys("\r\r");  // the suggestion is offered again
  st.keys("N\r");
  ICD92200(*st.app);
  EXPECT_TRUE(seen_at(0, 26, "** INPUT FILE NOT FOUND ? **"));
  EXPECT_EQ(table(), converted(kSmall));
  EXPECT_EQ(st.console.pending_keys(), 0u);
}

TEST_F(Load, NameNotInListLoadsAndEndsTheFileLoop) {
  st.put_source("AFIRSTFILE.ASC", kSmall);
  st.put_source("ASECONDFILE.ASC", kSmall);
  st.put_source("OTHER.TXT", "\"V01.0\",\"Contact with cholera\"\r\n");
  testkit::open_code_table(st);
  capture_rows({20});
  st.keys("\r");
  type_name("OTHER.TXT");  // loads it; ACOUNT past the list: file loop ends
  st.keys("\r");
  st.keys("N\r");  // Load another disk
  ICD92200(*st.app);
  EXPECT_EQ(table(), converted("\"V01.0\",\"Contact with cholera\"\r\n"));
  EXPECT_TRUE(seen_at(0, 26, "Load another disk (Y/N):"));
}

TEST_F(Load, NamesThatDifferOnlyInCaseLoadEachListedFile) {
  // X.ASC and x.asc: the name field shows both in upper case; accepting
  // each suggestion loads the file listed under the marker, and the file
  // loop ends after the second one by itself.
  const std::string upper_file = "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n";
  const std::string lower_file = "\"E800.0\",\"Railway accident\"\r\n";
  st.put_source("X.ASC", upper_file);
  st.put_source("x.asc", lower_file);
  testkit::open_code_table(st);
  capture_rows({20});
  st.keys("\r");    // drive A
  st.keys("\r\r");  // X.ASC, Continue
  st.keys("\r\r");  // x.asc, Continue: the last listed file
  st.keys("N\r");   // Load another disk
  ICD92200(*st.app);
  EXPECT_EQ(table(), concat(converted(upper_file), converted(lower_file)));
  EXPECT_TRUE(seen_at(0, 26, "Load another disk (Y/N):"));
  EXPECT_EQ(st.console.pending_keys(), 0u);
}

TEST_F(Load, EndOfFileByteInsideAFileLosesNoRow) {
  // A 0x1A byte between the lines of a file belongs to no row: the lines
  // after it are loaded too.
  const std::string bytes =
      "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n\x1a"
      "\"005.2\",\"Food poisoning due to Clostridium perfringens (C.\r\n"
      "welchii)\"\r\n\x1a\x1a"
      "\"E800.0\",\"Railway accident\"\r\n\x1a";
  st.put_source("MID.ASC", bytes);
  testkit::open_code_table(st);
  st.keys("\r\r\rN\r");
  ICD92200(*st.app);
  EXPECT_EQ(table(),
            (std::vector<ExpectedRecord>{
                {testkit::pad("001.0", 6), "1", testkit::pad("Cholera due to vibrio cholerae", 67)},
                {testkit::pad("005.2", 6), "1",
                 testkit::pad("Food poisoning due to Clostridium perfringens (C.", 67)},
                {testkit::pad("005.2", 6), "2", testkit::pad("welchii)", 67)},
                {testkit::pad("E800.0", 6), "1", testkit::pad("Railway accident", 67)},
            }));
  EXPECT_EQ(testkit::check_indexes(st), "");
}

TEST_F(Load, EscAtFileNameKeepsTheSuggestion) {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  st.keys("\r");
  st.keys("XY");
  st.key(kEsc);      // the field keeps SMALL.ASC
  st.keys("\rN\r");  // Continue Y, Load another disk N
  ICD92200(*st.app);
  EXPECT_EQ(table(), converted(kSmall));
}

TEST_F(Load, MoreFilesThanListRowsScrollAndKeepTheSeparator) {
  std::vector<ExpectedRecord> want;
  for (int i = 1; i <= 7; ++i) {
    const std::string bytes =
        "\"00" + std::to_string(i) + ".0\",\"Code " + std::to_string(i) + "\"\r\n";
    st.put_source("F" + std::to_string(i) + ".ASC", bytes);
    want = concat(want, converted(bytes));
  }
  testkit::open_code_table(st);
  capture_rows({18, 17, 13});
  st.keys("\r");
  for (int i = 0; i < 7; ++i) st.keys("\r\r");
  st.keys("N\r");
  ICD92200(*st.app);
  EXPECT_EQ(table(), want);
  // Once the list is drawn the separator on row 18 is never overwritten.
  int listed = 0;
  for (const auto& s : seen) {
    if (s.compare(2 * 81 + 26, 2, "F1") != 0 && s.compare(2 * 81 + 26, 1, "F") != 0) continue;
    ++listed;
    EXPECT_EQ(s.substr(19, 41), std::string(41, '\xC4'));
  }
  EXPECT_GT(listed, 10);
  EXPECT_TRUE(seen_at(1, 26, "F7.ASC"));
  EXPECT_TRUE(seen_at(1, 39, "<<*>>"));
}

// A host name longer than the list column and the name prompt is cut to
// them inside the frame, and the whole name is still the file loaded.
TEST_F(Load, LongFileNameIsCutToItsFieldsAndLoadedWhole) {
  const std::string name = "ICD9-DISTRIBUTION-NINETY-ONE.ASC";
  st.put_source(name, kSmall);
  testkit::open_code_table(st);
  capture_rows({13, 19});
  st.keys("\r\r\rN\r");
  ICD92200(*st.app);
  EXPECT_EQ(table(), converted(kSmall));
  bool listed = false, asked = false;
  for (const auto& s : seen) {
    const std::string list = s.substr(0, 80), prompt = s.substr(81, 80);
    if (list.compare(26, 12, name.substr(0, 12)) == 0) {
      listed = true;
      EXPECT_EQ(list.substr(38, 1), " ") << list;
      EXPECT_EQ(list.substr(45, 9), "      143") << list;
    }
    if (prompt.compare(46, 14, name.substr(0, 14)) == 0) {
      asked = true;
      EXPECT_EQ(prompt[60], '\xBA') << prompt;
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(asked);
  EXPECT_EQ(st.console.row_text(20).substr(60, 1), "\xBA");
}

// Free space beyond the picture starts at the field's own column.
TEST_F(Load, LargeFreeSpaceStartsAtItsColumn) {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  st.app->dos.set_disk_space('D', 5'000'000'000);
  capture_rows({21});
  st.keys("\r\rN\r\r");  // drive A, the suggestion, Continue N, Load another N
  ICD92200(*st.app);
  EXPECT_TRUE(seen_at(0, 22, "(Available disk space. >999,999,999"));
}

TEST_F(Load, LowSpaceWarningThenTheLoadGoesOn) {
  testkit::open_code_table(st);
  st.app->dos.set_disk_space('D', 1'234'567);
  capture_rows({7, 9, 14, 15});
  st.keys(" ");
  st.key(kEsc);
  ICD92200(*st.app);
  EXPECT_TRUE(seen_at(0, 23, "CURRENT AVAILABLE DISK SPACE IS:"));
  EXPECT_TRUE(seen_at(1, 31, "  1,234,567 bytes"));
  EXPECT_TRUE(seen_at(2, 24, "space before continuning."));
  EXPECT_TRUE(seen_at(3, 30, "(Press any key.)"));
  EXPECT_EQ(st.console.text_at(8, 24, 31), "Download ICD-9-CM Master files.");
}

TEST_F(Load, FieldHelpKeys) {
  st.put_source("SMALL.ASC", kSmall);
  testkit::open_code_table(st);
  std::vector<std::string> asked;
  st.app->ui.form.help = [&](const std::string& proc, int, const std::string& var) {
    asked.push_back(proc + "/" + var);
  };
  st.key(kF1);
  st.key(kEnter);
  st.key(kF1);
  st.key(kEnter);
  st.key(kF1);
  st.keys("N\r");
  st.keys("N\r");
  ICD92200(*st.app);
  EXPECT_EQ(asked,
            (std::vector<std::string>{"ICD92200/MDISK", "ICD92200/MFILENAME", "ICD92200/MYN"}));
}

// Malformed files load what their rows define (or nothing) after what was
// already in the table, and the indexes agree with the table.
struct Malformed {
  const char* name;
  std::string bytes;
};

class MalformedLoad : public Load, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedLoad, LoadsWhatItsRowsDefine) {
  st.put_source("A0.ASC", kSmall);
  st.put_source("B1.ASC", GetParam().bytes);
  testkit::open_code_table(st);
  st.keys("\r\r\r\r\r");  // drive, A0 + Continue, B1 + Continue
  st.keys("N\r");
  ICD92200(*st.app);
  EXPECT_EQ(table(), concat(converted(kSmall), converted(GetParam().bytes)));
  EXPECT_EQ(testkit::check_indexes(st), "");
  if (std::string(GetParam().name) == "forty_lines") {
    // In index order the lines of 999.9 come back as they were in the file.
    std::vector<testkit::NtxEntry> ntx;
    std::string err;
    ASSERT_TRUE(testkit::read_ntx_perl(st.data("ICD9.NTX"), ntx, err)) << err;
    const auto rows = table();
    std::vector<std::string> lines;
    for (const auto& e : ntx)
      if (rows[e.recno - 1].code == "999.9 ") lines.push_back(rows[e.recno - 1].desc.substr(0, 9));
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines[0], "Head line");
    for (int i = 2; i <= 40; ++i)
      EXPECT_EQ(lines[static_cast<size_t>(i - 1)], testkit::pad("line " + std::to_string(i), 9));
  }
}

// A description of 40 lines: lines 10 to 35 are numbered "A" to "Z" and
// the rest "Z", so that the code index still reads them in file order.
std::string long_description() {
  std::string b = "\"999.9\",\"Head line\r\n";
  for (int i = 2; i <= 40; ++i) b += "line " + std::to_string(i) + (i == 40 ? "\"\r\n" : "\r\n");
  return b + "\"001.0\",\"After\"\r\n";
}

std::string binary_bytes() {
  std::string b;
  for (int i = 0; i < 600; ++i) b.push_back(static_cast<char>((i * 37 + 11) % 256));
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLoad,
    ::testing::Values(
        Malformed{"no_cr_lf", "\"001.0\",\"Cholera\"\"001.1\",\"Other\" and more text"},
        Malformed{"lf_only", "\"001.0\",\"Cholera due\ncontinued\"\n\"001.1\",\"x\"\n"},
        Malformed{"line_of_10000", "\"001.0\",\"" + std::string(10000, 'w') + "\r\n" +
                                       std::string(10000, 'z') + "\r\n"},
        Malformed{"binary", binary_bytes()},
        Malformed{"no_closing_quote", "\"001.0\",\"Cholera\r\n\"002\r\nnext line\r\n"},
        Malformed{"empty", ""},
        Malformed{"cr_before_end_of_file", "\"001.0\",\"Cholera due\r\ncontinued\r\x1a"},
        Malformed{"forty_lines", long_description()}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace kx::maint
