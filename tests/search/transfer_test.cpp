// The transfer of a code into table "99" of a practice table made by
// another program (python3-dbf), checked with independent readers.
#include "search/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "outside_readers.h"
#include "platform/console/keys.h"
#include "platform/xbase/lock_regions.h"
#include "screen_probe.h"
#include "search/search_screen.h"
#include "search_fixture.h"
#include "testkit/child_process.h"
#include "testkit/tables/code_records.h"

namespace kx::searchtest {
namespace {

using namespace kx::keys;
using testkit::pad;

const char* kFourFields = "CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(32); LUPDATE D";
const char* kWider = "CHG_TABLE C(2); CHG_CODE C(8); CHG_DESC C(40); LUPDATE D; CHG_FEE N(9,2)";

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_python_dbf()) GTEST_SKIP() << "python3-dbf is not installed";
  }

  // Makes CHGTABLE.DBF with python3-dbf (one record of another table) and
  // opens it in area 9 as start-up does, which builds both indexes.
  void make_practice_table(Station& s, const char* fields) {
    std::vector<std::vector<std::string>> rows = {{"01", "99213", "OFFICE VISIT", "20240105"}};
    if (std::string(fields).find("CHG_FEE") != std::string::npos) rows[0].push_back("45.50");
    ASSERT_EQ(python_make_table(s.file("CHGTABLE.DBF"), fields, rows), "");
    s.open_practice_table();
  }

  // Two stations of one data directory with the practice table open
  // shared in area 9, as on a network.
  void share_practice_table(Station& a, Station& b) {
    make_practice_table(a, kFourFields);
    a.app->db.close_all();
    int station = 0;
    for (Station* s : {&a, &b}) {
      s->app->vars.set("NETWORKED", Value(true));
      s->app->db.set_exclusive(false);
      s->app->db.set_station(++station);
      ASSERT_TRUE(s->app->db.select(9).is_ok());
      ASSERT_TRUE(
          s->app->db.use(a.file("CHGTABLE.DBF"), {a.file("CHGTABLE.NTX"), a.file("CHGTABL2.NTX")})
              .ok());
    }
  }

  // Runs a code search for `code` and types `keys` (Esc appended).
  std::unique_ptr<Snapshots> search_and_type(Station& s, const std::string& code,
                                             std::vector<int> keys) {
    int mode = 2;
    std::string k1 = code, k2(9, ' '), k3(9, ' ');
    k1.resize(6, ' ');
    keys.push_back(kEsc);
    type_keys(s.console, keys);
    auto shots = std::make_unique<Snapshots>(s.console);
    try {
      search::ICD91100(*s.app, mode, k1, k2, k3);
    } catch (const ProgramEnd& e) {
      ADD_FAILURE() << "the program ended: " << e.message << "\n" << s.console.dump();
    }
    EXPECT_EQ(s.console.pending_keys(), 0u);
    return shots;
  }

  // Reads the table with python3-dbf after closing it here (area 9 only).
  std::vector<std::map<std::string, std::string>> read_back(Station& s) {
    EXPECT_TRUE(s.app->db.select(9).is_ok());
    s.app->db.close();
    EXPECT_TRUE(s.app->db.select(15).is_ok());
    return python_read_table(s.file("CHGTABLE.DBF"));
  }

  // Both indexes, read by XBase::Index, list every record once in key order
  // with the key the record's fields give.
  void expect_indexes_current(Station& s,
                              const std::vector<std::map<std::string, std::string>>& recs,
                              size_t desc_width) {
    if (!have_perl_xbase()) return;
    auto key1 = [&](const std::map<std::string, std::string>& r) {
      return pad(r.at("CHG_TABLE"), 2) + pad(r.at("CHG_CODE"), 8);
    };
    auto key2 = [&](const std::map<std::string, std::string>& r) {
      std::string d = pad(r.at("CHG_DESC"), desc_width);
      for (char& c : d)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      return pad(r.at("CHG_TABLE"), 2) + d;
    };
    for (int which = 1; which <= 2; ++which) {
      auto entries = perl_ntx_entries(s.file(which == 1 ? "CHGTABLE.NTX" : "CHGTABL2.NTX"));
      ASSERT_EQ(entries.size(), recs.size()) << "index " << which;
      std::set<uint32_t> seen;
      for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t rec = entries[i].second;
        ASSERT_GE(rec, 1u);
        ASSERT_LE(rec, recs.size());
        seen.insert(rec);
        const std::string want = which == 1 ? key1(recs[rec - 1]) : key2(recs[rec - 1]);
        EXPECT_EQ(pad(entries[i].first, want.size()), want) << "index " << which << " entry " << i;
        if (i > 0) {
          EXPECT_LE(entries[i - 1].first, entries[i].first) << "index " << which << " entry " << i;
        }
      }
      EXPECT_EQ(seen.size(), recs.size()) << "index " << which;
    }
  }
};

