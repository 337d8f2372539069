// The code table's indexes erased and built again keep their permission
// bits, never taking the mode this user's umask gives a new file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "maintenance/maint_fixture.h"
#include "maintenance/reindex_option.h"
#include "platform/core/program_end.h"

namespace kx::maint {
namespace {

// Modes a new file never gets under the usual umask (0644).
constexpr unsigned kTableMode = 0660, kNtxMode = 0600, kIaMode = 0640;

unsigned mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Case {
  const char* what;
  std::function<void(testkit::MaintStation&)> run;
  unsigned ntx, ia;  // the modes wanted afterwards
};

TEST(RebuiltIndexMode, EachRebuildKeepsTheModeOfWhatItReplaces) {
  const Case cases[] = {
      {"the index repair", [](testkit::MaintStation& st) { data::ICD9_FX1(*st.app); }, kNtxMode,
       kIaMode},
      {"the re-index option",
       [](testkit::MaintStation& st) {
         st.keys("\r");  // REINDEX DATA FILES (Y/N): Y
         kx::maintenance::ICD92100(*st.app);
       },
       kNtxMode, kIaMode},
      {"a damaged full-text index built again at the open",
       [](testkit::MaintStation& st) {
         cfts::CFTS_CLOSE(*st.app, static_cast<int>(st.app->vars.num("ICD_HNDL")));
         st.app->db.close_all();
         std::filesystem::resize_file(st.data("ICD9.IA"), 100);  // shorter than a header
         ASSERT_TRUE(data::OPEN_ICD9(*st.app, true));
       },
       kNtxMode, kIaMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::MaintStation st;
    testkit::open_code_table(st);
    ASSERT_EQ(::chmod(st.data("ICD9.DBF").c_str(), kTableMode), 0);
    ASSERT_EQ(::chmod(st.data("ICD9.NTX").c_str(), kNtxMode), 0);
    ASSERT_EQ(::chmod(st.data("ICD9.IA").c_str(), kIaMode), 0);
    try {
      c.run(st);
    } catch (const ProgramEnd& e) {
      ADD_FAILURE() << "ended: " << e.message << "\n" << st.console.dump();
      continue;
    }
    EXPECT_EQ(mode_of(st.data("ICD9.NTX")), c.ntx) << std::oct << mode_of(st.data("ICD9.NTX"));
    EXPECT_EQ(mode_of(st.data("ICD9.IA")), c.ia) << std::oct << mode_of(st.data("ICD9.IA"));
    EXPECT_EQ(mode_of(st.data("ICD9.DBF")), kTableMode);
    EXPECT_EQ(testkit::check_indexes(st), "");
  }
}

}  // namespace
}  // namespace kx::maint
