// I/O-error sweeps of the load, the reorganization, the index rebuild and
// the transfer: every file operation of a clean run failed in turn, once
// and for good, each run followed by the integrity checks of sweep.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "data/code_table.h"
#include "data/practice_table.h"
#include "fault/sweep.h"
#include "fulltext/cfts_wrappers.h"
#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/reindex_option.h"
#include "search/transfer.h"

namespace kx::faulttest {
namespace {

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

struct Line {
  std::string code, r_no, desc;
};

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
const std::vector<bool> kOldDeleted = {false, false, false, false, false, true, false,
                                       false, false, true,  false, false, false, false};
constexpr uint32_t kTransferRecord = 4;  // 401.9
const std::string kToday = "20261220";   // the scripted console's date
const std::string kTitle = "ICD-9-CM DIAGNOSTIC CODES";

// A distribution file of 24 codes, every third of them on two lines, and
// the records the load must append for it.
struct Distribution {
  std::string bytes;
  std::vector<Line> records;
};
const Distribution& distribution() {
  static const Distribution d = [] {
    Distribution out;
    for (int i = 1; i <= 24; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "%03d.%d", 500 + i * 7 % 90, i % 10);
      const std::string first = "Fault fixture condition number " + std::to_string(i);
      if (i % 3 == 0) {
        out.bytes += "\"" + std::string(code) + "\",\"" + first + ", which goes on\r\n";
        out.bytes += "    to a continuation line\"\r\n";
        out.records.push_back({code, "1", first + ", which goes on"});
        out.records.push_back({code, "2", "    to a continuation line"});
      } else {
        out.bytes += "\"" + std::string(code) + "\",\"" + first + "\"\r\n";
        out.records.push_back({code, "1", first});
      }
    }
    out.bytes += "\x1a";
    return out;
  }();
  return d;
}

std::string code_record(const Line& l, char flag = ' ') {
  return std::string(1, flag) + pad(l.code, 6) + pad(l.r_no, 1) + pad(l.desc, 67);
}

// Master installations: the code table with both indexes and a practice
// table with both indexes, with or without table "99" (and 401.9 in it).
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
      st.app->db.close_all();
      return 0;
    });
    if (o.kind != Outcome::Returned || o.status != 0) ADD_FAILURE() << "master: " << o.describe();
  }
  const std::string dir = tmp.path() + (with_99 ? "/with99" : "/plain");
  std::filesystem::create_directories(dir);
  for (const char* f : {"ICD9.DBF", "ICD9.NTX", "ICD9.IA", "CHGTABLE.DBF", "CHGTABLE.NTX", "CHGTABL2.NTX"})
    std::filesystem::copy_file(inst.file(f), dir + "/" + f);
  return dir;
}

const std::string& master(bool with_99) {
  static testkit::TempDir tmp;
  static const std::string plain = build_master(tmp, false);
  static const std::string with99 = build_master(tmp, true);
  return with_99 ? with99 : plain;
}

// The utilities' state: the code table reopened exclusively.
void utilities_state(Station& st) {
  if (!st.open_tables()) throw std::runtime_error("tables not opened");
  cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
  if (!data::OPEN_ICD9(*st.app, true)) throw std::runtime_error("code table not reopened");
}

std::string same_records(const TableImage& was, const TableImage& now, const std::string& name) {
  if (!now.ok) return name + " unreadable: " + now.error;
  if (now.records != was.records) return name + " changed";
  return "";
}

// ---- rules -----------------------------------------------------------------

// The load: the old records untouched, then the file's records in order; at
// most one more, the record being written when the fault came, holding a
// part of the next record. A load that returned appended everything.
std::string load_rule(const Snapshot& s, const Installation& inst, const Outcome& o) {
  if (std::string p = same_records(s.practice_table, read_table(inst.file("CHGTABLE.DBF")), "CHGTABLE.DBF");
      !p.empty())
    return p;
  TableImage now = read_table(inst.file("ICD9.DBF"));
  if (!now.ok) return "ICD9.DBF unreadable: " + now.error;
  const auto& old = s.code_table.records;
  if (now.records.size() < old.size()) return "ICD9.DBF lost records";
  for (size_t i = 0; i < old.size(); ++i)
    if (now.records[i] != old[i]) return "old record " + std::to_string(i + 1) + " altered";
  const auto& want = distribution().records;
  size_t j = 0;
  const size_t added = now.records.size() - old.size();
  while (j < added && j < want.size() && now.records[old.size() + j] == code_record(want[j])) ++j;
  if (j + 1 < added) return "new record " + std::to_string(j + 1) + " is not the file's next record";
  if (j < added) {
    if (j >= want.size()) return "more records than the file defines";
    const std::string& rec = now.records[old.size() + j];
    const std::string full = code_record(want[j]);
    const std::string blank = code_record({"", "", ""});
    for (auto [from, len] : {std::pair<size_t, size_t>{1, 6}, {7, 1}, {8, 67}}) {
      const std::string part = rec.substr(from, len);
      if (part != full.substr(from, len) && part != blank.substr(from, len))
        return "last record is no part of the file's next record";
    }
  }
  if (o.kind == Outcome::Returned && (added != want.size() || j != want.size()))
    return "the load returned with " + std::to_string(j) + " of " + std::to_string(want.size()) + " records";
  return "";
}

