/*
 * Supplies the starting data for the fault tests and the records a load is expected to append. The
 * code table rows and their deletion flags are written through the engine into a temporary
 * installation, where a station opens the tables so that the indexes get built. The finished files
 * are then copied to a directory that tests copy from, so each test changes only its own copy. The
 * distribution text and its expected records are produced in one loop, which keeps the two in
 * step.
 */
#include "fault/fixture_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"

namespace kx::faulttest {

// Also cuts text longer than n, so a field never spills into the next one.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The code table every run starts from: codes out of code order, a code of
// two lines, two records marked deleted.
const std::vector<Line> kOldCodes = {
    {"250.00", "1", "Diabetes mellitus without mention of complication,"},
    {"250.00", "2", "type II or unspecified type, not stated as uncontrolled"},
    {"001.0", "1", "Cholera due to vibrio cholerae"},
    {"401.9", "1", "Essential hypertension, unspecified"},
    {"V01.0", "1", "Contact with or exposure to cholera"},
    {"E800.0", "1", "Railway accident involving collision with rolling stock"},
    {"389.9", "1", "Unspecified hearing loss"},
    {"003.0", "1", "Salmonella gastroenteritis"},
    {"465.9", "1", "Acute upper respiratory infections of unspecified site"},
    {"780.6", "1", "Fever and other physiologic disturbances"},
    {"999.9", "1", "Other and unspecified complications of medical care"},
    {"V82.9", "1", "Screening for unspecified condition"},
    {"008.45", "1", "Intestinal infection due to Clostridium difficile"},
    {"486", "1", "Pneumonia, organism unspecified"},
};
// Matched to kOldCodes by position: the sixth (E800.0) and tenth (780.6) are deleted. Adding or
// moving a code means changing both lists.
const std::vector<bool> kOldDeleted = {false, false, false, false, false, true,  false,
                                       false, false, true,  false, false, false, false};

// A distribution file of 24 codes, every third of them on two lines, and
// the records the load must append for it.
const Distribution& distribution() {
  static const Distribution d = [] {
    Distribution out;
    for (int i = 1; i <= 24; ++i) {
      char code[16];
      // The codes step by 7 and wrap at 90, so they are distinct but not ascending: i = 12 gives
      // 584.2, i = 13 gives 501.3.
      std::snprintf(code, sizeof code, "%03d.%d", 500 + i * 7 % 90, i % 10);
      const std::string first = "Fault fixture condition number " + std::to_string(i);
      if (i % 3 == 0) {
        // The quoted text runs across the line break, and the four leading blanks of the second
        // line belong to the expected record.
        out.bytes += "\"" + std::string(code) + "\",\"" + first + ", which goes on\r\n";
        out.bytes += "    to a continuation line\"\r\n";
        out.records.push_back({code, "1", first + ", which goes on"});
        out.records.push_back({code, "2", "    to a continuation line"});
      } else {
        out.bytes += "\"" + std::string(code) + "\",\"" + first + "\"\r\n";
        out.records.push_back({code, "1", first});
      }
    }
    // The DOS end-of-file character closes the text and adds no record.
    out.bytes += "\x1a";
    return out;
  }();
  return d;
}

// Gives 1 + 6 + 1 + 67 = 75 bytes, the flag first.
std::string code_record(const Line& l, char flag) {
  return std::string(1, flag) + pad(l.code, 6) + pad(l.r_no, 1) + pad(l.desc, 67);
}

// Master installations: the code table with both indexes and a practice
// table with both indexes, with or without table "99" (and 401.9 in it).
namespace {

std::string build_master(testkit::TempDir& tmp, bool with_99) {
  Installation inst;
  std::vector<std::vector<std::string>> rows;
  for (const Line& l : kOldCodes) rows.push_back({l.code, l.r_no, l.desc});
  write_table(inst.file("ICD9.DBF"), code_table_fields(), rows, kOldDeleted);
  std::vector<std::vector<std::string>> practice = {
      {"01", "", "OFFICE VISITS", "20260105"},
      {"01", "99213", "ESTABLISHED PATIENT, LOW COMPLEXITY", "20260105"},
      {"01", "99203", "NEW PATIENT, LOW COMPLEXITY", "20260105"},
  };
  if (with_99) {
    practice.push_back({"99", "", kTitle, "20260301"});
    practice.push_back({"99", "401.9", "OLD DESCRIPTION OF 401.9", "20260301"});
  }
  practice.push_back({"02", "", "LABORATORY", "20260105"});
  write_table(inst.file("CHGTABLE.DBF"), practice_table_fields(), practice);
  {
    Station st(inst, posix_file_system(), "MASTER");
    st.startup_state();
    Outcome o = st.run([&] {
      if (!st.open_tables()) return 1;  // builds the four index files
      cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
      // Everything is closed before the copying below, so the copies are of finished files.
      st.app->db.close_all();
      return 0;
    });
    if (o.kind != Outcome::Returned || o.status != 0) ADD_FAILURE() << "master: " << o.describe();
  }
  const std::string dir = tmp.path() + (with_99 ? "/with99" : "/plain");
  std::filesystem::create_directories(dir);
  for (const char* f :
       {"ICD9.DBF", "ICD9.NTX", "ICD9.IA", "CHGTABLE.DBF", "CHGTABLE.NTX", "CHGTABL2.NTX"})
    std::filesystem::copy_file(inst.file(f), dir + "/" + f);
  return dir;
}

}  // namespace

const std::string& master(bool with_99) {
  // Declared before the strings because both builds write into it. The first call builds both
  // variants, whichever is asked for.
  static testkit::TempDir tmp;
  static const std::string plain = build_master(tmp, false);
  static const std::string with99 = build_master(tmp, true);
  return with_99 ? with99 : plain;
}

// The utilities' state: the code table reopened exclusively.
void utilities_state(Station& st) {
  // Throws instead of returning a failure, so a test cannot go on with half-opened tables. Call
  // startup_state first.
  if (!st.open_tables()) throw std::runtime_error("tables not opened");
  cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
  if (!data::OPEN_ICD9(*st.app, true)) throw std::runtime_error("code table not reopened");
}

}  // namespace kx::faulttest
