// The network library as the program calls it.
#include <gtest/gtest.h>

#include "data/data_fixture.h"
#include "data/network.h"
#include "data/open_lock.h"

namespace kx::data {
namespace {

using testkit::DataStation;

// The station starts with the switch at "0" and the test changes it afterwards, so N_READY has to
// read the environment on every call.
TEST(NetworkCalls, ReadyDefinesTheNumbersAndFollowsTheSwitch) {
  DataStation st;
  App& app = *st.app;
  st.env.set("KORVALEX_NETWORK", "1");
  EXPECT_TRUE(N_READY(app));
  EXPECT_EQ(app.vars.num("NETWORK"), 1);
  const std::pair<const char*, int> numbers[] = {{"ALL", 1},   {"ON", 1},      {"EXCLUSIVE", 1},
                                                 {"OFF", 0},   {"CURRENT", 0}, {"SHARED", 0},
                                                 {"CANCEL", 2}};
  // The default of -1 tells a variable that was never defined from one defined as 0, such as OFF
  // or SHARED.
  for (auto [name, n] : numbers) EXPECT_EQ(app.vars.num(name, -1), n) << name;
  st.env.set("KORVALEX_NETWORK", "0");
  EXPECT_FALSE(N_READY(app));
  EXPECT_EQ(app.vars.num("NETWORK", -1), 0);
  st.env.unset("KORVALEX_NETWORK");
  EXPECT_FALSE(N_READY(app));  // a local temporary directory is no network drive
}

TEST(NetworkCalls, WhoamiAndStationNames) {
  // Both stations share one directory, so they draw numbers from the same registry: ANNA joins
  // first and gets 1, BERT gets 2.
  DataStation a("ANNA"), b("BERT", a.data_dir);
  EXPECT_EQ(N_WHOAMI(*a.app), "ANNA");
  EXPECT_EQ(join_station(*a.app), 1);
  EXPECT_EQ(join_station(*b.app), 2);
  EXPECT_EQ(join_station(*a.app), 1);  // idempotent
  EXPECT_EQ(a.app->db.station(), 1);
  EXPECT_EQ(N_WHOAMI(*a.app, 2), "BERT");
  EXPECT_EQ(N_WHOAMI(*b.app, 1), "ANNA");
  // Nobody joined as station 3, and an unused number gives an empty name.
  EXPECT_EQ(N_WHOAMI(*b.app, 3), "");
  a.env.unset("KORVALEX_STATION");
  EXPECT_FALSE(N_WHOAMI(*a.app).empty());  // the login name
}

TEST(NetworkCalls, CheckAndCheckuNameStationsOfThisDirectory) {
  DataStation a("ANNA", "", true), b("BERT", a.data_dir, true);
  a.make_code_table(a.data("ICD9.DBF"), {{"001.0", "1", "CHOLERA"}, {"001.1", "1", "ELTOR"}});
  ASSERT_TRUE(OPENFILE(*a.app, "D:ICD9", false));
  ASSERT_TRUE(OPENFILE(*b.app, "D:ICD9", false));
  // The answer holds one byte per station, its value being the station number: "\x01\x02" means
  // stations 1 and 2 have the table open.
  EXPECT_EQ(N_CHECKU(*a.app, "D:ICD9.DBF"), std::string("\x01\x02", 2));
  ASSERT_TRUE(b.app->db.go_to(2));
  ASSERT_TRUE(*b.app->db.rlock());
  ASSERT_TRUE(a.app->db.go_to(2));
  // With a record number N_CHECK reports who locks that record. BERT holds record 2 alone, so
  // record 1 gives nothing, and neither does the call without a number, which asks about the file
  // lock.
  EXPECT_EQ(N_CHECK(*a.app, 2), std::string("\x02", 1));
  EXPECT_EQ(N_CHECK(*a.app, 1), "");
  EXPECT_EQ(N_CHECK(*a.app), "");
  b.app->db.unlock();
  ASSERT_TRUE(*b.app->db.flock());
  EXPECT_EQ(N_CHECK(*a.app), std::string("\x02", 1));
  b.app->db.close();
  // BERT's close leaves only station 1, and the lower-case name finds the same file as the
  // upper-case one above.
  EXPECT_EQ(N_CHECKU(*a.app, "d:icd9.dbf"), std::string("\x01", 1));
  EXPECT_EQ(N_CHECKU(*a.app, "D:NONE.DBF"), "");
}

TEST(NetworkCalls, FcopyReplacesTheTargetByDosName) {
  DataStation st;
  testkit::write_file(st.data("TEMPPACK.DBF"), "packed");
  testkit::write_file(st.data("ICD9.DBF"), "old");
  EXPECT_TRUE(N_FCOPY(*st.app, "D:TEMPPACK.DBF", "D:ICD9.DBF"));
  EXPECT_EQ(testkit::read_file(st.data("ICD9.DBF")), "packed");
  // A missing source and an unusable drive both return false, and the target must still hold
  // "packed" from the first copy.
  EXPECT_FALSE(N_FCOPY(*st.app, "D:NONE.DBF", "D:ICD9.DBF"));
  EXPECT_FALSE(N_FCOPY(*st.app, "Q:TEMPPACK.DBF", "D:ICD9.DBF"));
  EXPECT_EQ(testkit::read_file(st.data("ICD9.DBF")), "packed");
}

}  // namespace
}  // namespace kx::data