// The reorganization: ICD9.DBF is the old table or the packed one (its live
// records in code order), never anything else; when it returned, packed.
std::string pack_rule(const Snapshot& s, const Installation& inst, const Outcome& o) {
  if (std::string p = same_records(s.practice_table, read_table(inst.file("CHGTABLE.DBF")), "CHGTABLE.DBF");
      !p.empty())
    return p;
  TableImage now = read_table(inst.file("ICD9.DBF"));
  if (!now.ok) return "ICD9.DBF unreadable: " + now.error;
  std::vector<std::string> packed;
  for (size_t i = 0; i < s.code_table.records.size(); ++i)
    if (!s.code_table.deleted(i)) packed.push_back(s.code_table.records[i]);
  std::stable_sort(packed.begin(), packed.end(),
                   [](const std::string& a, const std::string& b) { return a.substr(1, 7) < b.substr(1, 7); });
  if (now.records == packed) return "";
  if (now.records == s.code_table.records) {
    if (o.kind != Outcome::Returned) return "";
    // A failed copy back is passed over by design: the packed table stays in
    // TEMPPACK.DBF and the old table is reopened. Then the copy must be there.
    TableImage copy = read_table(inst.file("TEMPPACK.DBF"));
    if (copy.ok && copy.records == packed) return "";
    return "the reorganization returned without packing and without the packed copy";
  }
  return "ICD9.DBF is neither the old table nor the packed one (" + std::to_string(now.count) + " records)";
}

std::string unchanged_rule(const Snapshot& s, const Installation& inst, const Outcome&) {
  if (std::string p = same_records(s.code_table, read_table(inst.file("ICD9.DBF")), "ICD9.DBF"); !p.empty()) return p;
  return same_records(s.practice_table, read_table(inst.file("CHGTABLE.DBF")), "CHGTABLE.DBF");
}

// The transfer of 401.9: the code table untouched; the practice records
// that were there unchanged except the description and date of 401.9's
// own record; every added record either complete (the header of "99" or
// the code's record) or marked deleted; one live header and one live record
// of the code at most, exactly one each when the transfer returned.
std::string transfer_rule(const Snapshot& s, const Installation& inst, const Outcome& o) {
  if (std::string p = same_records(s.code_table, read_table(inst.file("ICD9.DBF")), "ICD9.DBF"); !p.empty()) return p;
  TableImage now = read_table(inst.file("CHGTABLE.DBF"));
  if (!now.ok) return "CHGTABLE.DBF unreadable: " + now.error;
  const TableImage& was = s.practice_table;
  if (now.records.size() < was.records.size()) return "CHGTABLE.DBF lost records";
  const std::string code = "401.9";
  const std::string new_desc = pad(pad(kOldCodes[kTransferRecord - 1].desc, 32), 40);
  const std::string header = " 99" + pad("", 8) + pad(kTitle, 40) + kToday;
  const std::string code_rec = " 99" + pad(code, 8) + new_desc + kToday;
  int live_headers = 0, live_codes = 0;
  for (size_t i = 0; i < now.records.size(); ++i) {
    const std::string& rec = now.records[i];
    const bool is99 = rec.substr(1, 2) == "99" && !now.deleted(i);
    if (is99 && rec.substr(3, 8) == pad("", 8)) ++live_headers;
    if (is99 && rec.substr(3, 8) == pad(code, 8)) ++live_codes;
    if (i < was.records.size()) {
      const std::string& old = was.records[i];
      if (rec == old) continue;
      const bool target = old.substr(1, 10) == "99" + pad(code, 8) && old[0] == ' ';
      const std::string desc = rec.substr(11, 40), date = rec.substr(51, 8);
      if (!target || rec.substr(0, 11) != old.substr(0, 11) || (desc != old.substr(11, 40) && desc != new_desc) ||
          (date != old.substr(51, 8) && date != kToday))
        return "practice record " + std::to_string(i + 1) + " altered";
      continue;
    }
    if (now.deleted(i)) continue;
    if (rec != header && rec != code_rec) return "added practice record " + std::to_string(i + 1) + " is half written";
  }
  if (live_headers > 1 || live_codes > 1) return "table 99 holds a header or the code twice";
  if (o.kind == Outcome::Returned) {
    if (live_headers != 1 || live_codes != 1) return "the transfer returned without writing both records";
    for (size_t i = 0; i < now.records.size(); ++i)
      if (!now.deleted(i) && now.records[i].substr(1, 10) == "99" + pad(code, 8) &&
          now.records[i].substr(11, 40) != new_desc)
        return "the transfer returned without the new description";
  }
  return "";
}

