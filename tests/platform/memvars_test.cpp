// The public variables' store: names compare without regard to case, in
// whatever spelling a procedure writes them.
#include "platform/core/memvars.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(MemStore, NamesMatchInAnyCase) {
  struct Case {
    const char* set_as;
    const char* read_as;
  } cases[] = {{"MMDDSK", "mmddsk"},
               {"mmddsk", "MMDDSK"},
               {"MmDdSk", "mMdDsK"},
               {"ICD_HNDL", "Icd_Hndl"},
               {"X1", "x1"}};
  for (const Case& c : cases) {
    MemStore vars;
    vars.set(c.set_as, Value("one"));
    vars.set(c.read_as, Value("two"));  // the same variable, replaced
    ASSERT_EQ(vars.all().size(), 1u) << c.set_as;
    EXPECT_EQ(vars.all().begin()->first, MemStore::key(c.set_as));
    EXPECT_TRUE(vars.defined(c.set_as));
    EXPECT_EQ(vars.str(c.set_as), "two");
    ASSERT_NE(vars.find(c.read_as), nullptr);
    vars.release(c.read_as);
    EXPECT_FALSE(vars.defined(c.set_as)) << c.set_as;
    EXPECT_EQ(vars.find(c.set_as), nullptr);
    EXPECT_EQ(vars.str(c.read_as, "none"), "none");
  }
}

}  // namespace
}  // namespace kx