TEST_F(TransferTest, FirstTransferAddsHeaderAndCodeSecondReplacesDescription) {
  for (const char* fields : {kFourFields, kWider}) {
    SCOPED_TRACE(fields);
    const size_t width = fields == kWider ? 40 : 32;
    Station s;
    make_practice_table(s, fields);
    // No ORSMVBLS.MEM: no hint on row 6, but T still transfers.
    auto shots = search_and_type(s, "001.1", {'T', kEnter});
    const VideoState& box = shots->at(1);
    EXPECT_EQ(text_at(box, 6, 13, 5), std::string(5, '\xCD'));
    EXPECT_EQ(text_at(box, 7, 16, 1), "\xC9");
    EXPECT_EQ(text_at(box, 7, 27, 26), "< ORSAMI ICD-9-CM UPDATE >");
    EXPECT_EQ(text_at(box, 11, 62, 1), "\xBC");
    EXPECT_EQ(text_at(box, 8, 19, 20), "Code     Description");
    EXPECT_EQ(text_at(box, 9, 20, 6), "001.1 ");
    EXPECT_EQ(text_at(box, 9, 28, 32), "CHOLERA DUE TO VIBRIO CHOLERAE E")
        << "cut to 32, shown upper case";
    EXPECT_EQ(text_at(box, 10, 32, 14), "Correct (Y/N):");
    EXPECT_EQ(text_at(box, 10, 47, 1), "Y");
    EXPECT_TRUE(attrs_are(box, 8, 17, 45, kAttrS));
    EXPECT_TRUE(attrs_are(box, 9, 20, 6, kAttrSUnsel));
    EXPECT_TRUE(box.cursor_visible);
    // The list comes back unchanged after the box.
    EXPECT_EQ(text_at(shots->at(2), 7, 1, 3), ">>>");
    EXPECT_EQ(text_at(shots->at(2), 9, 16, 47), text_at(shots->at(0), 9, 16, 47));

    auto recs = read_back(s);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].at("CHG_TABLE"), "99");
    EXPECT_EQ(recs[1].at("CHG_CODE"), "");
    EXPECT_EQ(recs[1].at("CHG_DESC"), "ICD-9-CM DIAGNOSTIC CODES");
    EXPECT_EQ(recs[1].at("LUPDATE"), "20261220");
    EXPECT_EQ(recs[2].at("CHG_TABLE"), "99");
    EXPECT_EQ(recs[2].at("CHG_CODE"), "001.1");
    EXPECT_EQ(recs[2].at("CHG_DESC"), "Cholera due to vibrio cholerae e");
    EXPECT_EQ(recs[2].at("LUPDATE"), "20261220");
    if (fields == kWider) {
      EXPECT_EQ(recs[0].at("CHG_FEE"), "45.5");
      EXPECT_EQ(recs[2].at("CHG_FEE"), "") << "fields of the companion are left blank";
    }
    expect_indexes_current(s, recs, width);

    // A later day: the same code, its description corrected.
    s.open_practice_table();
    s.console.virtual_clock().set_date(2027, 1, 4);
    std::vector<int> keys{'T', 'N', kEnter};
    for (char c : std::string("cholera el tor, corrected here!!"))
      keys.push_back(c);  // 32 characters
    keys.push_back(kEnter);
    keys.push_back('Y');
    keys.push_back(kEnter);
    search_and_type(s, "001.1", keys);
    recs = read_back(s);
    ASSERT_EQ(recs.size(), 3u) << "the code is not appended a second time";
    EXPECT_EQ(recs[2].at("CHG_DESC"), "CHOLERA EL TOR, CORRECTED HERE!!");
    EXPECT_EQ(recs[2].at("LUPDATE"), "20270104");
    EXPECT_EQ(recs[1].at("LUPDATE"), "20261220") << "the header is left alone";
    EXPECT_EQ(recs[0].at("CHG_DESC"), "OFFICE VISIT");
    expect_indexes_current(s, recs, width);
  }
}