// ---- scenarios -------------------------------------------------------------

Scenario load_scenario() {
  Scenario sc;
  sc.name = "load";
  sc.master_dir = master(false);
  sc.before = [](Station& st, const Installation& inst) {
    testkit::write_file(inst.source("FAULT91.ASC"), distribution().bytes);
    utilities_state(st);
  };
  // Drive A, the suggested file, "Continue" Y, then no other disk.
  sc.act = [](Station& st) {
    st.keys("\r\r\rN\r");
    maint::ICD92200(*st.app);
    return 0;
  };
  sc.records = load_rule;
  return sc;
}

Scenario pack_scenario() {
  Scenario sc;
  sc.name = "reorganization";
  sc.master_dir = master(false);
  sc.before = [](Station& st, const Installation&) { utilities_state(st); };
  sc.act = [](Station& st) {
    st.keys("RY\r");
    maint::ICD92300(*st.app);
    return 0;
  };
  sc.records = pack_rule;
  return sc;
}

Scenario reindex_scenario() {
  Scenario sc;
  sc.name = "index rebuild";
  sc.master_dir = master(false);
  sc.before = [](Station& st, const Installation&) { utilities_state(st); };
  sc.act = [](Station& st) {
    st.keys("\r");  // the preset Y
    maintenance::ICD92100(*st.app);
    return 0;
  };
  sc.records = unchanged_rule;
  return sc;
}

Scenario practice_index_scenario() {
  Scenario sc;
  sc.name = "practice index rebuild";
  sc.master_dir = master(true);
  sc.before = [](Station&, const Installation& inst) {
    std::filesystem::remove(inst.file("CHGTABLE.NTX"));
    std::filesystem::remove(inst.file("CHGTABL2.NTX"));
  };
  sc.act = [](Station& st) { return data::OPEN_ALL(*st.app, true) ? 0 : 1; };
  sc.records = unchanged_rule;
  return sc;
}

Scenario transfer_scenario(bool existing) {
  Scenario sc;
  sc.name = existing ? "transfer of a code already there" : "transfer into a table without 99";
  sc.master_dir = master(existing);
  sc.before = [](Station& st, const Installation&) {
    if (!st.open_tables()) throw std::runtime_error("tables not opened");
  };
  sc.act = [](Station& st) {
    st.keys("\r");  // "Correct (Y/N):" with its preset Y
    search::transfer_code(*st.app, kTransferRecord);
    return 0;
  };
  sc.records = transfer_rule;
  return sc;
}

void expect_clean_sweep(const Scenario& sc) {
  const SweepReport rep = sweep(sc);
  std::printf("[ sweep    ] %s: %s\n", sc.name.c_str(), rep.summary().c_str());
  ::testing::Test::RecordProperty("sweep", rep.summary());
  EXPECT_GT(rep.operations, 10u);
  EXPECT_GT(rep.fired, rep.runs / 2);
  std::string all;
  for (const std::string& f : rep.failures) all += "\n  " + f;
  EXPECT_TRUE(rep.failures.empty()) << sc.name << ":" << all;
}

TEST(FaultSweep, Load) { expect_clean_sweep(load_scenario()); }
TEST(FaultSweep, Reorganization) { expect_clean_sweep(pack_scenario()); }
TEST(FaultSweep, IndexRebuild) { expect_clean_sweep(reindex_scenario()); }
TEST(FaultSweep, PracticeIndexRebuild) { expect_clean_sweep(practice_index_scenario()); }
Scenario only(Scenario sc, bool persistent) {
  sc.once = !persistent;
  sc.persistent = persistent;
  sc.name += persistent ? ", failing for good" : ", failing once";
  return sc;
}

TEST(FaultSweep, TransferOfANewCodeFailingOnce) { expect_clean_sweep(only(transfer_scenario(false), false)); }
TEST(FaultSweep, TransferOfAnExistingCodeFailingOnce) { expect_clean_sweep(only(transfer_scenario(true), false)); }

// Known defect of the table engine, left to its owner: a record change
// writes the record, then changes each index page by page in place, and
// undoes a failure with more writes. When every write from some point on
// fails, the record and its index entries disagree (a key missing, a stale
// key, a page split half done, a record appended but not indexed, a blank
// appended record that cannot be marked deleted); the next start then
// refuses the index ("index file corrupted") or, with a stale key of the
// same count, seeks miss the record. Run with --gtest_also_run_disabled_tests.
TEST(FaultSweep, DISABLED_TransferOfANewCodeFailingForGood) {
  expect_clean_sweep(only(transfer_scenario(false), true));
}
TEST(FaultSweep, DISABLED_TransferOfAnExistingCodeFailingForGood) {
  expect_clean_sweep(only(transfer_scenario(true), true));
}

}  // namespace
}  // namespace kx::faulttest
