// The code table kept to one station for a whole maintenance run: the load
// closes and reopens ICD9.DBF between its files and for its rebuild, and
// another station's open never gets in between; it gets in once the table
// is let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "data/cfts_wrappers.h"
#include "data/keep_code_table.h"
#include "maintenance/load.h"
#include "maintenance/maint_fixture.h"
#include "platform/core/clock.h"
#include "platform/core/program_end.h"
#include "platform/xbase/engine.h"

namespace kx::maint {
namespace {

const std::string kFile1 = "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n";
const std::string kFile2 = "\"E800.0\",\"Railway accident\"\r\n";
const std::string kFile3 = "\"V01.0\",\"Contact with or exposure to cholera\"\r\n";

TEST(KeptCodeTable, NoOtherStationOpensItDuringAMultiFileLoad) {
  testkit::MaintStation st;
  st.put_source("A1.ASC", kFile1);
  st.put_source("B2.ASC", kFile2);
  st.put_source("C3.ASC", kFile3);
  testkit::open_code_table(st);
  // As the utilities entry does: the full-text index closed first.
  cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
  ASSERT_TRUE(data::keep_code_table(*st.app));

  // Another station on the same data drive tries a shared and an exclusive
  // open at every key the loading station reads (between its files, at its
  // prompts, during its rebuild).
  xbase::Engine other(posix_file_system(), system_clock());
  other.set_station(7);
  int tries = 0, got_in = 0;
  std::string refusal;
  st.console.set_read_hook([&](ScriptedConsole&) {
    for (const bool exclusive : {false, true}) {
      other.set_exclusive(exclusive);
      ++tries;
      const Status s = other.use(st.data("ICD9.DBF"));
      if (s) {
        ++got_in;
        other.close();
      } else {
        refusal = s.message();
      }
    }
  });
  st.keys("\r");            // drive A
  st.keys("\r\r\r\r\r\r");  // each file and its Continue: the last ends the file loop
  st.keys("N\r");           // no other disk: the rebuild
  try {
    ICD92200(*st.app);
  } catch (const ProgramEnd& e) {
    ADD_FAILURE() << "the load ended the program: " << e.message << "\n" << st.console.dump();
  }
  st.console.set_read_hook({});
  EXPECT_EQ(testkit::read_code_table(st.data("ICD9.DBF")).count, 3u);
  EXPECT_GT(tries, 10);
  EXPECT_EQ(got_in, 0) << "another station opened the code table in the middle of the load";
  EXPECT_NE(refusal.find("file in use"), std::string::npos) << refusal;

  // Let go (and closed): the other station gets in.
  data::release_code_table(*st.app);
  st.app->db.close_all();
  other.set_exclusive(false);
  EXPECT_TRUE(other.use(st.data("ICD9.DBF")).is_ok());
  other.close();
}

// The other station as a real process: from before the load until it is
// told the load is over it tries to open the table (shared) every
// millisecond; then it waits for the table to be let go and opens it.
// It reports "during=<opens that got in> tries=<tries> after=<0|1>".
std::string other_process_during(testkit::MaintStation& st, const std::function<void()>& load,
                                 const std::function<void()>& let_go) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The parent's files stay the parent's: a copy of a descriptor kept
    // here would hold its locks after the parent closed it.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != to_child[0] && fd != from_child[1]) ::close(fd);
    ::fcntl(to_child[0], F_SETFL, O_NONBLOCK);
    xbase::Engine other(posix_file_system(), system_clock());
    other.set_exclusive(false);
    other.set_station(9);
    int during = 0, tries = 0;
    char c = 0;
    while (::read(to_child[0], &c, 1) != 1) {
      ++tries;
      if (other.use(st.data("ICD9.DBF"))) {
        ++during;
        other.close();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool after = false;
    for (int i = 0; i < 5000 && !after; ++i) {
      after = other.use(st.data("ICD9.DBF")).is_ok();
      if (!after) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string r = "during=" + std::to_string(during) + " tries=" + std::to_string(tries) +
                          " after=" + (after ? "1" : "0");
    (void)!::write(from_child[1], r.data(), r.size());
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // it is trying
  load();
  (void)!::write(to_child[1], "x", 1);
  let_go();
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(to_child[1]);
  ::close(from_child[0]);
  return out;
}

TEST(KeptCodeTable, AnotherProcessWaitsForTheWholeLoadThenGetsIn) {
  testkit::MaintStation st;
  for (const char* name : {"ICD9A91.ASC", "ICD9B91.ASC"}) st.copy_real_source(name);
  testkit::open_code_table(st);
  cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
  ASSERT_TRUE(data::keep_code_table(*st.app));
  const std::string r = other_process_during(
      st,
      [&] {
        st.keys("\r\r\r\r\rN\r");  // drive A, both files, no other disk
        try {
          ICD92200(*st.app);
        } catch (const ProgramEnd& e) {
          ADD_FAILURE() << "the load ended the program: " << e.message;
        }
      },
      [&] {
        data::release_code_table(*st.app);
        st.app->db.close_all();
      });
  EXPECT_GT(testkit::read_code_table(st.data("ICD9.DBF")).count, 1000u);
  std::printf("[ keep     ] other process: %s\n", r.c_str());
  EXPECT_EQ(r.rfind("during=0 ", 0), 0u) << r;
  EXPECT_NE(r.find(" after=1"), std::string::npos) << r;
}

TEST(KeptCodeTable, IsRefusedWhileAnotherStationHasItOpen) {
  testkit::MaintStation st;
  testkit::open_code_table(st);
  st.app->db.close_all();
  xbase::Engine other(posix_file_system(), system_clock());
  other.set_exclusive(false);
  ASSERT_TRUE(other.use(st.data("ICD9.DBF")).is_ok());
  const Status kept = st.app->db.keep_table(st.data("ICD9.DBF"));
  EXPECT_EQ(kept.code(), Err::Busy) << kept.message();
  EXPECT_FALSE(st.app->db.keeps_table());
  other.close();
  EXPECT_TRUE(st.app->db.keep_table(st.data("ICD9.DBF")).is_ok());
  EXPECT_FALSE(other.use(st.data("ICD9.DBF")).is_ok());
  st.app->db.release_table();
  EXPECT_TRUE(other.use(st.data("ICD9.DBF")).is_ok());
}

}  // namespace
}  // namespace kx::maint