TEST_F(TransferTest, LowerCaseYesOpensTheCorrectionAndEscWritesNothing) {
  Station s;
  make_practice_table(s, kFourFields);
  // y: not confirmed, the description opens for correction; F1 there shows
  // the no-help box; Esc ends the correction; Esc at the question cancels.
  auto shots = search_and_type(s, "001.0", {'T', 'y', kEnter, kF1, kEsc, kEsc, kEsc});
  const VideoState& correcting = shots->at(3);
  EXPECT_EQ(correcting.cursor_row, 9);
  EXPECT_GE(correcting.cursor_col, 28);
  EXPECT_TRUE(attrs_are(correcting, 9, 28, 32, 0x0E))
      << "the field being edited, COLOR_S enhanced GR+/N";
  const VideoState& help = shots->at(4);
  EXPECT_EQ(text_at(help, 13, 20, 40), "     NO HELP ON FILE FOR THIS FIELD     ");
  EXPECT_EQ(text_at(help, 10, 19, 1), "\xC9");
  EXPECT_EQ(text_at(help, 15, 60, 1), "\xBC");
  EXPECT_EQ(text_at(help, 15, 26, 25), "PRESS ANY KEY TO CONTINUE");
  EXPECT_EQ(text_at(shots->at(5), 10, 47, 1), "y") << "back in the correction after the help";
  EXPECT_EQ(text_at(shots->at(5), 13, 20, 5), text_at(shots->at(3), 13, 20, 5));
  EXPECT_EQ(text_at(shots->at(6), 10, 47, 1), "Y") << "asked again with Y preset";
  EXPECT_EQ(text_at(shots->at(7), 7, 1, 3), ">>>") << "the box is gone";
  auto recs = read_back(s);
  EXPECT_EQ(recs.size(), 1u);
}

TEST_F(TransferTest, NothingHappensWithoutThePracticeTableOrOnAnEmptyRow) {
  Station s;
  auto shots = search_and_type(s, "001.0", {'T'});
  EXPECT_EQ(text_at(shots->at(1), 7, 16, 47), text_at(shots->at(0), 7, 16, 47));
  EXPECT_FALSE(s.app->dos.file("C:CHGTABLE.DBF"));

  Station t;
  make_practice_table(t, kFourFields);
  auto empty = search_and_type(t, "W", {'T', 't'});
  EXPECT_EQ(text_at(empty->at(2), 7, 16, 47), text_at(empty->at(1), 7, 16, 47));
  EXPECT_EQ(read_back(t).size(), 1u);
}

TEST_F(TransferTest, TableThatAppearedAfterStartUpIsOpenedForTheTransfer) {
  // CHGTABLE.DBF was not there at start-up (area 9 empty); it has appeared
  // since, without its indexes (start-up would have built them).
  Station s;
  ASSERT_EQ(python_make_table(s.file("CHGTABLE.DBF"), kFourFields,
                              {{"01", "99213", "OFFICE VISIT", "20240105"}}),
            "");
  auto shots = search_and_type(s, "V91.99", {'T', kEnter});
  EXPECT_EQ(text_at(shots->at(2), 7, 0, 80), text_at(shots->at(0), 7, 0, 80))
      << "the screen is restored";
  EXPECT_EQ(text_at(shots->at(2), 12, 0, 80), text_at(shots->at(0), 12, 0, 80));
  auto recs = read_back(s);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].at("CHG_CODE"), "V91.99");
  EXPECT_EQ(recs[2].at("CHG_DESC"), "Other specified multiple gestati");
  expect_indexes_current(s, recs, 32);
}

