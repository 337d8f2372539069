// Option R of the utilities menu: the question, and the rebuild of both
// indexes of the code table with ICD9.NTX controlling afterwards.
#include "maintenance/reindex_option.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "maintenance/maint_fixture.h"
#include "platform/console/keys.h"

namespace kx::maintenance {
namespace {

using testkit::MaintStation;

void make_table(MaintStation& st) {
  App& app = *st.app;
  ASSERT_TRUE(app.db.create_table(
      st.data("ICD9.DBF"),
      {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}));
  ASSERT_TRUE(app.db.select(100));
  ASSERT_TRUE(app.db.use(st.data("ICD9.DBF")));
  for (const char* code : {"V01", "001.0", "E800"}) {
    ASSERT_TRUE(app.db.append_blank());
    ASSERT_TRUE(app.db.replace("CODE", Value(code)));
    ASSERT_TRUE(app.db.replace("R_NO", Value("1")));
    ASSERT_TRUE(app.db.replace("DESC", Value(std::string("LINE OF ") + code)));
  }
  app.db.close();
  ASSERT_TRUE(data::OPEN_ICD9(app, true));  // the utilities' state: exclusive, both indexes
}

TEST(Reindex, EscOrNoChangesNothing) {
  for (int key : {int('N'), int(keys::kEsc)}) {
    MaintStation st;
    make_table(st);
    const std::string ntx = testkit::read_file(st.data("ICD9.NTX"));
    const std::string ia = testkit::read_file(st.data("ICD9.IA"));
    const double handle = st.app->vars.num("ICD_HNDL");
    int reads = 0;
    st.console.set_read_hook([&](ScriptedConsole& c) {
      if (++reads > 1) return;
      EXPECT_EQ(c.text_at(12, 26, 25), "REINDEX DATA FILES (Y/N):");
      EXPECT_EQ(c.text_at(12, 52, 1), "Y");
      EXPECT_EQ(c.char_at(10, 23), 0xC9);  // double frame around 10,23-14,55
      EXPECT_EQ(c.char_at(14, 55), 0xBC);
    });
    st.console.push_keys({key, keys::kEnter});
    ICD92100(*st.app);
    EXPECT_EQ(testkit::read_file(st.data("ICD9.NTX")), ntx);
    EXPECT_EQ(testkit::read_file(st.data("ICD9.IA")), ia);
    EXPECT_EQ(st.app->vars.num("ICD_HNDL"), handle);
  }
}

TEST(Reindex, YesRebuildsBothAndLeavesTheCodeIndexControlling) {
  MaintStation st;
  make_table(st);
  // A record the full-text index does not know yet (nothing updates it
  // record by record): only a rebuild finds it.
  App& app = *st.app;
  ASSERT_TRUE(app.db.append_blank());
  ASSERT_TRUE(app.db.replace("CODE", Value("999.9")));
  ASSERT_TRUE(app.db.replace("R_NO", Value("1")));
  ASSERT_TRUE(app.db.replace("DESC", Value("NEWEST LINE")));
  ASSERT_TRUE(app.db.commit());
  st.console.push_keys({keys::kEnter});  // the preset Y
  ICD92100(app);
  EXPECT_EQ(st.console.text_at(12, 26, 27), "** REINDEXING DATA FILES **");
  EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
  std::string ntx = testkit::read_file(st.data("ICD9.NTX"));
  EXPECT_EQ(ntx.substr(22, 10), std::string("CODE+R_NO\0", 10));
  EXPECT_EQ(app.db.selected(), 15);
  EXPECT_EQ(app.db.index_count(), 1);
  EXPECT_EQ(app.db.index_key(1), "CODE+R_NO");
  EXPECT_FALSE(app.db.is_shared());
  ASSERT_TRUE(app.db.go_top());
  EXPECT_EQ((*app.db.field("CODE")).str(), "001.0 ");
  // The new handle is open and finds the record added before the rebuild.
  const int h = static_cast<int>(app.vars.num("ICD_HNDL"));
  cfts::CFTS_SET(app, h, "NEWEST");
  EXPECT_EQ(cfts::CFTS_NEXT(app, h), 4);
}

}  // namespace
}  // namespace kx::maintenance
