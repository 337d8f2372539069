// Load: twenty real processes, each the whole program as one station of a
// network installation (KORVALEX_NETWORK=1, its own station name) on one
// shared data drive holding the code table of the four real distribution
// files and a practice table, searching and transferring codes at the same
// time for a few seconds (tools/load_station.cpp types what a user would).
// A few codes are in every station's list, so many stations transfer them
// at the same moment. Afterwards:
//   - every station ended normally within its time bound (no deadlock, no
//     waiting box given up, no error screen);
//   - the practice table holds the header of table "99" once and exactly
//     one record per code transferred, nothing else in "99", the other
//     tables' records untouched;
//   - both practice indexes pass Verify and agree with the table;
//   - every waiting box that appeared named only stations that were
//     running (never the station itself, never an unnamed holder).
//
// The same stations also run with one of them loading the four files from
// the utilities: a first group searches and transfers while it asks for
// the code table (it waits in the open-refused box until they have left),
// a second group starts just before its load begins and waits in its
// start-up's box through the whole load (every file and the rebuild), then
// gets in, searches and transfers. No station ends with an error, the code
// table ends holding its rows and every loaded row after them, and every
// transfer is in the practice table.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/practice_table.h"
#include "data/wait_box.h"
#include "fault/integrity.h"
#include "maintenance/asc_rows.h"
#include "platform/xbase/engine.h"
#include "testkit/child_process.h"
#include "testkit/station.h"
#include "testkit/temp_dir.h"

