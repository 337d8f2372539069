// I/O-error sweeps of the load, the reorganization, the index rebuild and
// the transfer: every file operation of a clean run failed in turn, once
// and for good, each run followed by the integrity checks of sweep.h.
#include "fault/sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/practice_table.h"
#include "fault/fixture_data.h"
#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/reindex_option.h"
#include "search/transfer.h"

namespace kx::faulttest {
namespace {

std::string same_records(const TableImage& was, const TableImage& now, const std::string& name) {
  if (!now.ok) return name + " unreadable: " + now.error;
  if (now.records != was.records) return name + " changed";
  return "";
}

// The practice table as it was and the code table readable: "" with the
// code table's image in `now`, or what is wrong.
std::string code_table_after(const Snapshot& s, const Installation& inst, TableImage& now) {
  if (std::string p =
          same_records(s.practice_table, read_table(inst.file("CHGTABLE.DBF")), "CHGTABLE.DBF");
      !p.empty())
    return p;
  now = read_table(inst.file("ICD9.DBF"));
  if (!now.ok) return "ICD9.DBF unreadable: " + now.error;
  return "";
}

// ---- rules -----------------------------------------------------------------

// The load: the old records untouched, then the file's records in order; at
// most one more, the record being written when the fault came, holding a
// part of the next record. A load that returned appended everything.
std::string load_rule(const Snapshot& s, const Installation& inst, const Outcome& o) {
  TableImage now;
  if (std::string p = code_table_after(s, inst, now); !p.empty()) return p;
  const auto& old = s.code_table.records;
  if (now.records.size() < old.size()) return "ICD9.DBF lost records";
  for (size_t i = 0; i < old.size(); ++i)
    if (now.records[i] != old[i]) return "old record " + std::to_string(i + 1) + " altered";
  const auto& want = distribution().records;
  size_t j = 0;
  const size_t added = now.records.size() - old.size();
  while (j < added && j < want.size() && now.records[old.size() + j] == code_record(want[j])) ++j;
  if (j + 1 < added)
    return "new record " + std::to_string(j + 1) + " is not the file's next record";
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
    return "the load returned with " + std::to_string(j) + " of " + std::to_string(want.size()) +
           " records";
  return "";
}

// The reorganization: ICD9.DBF is the old table or the packed one (its live
// records in code order), never anything else; when it returned, packed.
std::string pack_rule(const Snapshot& s, const Installation& inst, const Outcome& o) {
  TableImage now;
  if (std::string p = code_table_after(s, inst, now); !p.empty()) return p;
  std::vector<std::string> packed;
  for (size_t i = 0; i < s.code_table.records.size(); ++i)
    if (!s.code_table.deleted(i)) packed.push_back(s.code_table.records[i]);
  std::stable_sort(packed.begin(), packed.end(), [](const std::string& a, const std::string& b) {
    return a.substr(1, 7) < b.substr(1, 7);
  });
  if (now.records == packed) return "";
  if (now.records == s.code_table.records) {
    if (o.kind != Outcome::Returned) return "";
    // A failed copy back is passed over by design: the packed table stays in
    // TEMPPACK.DBF and the old table is reopened. Then the copy must be there.
    TableImage copy = read_table(inst.file("TEMPPACK.DBF"));
    if (copy.ok && copy.records == packed) return "";
    return "the reorganization returned without packing and without the packed copy";
  }
  return "ICD9.DBF is neither the old table nor the packed one (" + std::to_string(now.count) +
         " records)";
}

std::string unchanged_rule(const Snapshot& s, const Installation& inst, const Outcome&) {
  if (std::string p = same_records(s.code_table, read_table(inst.file("ICD9.DBF")), "ICD9.DBF");
      !p.empty())
    return p;
  return same_records(s.practice_table, read_table(inst.file("CHGTABLE.DBF")), "CHGTABLE.DBF");
}

// The transfer of 401.9: the code table untouched; the practice records
// that were there unchanged except the description and date of 401.9's
// own record; every added record either complete (the header of "99" or
// the code's record) or marked deleted; one live header and one live record
// of the code at most, exactly one each when the transfer returned.
std::string transfer_rule(const Snapshot& s, const Installation& inst, const Outcome& o) {
  if (std::string p = same_records(s.code_table, read_table(inst.file("ICD9.DBF")), "ICD9.DBF");
      !p.empty())
    return p;
  TableImage now = read_table(inst.file("CHGTABLE.DBF"));
  if (!now.ok) return "CHGTABLE.DBF unreadable: " + now.error;
  const TableImage& was = s.practice_table;
  if (now.records.size() < was.records.size()) return "CHGTABLE.DBF lost records";
  const std::string code = "401.9";
  const std::string new_desc = pad(pad(kOldCodes[kTransferRecord - 1].desc, 32), 40);
  const std::string header = " 99" + pad("", 8) + pad(kTitle, 40) + std::string(kToday);
  const std::string code_rec = " 99" + pad(code, 8) + new_desc + std::string(kToday);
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
      if (!target || rec.substr(0, 11) != old.substr(0, 11) ||
          (desc != old.substr(11, 40) && desc != new_desc) ||
          (date != old.substr(51, 8) && date != kToday))
        return "practice record " + std::to_string(i + 1) + " altered";
      continue;
    }
    if (now.deleted(i)) continue;
    if (rec != header && rec != code_rec)
      return "added practice record " + std::to_string(i + 1) + " is half written";
  }
  if (live_headers > 1 || live_codes > 1) return "table 99 holds a header or the code twice";
  if (o.kind == Outcome::Returned) {
    if (live_headers != 1 || live_codes != 1)
      return "the transfer returned without writing both records";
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

TEST(FaultSweep, TransferOfANewCodeFailingOnce) {
  expect_clean_sweep(only(transfer_scenario(false), false));
}
TEST(FaultSweep, TransferOfAnExistingCodeFailingOnce) {
  expect_clean_sweep(only(transfer_scenario(true), false));
}

// A disk failing for good while a code is transferred. Into a table that
// holds it already, the record change is sound at every step: its index
// keeps the committed tree, and a key change cut short leaves the update
// mark, so the next start rebuilds the index. Into a table without 99, each
// record is appended with its values in one write, so no blank or
// half-filled record can stay live.
TEST(FaultSweep, TransferOfANewCodeFailingForGood) {
  expect_clean_sweep(only(transfer_scenario(false), true));
}
TEST(FaultSweep, TransferOfAnExistingCodeFailingForGood) {
  expect_clean_sweep(only(transfer_scenario(true), true));
}

}  // namespace
}  // namespace kx::faulttest