TEST_F(TransferTest, HeaderStepGivenUpStillWritesTheCode) {
  // Another station holds the practice table locked: the header step's
  // append waits with its box and the user gives it up with Esc; the other station
  // lets go while the code step waits, and the code is written, headerless.
  Station a;
  Station b(false, a.dir());
  share_practice_table(a, b);
  ASSERT_TRUE(*a.app->db.flock());
  b.console.push_key_after(5000, kEsc);
  VideoState waiting;
  b.console.set_read_hook([&](ScriptedConsole& c) {
    if (c.pending_keys() == 1)
      waiting = c.video();
    else
      a.app->db.unlock();  // the Esc is taken: the other station lets go
  });
  search::write_transfer(*b.app, "486", "PNEUMONIA, ORGANISM UNSPECIFIED");
  b.console.set_read_hook({});
  EXPECT_EQ(trim(text_at(waiting, 10, 9, 60)), "Unable to add a record in CHGTABLE at this time.");
  EXPECT_EQ(trim(text_at(waiting, 12, 9, 60)),
            "Currently attempting to add record.  Press ESC to quit.");
  EXPECT_EQ(b.app->db.selected(), 15);
  a.app->db.close_all();
  b.app->db.close_all();

  auto recs = python_read_table(a.file("CHGTABLE.DBF"));
  ASSERT_EQ(recs.size(), 2u) << "no header, the code only";
  EXPECT_EQ(recs[1].at("CHG_TABLE"), "99");
  EXPECT_EQ(recs[1].at("CHG_CODE"), "486");
  EXPECT_EQ(recs[1].at("CHG_DESC"), "PNEUMONIA, ORGANISM UNSPECIFIED");
  expect_indexes_current(a, recs, 32);
}

TEST_F(TransferTest, ByteHeldByAStuckStationIsABoxAtOnceAndEscWritesNothing) {
  // An outside holder (an open file description of its own, as a station
  // that stopped would hold it) keeps the table's append byte or the code
  // index's update byte. Each step of the transfer shows the add box within
  // a second, reads keys there, and an Esc gives the step up at once with
  // nothing written; the program goes on.
  struct Case {
    const char* file;
    uint64_t byte;
  };
  for (const Case& c :
       {Case{"CHGTABLE.DBF", xbase::kAppendByte}, Case{"CHGTABLE.NTX", xbase::kIndexUpdateByte}}) {
    SCOPED_TRACE(c.file);
    Station a;
    Station b(false, a.dir());
    share_practice_table(a, b);
    const int fd = ::open(a.file(c.file).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(c.byte);
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);

    VirtualClock& clock = b.console.virtual_clock();
    const int64_t start = clock.now_ms();
    std::vector<int64_t> boxes;  // when each step's box first read a key
    std::vector<std::string> lines;
    b.console.set_read_hook([&](ScriptedConsole& con) {
      if (con.pending_keys() > 0) return;
      boxes.push_back(clock.now_ms());
      lines.push_back(trim(text_at(con.video(), 10, 9, 60)));
      con.push_key_after(1500, kEsc);
    });
    try {
      search::write_transfer(*b.app, "486", "PNEUMONIA, ORGANISM UNSPECIFIED");
    } catch (const ProgramEnd& e) {
      ADD_FAILURE() << "the program ended: " << e.message;
    }
    const int64_t end = clock.now_ms();
    b.console.set_read_hook({});
    ::close(fd);

    ASSERT_EQ(boxes.size(), 2u) << "one box for each step";
    EXPECT_LT(boxes[0] - start, 1000);
    EXPECT_LT(boxes[1] - (boxes[0] + 1500), 1000);
    EXPECT_LT(end - (boxes[1] + 1500), 100) << "Esc gives the step up at once";
    for (const std::string& l : lines)
      EXPECT_EQ(l, "Unable to add a record in CHGTABLE at this time.");
    EXPECT_EQ(b.console.pending_keys(), 0u);
    EXPECT_EQ(b.app->db.selected(), 15);
    a.app->db.close_all();
    b.app->db.close_all();
    auto recs = python_read_table(a.file("CHGTABLE.DBF"));
    ASSERT_EQ(recs.size(), 1u) << "nothing written";
    expect_indexes_current(a, recs, 32);
  }
}