namespace kx::loadtest {
namespace {

namespace fs = std::filesystem;
using faulttest::TableImage;

constexpr int kStations = 20;
constexpr int kSeconds = 4;
constexpr int kBoundSeconds = kSeconds + 60;  // start-up, exit, a slow machine
constexpr unsigned kSeed = 20261220;
const char* kAscFiles[] = {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC", "ICD9D91.ASC"};

void check(const Status& st, const std::string& what) {
  ASSERT_TRUE(st) << what << ": " << st.message();
}

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// ---- the installation ------------------------------------------------------

struct Installation {
  testkit::TempDir tmp;
  std::string data;
  std::vector<std::string> work;                  // one per station
  std::map<std::string, std::string> first_line;  // code -> its first DESC line
  std::vector<std::string> codes;                 // every code, in load order
  std::vector<maint::CodeRecord> rows;            // the code table's records
};

void write_config(const std::string& dir) {
  xbase::Engine db(posix_file_system(), system_clock());
  MemStore mmd;
  mmd.set("MMDPNAME", Value(pad("LOAD TEST PRACTICE", 32)));
  mmd.set("MMDPZIP", Value("12345     "));
  mmd.set("MMDDSK", Value("D"));
  mmd.set("MMDDATE", Value(1));
  check(db.save_memory(dir + "/KORVALEX.MEM", mmd, "MMD"), "KORVALEX.MEM");
  MemStore icd;
  icd.set("ICD_USERS", Value("?"));  // a network installation
  icd.set("ICD_VER", Value("1.03"));
  icd.set("ICD_HNDL", Value(0));
  check(db.save_memory(dir + "/ICDMVBLS.MEM", icd, "ICD"), "ICDMVBLS.MEM");
}

// The practice table before the run: two other tables of the companion
// product, no table "99" yet.
const std::vector<std::vector<std::string>> kPractice = {
    {"01", "", "OFFICE VISITS", "20260105"},
    {"01", "99213", "ESTABLISHED PATIENT, LOW COMPLEXITY", "20260105"},
    {"02", "", "LABORATORY", "20260105"},
};

void build(Installation& inst) {
  inst.data = inst.tmp.path() + "/data";
  fs::create_directories(inst.data);
  for (int i = 1; i <= kStations; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/st%02d", i);
    inst.work.push_back(inst.tmp.path() + name);
    fs::create_directories(inst.work.back());
    write_config(inst.work.back());
  }
  xbase::Engine db(posix_file_system(), system_clock());
  db.set_exclusive(true);
  const std::string icd9 = inst.data + "/ICD9.DBF";
  check(db.create_table(icd9,
                        {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}),
        "ICD9.DBF");
  check(db.select(1).status(), "select");
  check(db.use(icd9), "ICD9.DBF");
  for (const char* f : kAscFiles) {
    for (const maint::CodeRecord& r :
         maint::convert_file(testkit::read_file(std::string(KX_SHARED_DATA) + "/" + f))) {
      inst.rows.push_back(r);
      check(db.append_blank(), "append");
      check(db.replace("CODE", Value(r.code)), "CODE");
      check(db.replace("R_NO", Value(r.r_no)), "R_NO");
      check(db.replace("DESC", Value(r.desc)), "DESC");
      if (r.r_no == "1" && !inst.first_line.count(r.code)) {
        inst.first_line[r.code] = r.desc;
        inst.codes.push_back(r.code);
      }
    }
  }
  const std::string chg = inst.data + "/CHGTABLE.DBF";
  check(db.create_table(chg, {{"CHG_TABLE", 'C', 2, 0, 0},
                              {"CHG_CODE", 'C', 8, 0, 0},
                              {"CHG_DESC", 'C', 40, 0, 0},
                              {"LUPDATE", 'D', 8, 0, 0}}),
        "CHGTABLE.DBF");
  check(db.use(chg), "CHGTABLE.DBF");
  for (const auto& row : kPractice) {
    check(db.append_blank(), "append");
    check(db.replace("CHG_TABLE", Value(row[0])), "CHG_TABLE");
    check(db.replace("CHG_CODE", Value(row[1])), "CHG_CODE");
    check(db.replace("CHG_DESC", Value(row[2])), "CHG_DESC");
    check(db.replace("LUPDATE", Value(Date::from_dtos(row[3]))), "LUPDATE");
  }
  check(db.commit(), "commit");
  db.close_all();

  // The four index files, as a first start would build them.
  testkit::Station setup;
  setup.env.set("KORVALEX_DRIVE_D", inst.data);
  setup.env.set("KORVALEX_NETWORK", "0");
  setup.env.set("KORVALEX_STATION", "SETUP");
  App& app = setup.start(inst.work[0], &posix_file_system());
  app.vars.set("MMDDSK", Value("D"));
  app.vars.set("NETWORKED", Value(false));
  app.vars.set("MSTATUS_S", Value(113));
  app.db.set_deleted(true);
  ASSERT_TRUE(data::OPEN_ALL(app, true));
  ASSERT_TRUE(data::OPEN_ICD9(app, true));
  cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
  app.db.close_all();
}

// ---- the stations ------------------------------------------------------------

struct Child {
  std::string name;
  std::unique_ptr<testkit::ChildProcess> proc;
  bool eof = false;
  int exit_code = -1;
  bool killed = false;
  const std::string& output() const { return proc->output(); }
};

// Reads every child's output until each has closed it, `until` passed, or
// `done` (when given) holds.
void pump(std::vector<Child>& kids, std::chrono::steady_clock::time_point until,
          const std::function<bool()>& done = {}) {
  for (;;) {
    if (done && done()) return;
    std::vector<pollfd> fds;
    std::vector<Child*> who;
    for (Child& c : kids) {
      if (c.eof) continue;
      fds.push_back({c.proc->output_fd(), POLLIN, 0});
      who.push_back(&c);
    }
    if (fds.empty()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const int n =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!who[i]->proc->read_some()) who[i]->eof = true;
    }
  }
}

bool printed(const Child& c, const std::string& line_start) {
  const std::string& out = c.output();
  return out.rfind(line_start, 0) == 0 || out.find("\n" + line_start) != std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

// The installation's codes in the run's fixed random order: the first four
// are the hot ones, and the generator goes on to order each station's list.
struct Codes {
  std::mt19937 rng{kSeed};
  std::vector<std::string> pool;
  std::vector<std::string> hot;
};

Codes shuffled_codes(const Installation& inst) {
  Codes c;
  c.pool = inst.codes;
  std::shuffle(c.pool.begin(), c.pool.end(), c.rng);
  c.hot.assign(c.pool.begin(), c.pool.begin() + 4);
  return c;
}

// The stations started over the installation, each with its code list:
// the `hot` codes every station transfers, and three of its own. With
// `loader`, the first station loads the distribution files first.
std::vector<Child> start_stations(const Installation& inst, Codes& codes, int count = kStations,
                                  bool loader = false) {
  const std::vector<std::string>& hot = codes.hot;
  const std::vector<std::string>& pool = codes.pool;
  std::mt19937& rng = codes.rng;
  const std::string tool = std::string(KX_BINARY_DIR) + "/tests/load/tools/load_station";
  std::vector<Child> kids;
  if (!fs::exists(tool)) {
    ADD_FAILURE() << "not built: " << tool;
    return kids;
  }
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> list = hot;
    for (int j = 0; j < 3; ++j)
      list.push_back(pool[4 + static_cast<size_t>(i) * 3 + static_cast<size_t>(j)]);
    std::shuffle(list.begin(), list.end(), rng);
    std::string joined;
    for (const auto& c : list) joined += (joined.empty() ? "" : ",") + c;
    char name[16];
    std::snprintf(name, sizeof name, "ST%02d", i + 1);
    Child c;
    c.name = name;
    std::vector<std::string> argv{
        tool,  inst.work[static_cast<size_t>(i)], inst.data,
        name,  std::to_string(kSeconds),          std::to_string(kSeed + static_cast<unsigned>(i)),
        joined};
    if (loader && i == 0) argv.push_back(std::string("load:") + KX_SHARED_DATA);
    c.proc = std::make_unique<testkit::ChildProcess>(argv);
    kids.push_back(std::move(c));
  }
  return kids;
}

// Waits until every station is ready (false, with a failure, when one
// never is).
bool all_ready(std::vector<Child>& kids) {
  pump(kids, std::chrono::steady_clock::now() + std::chrono::seconds(60), [&] {
    return std::all_of(kids.begin(), kids.end(),
                       [](const Child& c) { return printed(c, "ready\n"); });
  });
  for (Child& c : kids) {
    if (!printed(c, "ready\n")) {
      ADD_FAILURE() << c.name << " never ready: " << c.output();
      return false;
    }
  }
  return true;
}

void send_go(Child& c, bool more_input = false) {
  EXPECT_TRUE(c.proc->send("go")) << c.name;
  if (!more_input) c.proc->close_input();
}

// Reads the running stations to their end; a station still running past
// the bound is killed. Returns the seconds from `go` to the last end.
double read_to_end(std::vector<Child>& kids, std::chrono::steady_clock::time_point go) {
  pump(kids, go + std::chrono::seconds(kBoundSeconds));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - go).count();
  for (Child& c : kids) {
    if (c.eof) {
      c.exit_code = c.proc->wait();
    } else {  // still running past the bound: a deadlock
      c.proc->kill_now();
      c.killed = true;
      c.exit_code = 128 + SIGKILL;
    }
  }
  return took;
}

// Waits until every station is ready, starts them all at once and reads
// them to their end. Returns the seconds from the start to the last end.
double run_to_end(std::vector<Child>& kids) {
  if (!all_ready(kids)) return 0;
  for (Child& c : kids) send_go(c);
  return read_to_end(kids, std::chrono::steady_clock::now());
}

// What the stations reported, summed.
struct Report {
  std::map<std::string, int> transfers;  // code -> stations' confirmed transfers
  int searches = 0, boxes = 0, total_transfers = 0;
  std::map<std::string, int> box_kinds;
  int listed_by_number = 0;  // holders named by their number in a box
};

// Checks each station's own account (a normal end, no error, no box given
// up, every box naming running stations other than itself) and sums it.
Report check_station_reports(const std::vector<Child>& kids) {
  if (const char* dump = std::getenv("KX_LOAD_OUTPUT")) {  // for a look at a failing run
    for (const Child& c : kids)
      testkit::write_file(std::string(dump) + "/" + c.name + ".txt", c.output());
  }
  std::set<std::string> names;
  for (const Child& c : kids) names.insert(c.name);
  Report r;
  // A holder that ends between the question who holds the lock and the
  // look-up of its name is listed by its number ("station N"): still a
  // station that was running.
  std::map<std::string, std::string> by_number;  // "station N" -> name
  for (const Child& c : kids)
    for (const std::string& n : lines_of(c.output(), "station "))
      by_number["station " + n] = c.name;
  for (const Child& c : kids) {
    const std::string& out = c.output();
    EXPECT_FALSE(c.killed) << c.name << " did not end within " << kBoundSeconds << " s:\n" << out;
    EXPECT_EQ(c.exit_code, 0) << c.name << ":\n" << out;
    EXPECT_EQ(lines_of(out, "end "), std::vector<std::string>{"0"}) << c.name << ":\n" << out;
    EXPECT_TRUE(lines_of(out, "error ").empty()) << c.name << ":\n" << out;
    EXPECT_TRUE(lines_of(out, "stuck ").empty()) << c.name << ":\n" << out;
    r.searches += static_cast<int>(lines_of(out, "search ").size());
    for (const std::string& code : lines_of(out, "transfer ")) {
      ++r.transfers[code];
      ++r.total_transfers;
    }
    for (std::string box : lines_of(out, "box ")) {
      box = box.substr(0, box.find('\t'));
      ++r.boxes;
      const size_t bar = box.find('|');
      if (bar == std::string::npos) {
        ADD_FAILURE() << c.name << ": a box line without its holders: " << box;
        continue;
      }
      ++r.box_kinds[box.substr(0, bar)];
      // A refused append waits in a box that names no station: only that
      // box may come without holders.
      if (box.substr(bar + 1) == "(fixed)") {
        EXPECT_EQ(box.rfind("Unable to add a record in ", 0), 0u)
            << c.name << ": a box without a station list: " << box;
        continue;
      }
      // The full-text index's header is locked for a moment by a station
      // opening the index, with no station tag: its box may say that the
      // holder cannot be named, and no other box may.
      if (box.substr(bar + 1) == data::kUnnamedHolder) {
        EXPECT_EQ(box.substr(0, bar), "Unable to open ICD9.IA at this time.")
            << c.name << ": a holder not named: " << box;
        continue;
      }
      std::stringstream listed(box.substr(bar + 1));
      int named = 0;
      for (std::string holder; std::getline(listed, holder, ',');) {
        ++named;
        if (by_number.count(holder)) {
          ++r.listed_by_number;
          holder = by_number[holder];
        }
        EXPECT_TRUE(names.count(holder))
            << c.name << " waited for '" << holder << "', no running station: " << box;
        EXPECT_NE(holder, c.name) << c.name << " waited for itself: " << box;
      }
      EXPECT_GT(named, 0) << c.name << ": a box without a holder: " << box;
    }
  }
  return r;
}

// Checks the practice table after the run: the other tables' records
// untouched, one header of table "99" once anything was transferred, one
// record per transferred code with its first description line, both
// indexes in agreement with the table. Returns the header records found.
int check_practice_table(const Installation& inst, const Report& r, size_t& records_99) {
  const TableImage t = faulttest::read_table(inst.data + "/CHGTABLE.DBF");
  EXPECT_TRUE(t.ok) << t.error;
  if (!t.ok) return 0;
  for (size_t i = 0; i < kPractice.size(); ++i) {
    EXPECT_FALSE(t.deleted(i));
    EXPECT_EQ(t.field(i, "CHG_TABLE"), pad(kPractice[i][0], 2));
    EXPECT_EQ(t.field(i, "CHG_CODE"), pad(kPractice[i][1], 8));
    EXPECT_EQ(t.field(i, "CHG_DESC"), pad(kPractice[i][2], 40));
  }
  int headers = 0;
  std::map<std::string, int> records;  // live "99" records per code
  for (size_t i = kPractice.size(); i < t.records.size(); ++i) {
    EXPECT_FALSE(t.deleted(i)) << "record " << i + 1;
    EXPECT_EQ(t.field(i, "CHG_TABLE"), "99") << "record " << i + 1;
    EXPECT_EQ(t.field(i, "LUPDATE"), "20261220") << "record " << i + 1;
    const std::string code = t.field(i, "CHG_CODE");
    if (code == pad("", 8)) {
      ++headers;
      EXPECT_EQ(t.field(i, "CHG_DESC"), pad("ICD-9-CM DIAGNOSTIC CODES", 40));
      continue;
    }
    size_t end = code.find_last_not_of(' ');
    const std::string c = code.substr(0, end + 1);
    ++records[c];
    EXPECT_TRUE(r.transfers.count(c)) << c << " written but never transferred";
    EXPECT_EQ(t.field(i, "CHG_DESC"), pad(pad(inst.first_line.at(c), 32), 40)) << c;
  }
  EXPECT_EQ(headers, r.total_transfers > 0 ? 1 : 0) << "header records of table 99";
  for (const auto& [code, n] : r.transfers) EXPECT_EQ(records[code], 1) << "records of " << code;
  EXPECT_EQ(faulttest::check_ntx(inst.data + "/CHGTABLE.DBF", inst.data + "/CHGTABLE.NTX"), "");
  EXPECT_EQ(faulttest::check_ntx(inst.data + "/CHGTABLE.DBF", inst.data + "/CHGTABL2.NTX"), "");
  records_99 = t.records.size() - kPractice.size();
  return headers;
}

TEST(LoadTest, TwentyStationsSearchAndTransferAtOnce) {
  Installation inst;
  build(inst);
  if (::testing::Test::HasFatalFailure()) return;

  Codes codes = shuffled_codes(inst);
  const std::vector<std::string>& hot = codes.hot;
  std::vector<Child> kids = start_stations(inst, codes);
  ASSERT_EQ(kids.size(), static_cast<size_t>(kStations));
  const double took = run_to_end(kids);
  if (::testing::Test::HasFailure()) return;

  const Report r = check_station_reports(kids);
  size_t records_99 = 0;
  const int headers = check_practice_table(inst, r, records_99);

  int max_same = 0;
  for (const std::string& h : hot)
    max_same = std::max(max_same, r.transfers.count(h) ? r.transfers.at(h) : 0);
  std::ostringstream summary;
  summary << kStations << " stations for " << kSeconds << " s (all ended after " << std::fixed;
  summary.precision(1);
  summary << took << " s): " << r.searches << " searches, " << r.total_transfers << " transfers of "
          << r.transfers.size() << " codes (a shared code up to " << max_same << " times), "
          << records_99 << " records in table 99 (" << headers << " header), " << r.boxes
          << " waiting boxes (" << r.listed_by_number
          << " naming a holder that had just ended by its number)";
  for (const auto& [kind, n] : r.box_kinds) summary << "; " << n << " x '" << kind << "'";
  std::printf("[ load     ] %s\n", summary.str().c_str());
  ::testing::Test::RecordProperty("load", summary.str());
  EXPECT_GT(r.total_transfers, kStations);
  EXPECT_GT(max_same, 1);
}

// ---- with a load -------------------------------------------------------------

long long value_of(const Child& c, const std::string& prefix) {
  const std::vector<std::string> v = lines_of(c.output(), prefix);
  return v.empty() ? -1 : std::stoll(v.front());
}

// The code table after the load: the records it held, then every record of
// the four files again in load order, none deleted, ICD9.NTX in agreement,
// no work table left.
void check_code_table_after_load(const Installation& inst) {
  const TableImage t = faulttest::read_table(inst.data + "/ICD9.DBF");
  ASSERT_TRUE(t.ok) << t.error;
  ASSERT_EQ(t.records.size(), 2 * inst.rows.size());
  size_t wrong = 0;
  for (size_t i = 0; i < t.records.size(); ++i) {
    const maint::CodeRecord& r = inst.rows[i % inst.rows.size()];
    const bool same = !t.deleted(i) && t.field(i, "CODE") == pad(r.code, 6) &&
                      t.field(i, "R_NO") == pad(r.r_no, 1) && t.field(i, "DESC") == pad(r.desc, 67);
    if (!same && wrong++ < 5)
      ADD_FAILURE() << "record " << i + 1 << " is '" << t.records[i] << "', wanted " << r.code
                    << " " << r.r_no << " " << r.desc;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(faulttest::check_ntx(inst.data + "/ICD9.DBF", inst.data + "/ICD9.NTX"), "");
  EXPECT_FALSE(fs::exists(inst.data + "/TEMP1.DBF"));
}

// Station 1 loads the four files from the utilities while `early` stations
// search and transfer (started before it, so it waits for them to leave)
// and `late` ones start once it is at its first file: their start-up waits
// in the open-refused box naming it until the load is over (every file and
// the rebuild), then they search and transfer.
void run_with_load(int early, int late) {
  Installation inst;
  build(inst);
  if (::testing::Test::HasFatalFailure()) return;
  Codes codes = shuffled_codes(inst);
  std::vector<Child> kids = start_stations(inst, codes, 1 + early + late, true);
  ASSERT_EQ(kids.size(), static_cast<size_t>(1 + early + late));
  if (!all_ready(kids)) return;
  Child& loader = kids[0];
  const auto first = kids.begin() + 1, first_late = first + early;

  // The first group in the MASTER MENU, then the loading station.
  for (auto k = first; k != first_late; ++k) send_go(*k);
  const auto t0 = std::chrono::steady_clock::now();
  pump(kids, t0 + std::chrono::seconds(60), [&] {
    return std::all_of(first, first_late, [](const Child& c) { return printed(c, "menu "); });
  });
  send_go(loader, /*more_input=*/true);
  const auto go = std::chrono::steady_clock::now();
  pump(kids, go + std::chrono::seconds(kBoundSeconds), [&] { return printed(loader, "files "); });
  ASSERT_TRUE(printed(loader, "files ")) << loader.output();

  // The second group starts and waits; then the files are loaded.
  for (auto k = first_late; k != kids.end(); ++k) send_go(*k);
  const auto all_waiting = [&] {
    return std::all_of(first_late, kids.end(), [](const Child& c) { return printed(c, "box "); });
  };
  pump(kids, std::chrono::steady_clock::now() + std::chrono::seconds(60), all_waiting);
  EXPECT_TRUE(all_waiting()) << "a station of the second group not waiting before the load";
  EXPECT_TRUE(loader.proc->send("load"));
  loader.proc->close_input();
  const double took = read_to_end(kids, go);

  const Report r = check_station_reports(kids);
  const std::string& lout = loader.output();
  EXPECT_EQ(lines_of(lout, "file "),
            std::vector<std::string>(std::begin(kAscFiles), std::end(kAscFiles)))
      << lout;
  const long long loading = value_of(loader, "loading "), over = value_of(loader, "load over ");
  ASSERT_GT(loading, 0) << lout;
  ASSERT_GT(over, loading) << lout;
  if (early > 0) {
    EXPECT_FALSE(lines_of(lout, "box ").empty()) << "no wait for the first group";
  }
  int early_transfers = 0, late_transfers = 0;
  for (auto k = first; k != first_late; ++k)
    early_transfers += static_cast<int>(lines_of(k->output(), "transfer ").size());
  for (auto k = first_late; k != kids.end(); ++k) {
    const std::string& out = k->output();
    late_transfers += static_cast<int>(lines_of(out, "transfer ").size());
    const std::vector<std::string> boxes = lines_of(out, "box ");
    ASSERT_FALSE(boxes.empty()) << k->name << " never waited:\n" << out;
    const std::string& box = boxes.front();
    EXPECT_EQ(box.rfind("Unable to open ", 0), 0u) << k->name << ": " << box;
    const std::string holders = box.substr(box.find('|') + 1, box.find('\t') - box.find('|') - 1);
    EXPECT_EQ(holders, loader.name) << k->name << ": " << box;
    EXPECT_GT(value_of(*k, "menu "), over) << k->name << " got in before the load was over:\n"
                                           << out << "\nloading station:\n"
                                           << lout;
  }
  check_code_table_after_load(inst);
  size_t records_99 = 0;
  check_practice_table(inst, r, records_99);
  std::printf(
      "[ load     ] a load of the four files (%.1f s) with %d stations before and %d during it, "
      "all ended after %.1f s: %d searches, %d transfers before, %d after, %d waiting boxes\n",
      static_cast<double>(over - loading) / 1e6, early, late, took, r.searches, early_transfers,
      late_transfers, r.boxes);
  if (early > 0) {
    EXPECT_GT(early_transfers, 0);
  }
  EXPECT_GT(late_transfers, 0);
}

TEST(LoadTest, AStationStartingDuringAFourFileLoadGetsInWhenItIsOver) { run_with_load(0, 1); }

TEST(LoadTest, TwentyStationsWithOneLoadingTheFourFiles) {
  run_with_load(kStations / 2 - 1, kStations / 2);
}

}  // namespace
}  // namespace kx::loadtest
