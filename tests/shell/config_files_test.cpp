// What the shell does with bad configuration files and failing writes, and
// the sample code table shipped for the demo installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "maintenance/asc_rows.h"
#include "platform/core/program_end.h"
#include "platform/fs/faulty_file_system.h"
#include "platform/xbase/engine.h"
#include "shell/mem_file.h"
#include "shell/sample_table.h"
#include "shell/shell_fixture.h"
#include "testkit/temp_dir.h"

namespace kx::testkit {
namespace {

const std::string kSample = std::string(KX_SOURCE_DIR) + "/src/shell/sample/ICD9SAMP.ASC";

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// How a run that must end the program ended: the ProgramEnd it ended with,
// none (and a test failure) when it returned or waited for a key.
std::optional<ProgramEnd> end_of_run(ShellStation& s) {
  try {
    s.run();
    ADD_FAILURE() << "a damaged configuration file must end the program";
  } catch (const ScriptOutOfKeys&) {
    ADD_FAILURE() << "the program waited instead of ending";
  } catch (const ProgramEnd& e) {
    return e;
  }
  return std::nullopt;
}

// A configured installation whose practice file a test damages; the
// question whether to set it up anew is answered No.
class DamagedPracticeFile : public ::testing::Test {
 protected:
  DamagedPracticeFile() { s.configure(); }

  // Writes `apply` of KORVALEX.MEM's bytes over it; the bytes written.
  std::string damage(const std::function<std::string(std::string)>& apply) {
    const std::string damaged = apply(read_file(s.work("KORVALEX.MEM")));
    write_file(s.work("KORVALEX.MEM"), damaged);
    s.keys({'N'});
    return damaged;
  }

