// The open of the code table on a network while another station holds the
// full-text index's header lock (a station stopped while it reads or
// rewrites the header): the open waits in the open box reading keys, Esc
// gives the open up as the table's own open box does, and the program never
// ends on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/data_fixture.h"
#include "data/wait_box.h"
#include "platform/console/keys.h"
#include "platform/core/program_end.h"
#include "platform/fs/file_system.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace kx::data {
namespace {

using testkit::CodeRow;
using testkit::DataStation;

constexpr uint64_t kHeaderBytes = 512;
const std::string kHeadline = "Unable to open ICD9.IA at this time.";
const std::string kHolderLine = std::string("This file is in use by:  ") + kUnnamedHolder;

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A network station whose code table and both indexes exist (built by a
// first open, then closed).
struct NetworkStation : DataStation {
  NetworkStation() : DataStation("ANNA", "", true) {
    make_code_table(data("ICD9.DBF"), {{"001.0", "1", "CHOLERA"}, {"002.0", "1", "TYPHOID"}});
    App& a = *app;
    a.vars.set("NETWORKED", Value(true));
    if (!OPEN_ICD9(a, false)) throw std::runtime_error("first open given up");
    cfts::CFTS_CLOSE(a, static_cast<int>(a.vars.num("ICD_HNDL")));
    a.db.close_all();
    a.vars.release("ICD_HNDL");
  }

  // OPEN_ICD9 as a network start-up calls it; "" or how the program ended.
  std::string open(bool& opened) {
    try {
      opened = OPEN_ICD9(*app, false);
    } catch (const ProgramEnd& e) {
      return "the program ended: " + e.message;
    }
    return "";
  }
};

TEST(FullTextLock, HeldHeaderLockIsTheOpenBoxUntilFreedOrEsc) {
  // The header bytes held through an open file description of its own:
  // the box comes after the engine's moment, keys are read there, and an
  // Esc 1.5 s later gives the open up at once (nothing open, the index as
  // it was); freed while the box shows, the next try opens the index.
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "freed");
    NetworkStation st;
    const std::string ia = testkit::read_file(st.data("ICD9.IA"));
    auto holder = posix_file_system().open(st.data("ICD9.IA"), OpenMode::ReadWrite);
    ASSERT_TRUE(holder);
    ASSERT_TRUE((*holder)->lock(0, kHeaderBytes, LockKind::Exclusive));
    VirtualClock& clock = st.console.virtual_clock();
    const int64_t start = clock.now_ms();
    int64_t boxed = -1;
    std::vector<std::string> headlines;
    std::string holder_line;
    st.console.set_read_hook([&](ScriptedConsole& c) {
      if (c.pending_keys() > 0) return;
      if (boxed < 0) boxed = clock.now_ms();
      headlines.push_back(trimmed(c.text_at(9, 6, 69)));
      holder_line = trimmed(c.text_at(10, 6, 69));
      if (esc)
        c.push_key_after(1500, keys::kEsc);
      else
        holder->reset();  // the other station lets go
    });
    bool opened = !esc;
    EXPECT_EQ(st.open(opened), "");
    const int64_t end = clock.now_ms();
    st.console.set_read_hook({});
    ASSERT_GE(boxed, 0) << "no box";
    EXPECT_LT(boxed - start, 1000);
    EXPECT_EQ(headlines, std::vector<std::string>{kHeadline}) << "drawn once, tried again once";
    EXPECT_EQ(holder_line, kHolderLine);
    EXPECT_EQ(opened, !esc);
    if (esc) {
      EXPECT_LT(end - (boxed + 1500), 100) << "Esc given up at once";
      EXPECT_FALSE(st.app->db.used()) << "the code table closed again";
      EXPECT_EQ(testkit::read_file(st.data("ICD9.IA")), ia);
    } else {
      EXPECT_GE(st.app->vars.num("ICD_HNDL"), 0);
      EXPECT_TRUE(st.app->fts.info(static_cast<int>(st.app->vars.num("ICD_HNDL"))).shared);
    }
  }
}

TEST(FullTextLock, AnotherProcessHoldingTheHeaderMakesTheOpenWaitNotEnd) {
  NetworkStation st;
  testkit::ChildProcess bert({testkit::data_tool("data_station"), st.data_dir, "BERT"});
  ASSERT_EQ(bert.reply().rfind("station ", 0), 0u);
  ASSERT_EQ(bert.ask("hold ICD9.IA 0 " + std::to_string(kHeaderBytes)), "ok");
  const std::string ia = testkit::read_file(st.data("ICD9.IA"));
  std::vector<std::string> headlines;
  st.console.set_read_hook([&](ScriptedConsole& c) {
    if (c.pending_keys() > 0) return;
    headlines.push_back(trimmed(c.text_at(9, 6, 69)));
    c.push_key_after(500, keys::kEsc);
  });
  bool opened = true;
  EXPECT_EQ(st.open(opened), "");
  EXPECT_FALSE(opened);
  EXPECT_EQ(headlines, std::vector<std::string>{kHeadline});
  EXPECT_EQ(testkit::read_file(st.data("ICD9.IA")), ia);

  ASSERT_EQ(bert.ask("release"), "ok");
  st.console.set_read_hook({});
  EXPECT_EQ(st.open(opened), "");
  EXPECT_TRUE(opened) << "in once the other process lets go";
}

}  // namespace
}  // namespace kx::data
