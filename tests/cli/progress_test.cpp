// The progress of the long commands on standard error.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kx::cli {
namespace {

// Only the last step gets percentage lines, since no fraction arrives while the first is current.
// The fractions stop at 0.35, so 10, 20 and 30% are passed and 40% is not. The closing 100% comes
// from the destructor at the inner brace, which must run before err is compared.
TEST(CliProgressTest, PlainLinesNameEachStepAndEachTenth) {
  std::ostringstream err;
  {
    Progress p(err, /*terminal=*/false);
    p.step("loading A.ASC");
    p.step("building ICD9.NTX");
    for (int i = 0; i <= 40; ++i) p.fraction(i / 40.0 * 0.35);
  }
  EXPECT_EQ(err.str(),
            "loading A.ASC\nbuilding ICD9.NTX\nbuilding ICD9.NTX: 10%\n"
            "building ICD9.NTX: 20%\nbuilding ICD9.NTX: 30%\nbuilding ICD9.NTX: 100%\n");
}

TEST(CliProgressTest, ATerminalGetsOneBarRedrawnInPlace) {
  std::ostringstream err;
  Progress p(err, /*terminal=*/true);
  p.step("building ICD9.IA");
  // Half of the 30 cells are filled, 15 of each character.
  p.fraction(0.5);
  p.fraction(0.5);  // unchanged: not drawn again
  p.finish();
  const std::string bar = std::string(30, '.');
  EXPECT_EQ(err.str(), "\rbuilding ICD9.IA [" + bar + "]   0%" + "\rbuilding ICD9.IA [" +
                           std::string(15, '#') + std::string(15, '.') + "]  50%" +
                           "\rbuilding ICD9.IA [" + std::string(30, '#') + "] 100%\n");
}

}  // namespace
}  // namespace kx::cli