  ShellStation s;
};

// A practice file cut inside a value is damaged, not read as far as it
// goes: the program asks, and on No names the file and the way out, and
// keeps the file.
TEST_F(DamagedPracticeFile, CutInsideAValueNamesTheFileAndTheWayOut) {
  const std::string cut = damage([](std::string b) { return b.substr(0, b.size() - 3); });
  const std::optional<ProgramEnd> e = end_of_run(s);
  ASSERT_TRUE(e);
  EXPECT_NE(e->status, 0);
  EXPECT_NE(e->message.find("KORVALEX.MEM: memory file corrupted"), std::string::npos)
      << e->message;
  EXPECT_NE(e->message.find("erase it and start again to fill in the practice form anew"),
            std::string::npos)
      << e->message;
  EXPECT_NE(read_file(s.work("F_ERROR.LOG")).find(e->message), std::string::npos);
  EXPECT_EQ(read_file(s.work("KORVALEX.MEM")), cut);
  EXPECT_FALSE(s.seen("Unable to find C:ICD9 at this time."));
}

TEST_F(DamagedPracticeFile, BadRecordTypeEndsWithTheErrorLineAndIsKept) {
  const std::string bytes = damage([](std::string b) {
    b[11] = 'X';  // the first record's type byte
    return b;
  });
  const std::optional<ProgramEnd> e = end_of_run(s);
  ASSERT_TRUE(e);
  EXPECT_NE(e->status, 0);
  EXPECT_EQ(e->message.rfind("Proc ICD9X line ", 0), 0u) << e->message;
  const size_t shown = std::min<size_t>(e->message.size(), 80);
  EXPECT_EQ(s.console.text_at(0, 0, static_cast<int>(shown)), e->message.substr(0, shown));
  EXPECT_EQ(read_file(s.work("KORVALEX.MEM")), bytes);
  EXPECT_FALSE(s.seen("< PRACTICE INFORMATION >"));
  ASSERT_TRUE(std::filesystem::exists(s.work("F_ERROR.LOG")));
  EXPECT_NE(read_file(s.work("F_ERROR.LOG")).find("Proc ICD9X line "), std::string::npos);
}

// A damaged file of this program's own (cut inside a value, a value
// length of 0xFFFF) is put to the user. No: the program ends as it did,
// naming the file and the way out, the file untouched and no copy made.
// Yes: the damaged bytes are kept as NAME.BAD first, then the practice
// form (KORVALEX.MEM) or the installation type (ICDMVBLS.MEM, without the
// initial build) sets the file up anew and the program goes on.
TEST(ConfigFiles, DamagedFileIsSetUpAnewOnlyWhenTheUserAgrees) {
  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  };
  const Damage damages[] = {
      {"cut inside a value", [](std::string b) { return b.substr(0, b.size() - 3); }},
      {"a value length of 0xFFFF",
       [](std::string b) {
         b[16] = '\xFF';  // the first record's length
         b[17] = '\xFF';
         return b;
       }},
  };
  struct File {
    const char* name;
    const char* copy;
    const char* question;
    const char* way_out;
  };
  const File files[] = {
      {"KORVALEX.MEM", "KORVALEX.BAD", "KORVALEX.MEM is damaged: fill in the practice form again?",
       "erase it and start again to fill in the practice form anew"},
      {"ICDMVBLS.MEM", "ICDMVBLS.BAD",
       "ICDMVBLS.MEM is damaged: choose the installation type again?",
       "erase it and start again to choose the installation type anew"},
  };
  for (const Damage& d : damages) {
    for (const File& f : files) {
      for (const bool yes : {false, true}) {
        SCOPED_TRACE(std::string(f.name) + ", " + d.what + (yes ? ", Yes" : ", No"));
        ShellStation s;
        s.configure();
        s.make_code_table({{"401.9", "1", "Essential hypertension"}});
        const std::string damaged = d.apply(read_file(s.work(f.name)));
        write_file(s.work(f.name), damaged);
        if (!yes) {
          s.keys({'N'});
          if (const std::optional<ProgramEnd> e = end_of_run(s)) {
            EXPECT_NE(e->status, 0);
            EXPECT_NE(e->message.find(std::string(f.name) + ": memory file corrupted"),
                      std::string::npos)
                << e->message;
            EXPECT_NE(e->message.find(f.way_out), std::string::npos) << e->message;
          }
          EXPECT_TRUE(s.seen(f.question));
          EXPECT_EQ(read_file(s.work(f.name)), damaged);
          EXPECT_FALSE(std::filesystem::exists(s.work(f.copy)));
          continue;
        }
        s.keys({'Y'});
        if (f.name == std::string("KORVALEX.MEM")) {
          s.practice_form_keys("NEW CLINIC", "1", "C");
        } else {
          s.keys({kEnter});  // SINGLE USER
        }
        s.keys({kEnter});  // date correct
        s.later({kEsc, 'Y'});
        EXPECT_EQ(s.run(), 0);
        EXPECT_TRUE(s.seen(f.question));
        EXPECT_EQ(read_file(s.work(f.copy)), damaged);
        EXPECT_TRUE(s.seen("MASTER MENU"));
        EXPECT_FALSE(s.seen("BUILDING ICD-9-CM FILES"));
        const auto vars = read_mem_file(s.work(f.name));
        if (f.name == std::string("KORVALEX.MEM")) {
          ASSERT_NE(find_mem(vars, "MMDPNAME"), nullptr);
          EXPECT_EQ(find_mem(vars, "MMDPNAME")->text.substr(0, 10), "NEW CLINIC");
        } else {
          ASSERT_NE(find_mem(vars, "ICD_USERS"), nullptr);
          EXPECT_EQ(find_mem(vars, "ICD_USERS")->text, "1");
        }
        EXPECT_NE(
            read_file(s.work("F_ERROR.LOG")).find(std::string(f.name) + ": memory file corrupted"),
            std::string::npos);
      }
    }
  }
}

TEST(ConfigFiles, FailedSaveOfThePracticeFormLeavesNoPartialFile) {
  ShellStation s;
  s.practice_form_keys("CLINIC", "1", "C");
  s.faulty.fail_at(1, FaultyFileSystem::kRenames);  // the .MEM file's replace
  EXPECT_THROW(s.run(), ProgramEnd);
  EXPECT_TRUE(s.faulty.fired());
  const std::vector<std::string> left = names_in(s.work_dir);
  for (const std::string& n : left) EXPECT_EQ(n, "F_ERROR.LOG") << "left behind: " << n;
}

TEST(ConfigFiles, FailedUpdateKeepsThePreviousFile) {
  ShellStation s;
  s.configure();
  s.make_code_table({{"401.9", "1", "Essential hypertension"}});
  const std::string before = read_file(s.work("KORVALEX.MEM"));
  s.keys({kEnter});
  s.later({'U', 'U'});
  s.later_text("NEW");
  s.later({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});
  s.later_text("Y");
  // The answer's Enter is the last key before the save: arm the fault then.
  s.later({kEnter});
  s.on_read = [&](ScriptedConsole& c) {
    if (c.pending_keys() == 1) s.faulty.fail_at(1, FaultyFileSystem::kRenames);
  };
  EXPECT_THROW(s.run(), ProgramEnd);
  EXPECT_TRUE(s.faulty.fired());
  EXPECT_EQ(read_file(s.work("KORVALEX.MEM")), before);
}

// ---- the sample shipped for the demo ----------------------------------------

TEST(Sample, DistributionLayout) {
  const std::string bytes = read_file(kSample);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(bytes.substr(bytes.size() - 3, 2), "\r\n");
  const std::string body = bytes.substr(0, bytes.size() - 1);
  std::set<std::string> codes;
  size_t pos = 0, rows = 0, continuations = 0;
  bool open = false;  // inside a description that has not been closed yet
  while (pos < body.size()) {
    const size_t end = body.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "row without CR LF at byte " << pos;
    const std::string row = body.substr(pos, end - pos);
    pos = end + 2;
    ++rows;
    EXPECT_LE(row.size(), 67u) << row;
    EXPECT_EQ(row.find('\n'), std::string::npos);
    if (row[0] == '"') {
      EXPECT_FALSE(open) << "previous description not closed before " << row;
      const size_t q = row.find('"', 3);
      ASSERT_NE(q, std::string::npos) << row;
      EXPECT_EQ(row.substr(q, 3), "\",\"") << row;
      EXPECT_TRUE(codes.insert(row.substr(1, q - 1)).second) << "duplicate code in " << row;
      open = !(row.size() > q + 3 && row.back() == '"');
    } else {
      EXPECT_TRUE(open) << "continuation without a code: " << row;
      ++continuations;
      open = row.back() != '"';
    }
    // A description carries no quote but the closing one.
    const size_t text = row[0] == '"' ? row.find('"', 3) + 3 : 0;
    const size_t quote = row.find('"', text);
    EXPECT_TRUE(quote == std::string::npos || quote == row.size() - 1) << row;
  }
  EXPECT_FALSE(open);
  EXPECT_GE(codes.size(), 60u);
  EXPECT_LE(codes.size(), 150u);
  EXPECT_GE(continuations, 10u);
  for (const char* c : {"401.9", "250.00", "465.9", "V70.0", "E888.9"})
    EXPECT_TRUE(codes.count(c)) << c;
  EXPECT_EQ(rows, codes.size() + continuations);
}

TEST(Sample, TableHoldsEveryLineInFileOrder) {
  TempDir tmp;
  const std::string dbf = tmp.file("ICD9TEMP.DBF");
  Result<int> n = shell::write_sample_table(posix_file_system(), system_clock(), kSample, dbf);
  ASSERT_TRUE(n) << n.status().message();
  const std::vector<maint::CodeRecord> want = maint::convert_file(read_file(kSample));
  EXPECT_EQ(*n, static_cast<int>(want.size()));

  xbase::Engine db(posix_file_system(), system_clock());
  ASSERT_TRUE(db.select(1));
  ASSERT_TRUE(db.use(dbf));
  ASSERT_EQ(db.lastrec(), want.size());
  ASSERT_EQ(db.fields().size(), 3u);
  EXPECT_EQ(db.record_length(), 75);
  for (uint32_t i = 1; i <= want.size(); ++i) {
    ASSERT_TRUE(db.go_to(i));
    const maint::CodeRecord& w = want[i - 1];
    EXPECT_EQ(db.field("CODE")->str(), w.code + std::string(6 - w.code.size(), ' ')) << i;
    EXPECT_EQ(db.field("R_NO")->str(), w.r_no) << i;
    EXPECT_EQ(db.field("DESC")->str(), w.desc + std::string(67 - w.desc.size(), ' ')) << i;
  }
  db.close_all();
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"ICD9TEMP.DBF"});
}

TEST(Sample, FailedWriteLeavesNoTable) {
  TempDir tmp;
  const std::string dbf = tmp.file("ICD9TEMP.DBF");
  write_file(dbf, "previous");
  FaultyFileSystem faulty(posix_file_system());
  faulty.fail_at(40, FaultyFileSystem::kWrites, /*persistent=*/true);
  Result<int> n = shell::write_sample_table(faulty, system_clock(), kSample, dbf);
  EXPECT_FALSE(n);
  EXPECT_TRUE(faulty.fired());
  EXPECT_EQ(read_file(dbf), "previous");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"ICD9TEMP.DBF"});
}

}  // namespace
}  // namespace kx::testkit