TEST_F(TransferTest, AnotherStationsRecordLockHoldsUpOnlyItsOwnRecord) {
  // Another station (the practice program, say) edits an unrelated record:
  // a new code goes in without a wait. Then it holds the code's own record:
  // the description change waits with the record-lock box, and Esc there
  // writes nothing.
  Station a;
  Station b(false, a.dir());
  share_practice_table(a, b);
  ASSERT_TRUE(a.app->db.go_to(1).is_ok());
  ASSERT_TRUE(*a.app->db.rlock());
  b.console.push_key_after(5000, kEsc);  // only taken if a box waited
  search::write_transfer(*b.app, "486", "PNEUMONIA, ORGANISM UNSPECIFIED");
  EXPECT_EQ(b.console.pending_keys(), 1u) << "no box waited";
  auto recs = python_read_table(a.file("CHGTABLE.DBF"));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].at("CHG_CODE"), "486");

  ASSERT_TRUE(a.app->db.go_to(3).is_ok());
  ASSERT_TRUE(*a.app->db.rlock());
  VideoState waiting;
  b.console.set_read_hook([&](ScriptedConsole& c) { waiting = c.video(); });
  search::write_transfer(*b.app, "486", "PNEUMONIA");
  b.console.set_read_hook({});
  EXPECT_EQ(b.console.pending_keys(), 0u);
  EXPECT_EQ(trim(text_at(waiting, 9, 6, 69)), "Unable to lock record at this time.");
  EXPECT_NE(text_at(waiting, 10, 6, 69).find("This record is locked by:  "), std::string::npos);
  EXPECT_EQ(trim(text_at(waiting, 12, 6, 69)),
            "Currently attempting to lock record.  Press ESC to quit.");
  a.app->db.close_all();
  b.app->db.close_all();
  recs = python_read_table(a.file("CHGTABLE.DBF"));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].at("CHG_DESC"), "PNEUMONIA, ORGANISM UNSPECIFIED");
  expect_indexes_current(a, recs, 32);
}

TEST_F(TransferTest, TwoStationsTransferringAtOnceLoseAndDuplicateNothing) {
  Station s;
  make_practice_table(s, kFourFields);
  s.app->db.close_all();
  const std::string tool = std::string(KX_BINARY_DIR) + "/tests/search/tools/transfer_station";
  // Station 1: X0000..X0199; station 2: X0100..X0299 (100 codes in common).
  testkit::ChildProcess a({tool, s.dir(), "1", "0", "200"});
  testkit::ChildProcess b({tool, s.dir(), "2", "100", "200"});
  ASSERT_EQ(a.reply(), "ready");
  ASSERT_EQ(b.reply(), "ready");
  a.send("go");
  b.send("go");
  EXPECT_EQ(a.reply(120000), "done 200");
  EXPECT_EQ(b.reply(120000), "done 200");

  auto recs = python_read_table(s.file("CHGTABLE.DBF"));
  std::map<std::string, int> codes;
  int headers = 0;
  for (const auto& r : recs) {
    EXPECT_EQ(r.at("_deleted"), "0");
    if (r.at("CHG_TABLE") != "99") continue;
    if (r.at("CHG_CODE").empty())
      ++headers;
    else
      ++codes[r.at("CHG_CODE")];
  }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(codes.size(), 300u);
  for (const auto& [code, n] : codes) EXPECT_EQ(n, 1) << code;
  EXPECT_EQ(recs.size(), 302u);
  expect_indexes_current(s, recs, 32);
  // And the engine's own check of both indexes.
  s.open_practice_table();
  ASSERT_TRUE(s.app->db.select(9).is_ok());
  for (int order = 1; order <= 2; ++order)
    EXPECT_TRUE(s.app->db.verify_index(order).ok())
        << s.app->db.verify_index(order).status.message();
}

}  // namespace
}  // namespace kx::searchtest
