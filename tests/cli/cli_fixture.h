#pragma once
// An installed practice directory for the command-line tests: the two
// configuration files a first run writes (KORVALEX.MEM, ICDMVBLS.MEM) and,
// when asked, a copy of the real code table (ICD9.DBF with ICD9.NTX and
// ICD9.IA, built once per test binary from the four distribution files).
// Commands run in-process through cli::run with their output captured.
#include <map>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "testkit/temp_dir.h"

namespace kx::clitest {

// The real data, read from its shared place.
std::string distribution_dir();  // the four .ASC files
std::string cms_list_path();     // CMS32_DESC_LONG_DX.txt

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Install {
 public:
  // multi_user: ICD_USERS "?" and a network reported (KORVALEX_NETWORK=1),
  // so stations open the tables shared; otherwise a single-user install.
  explicit Install(bool with_table = true, bool multi_user = false);

  const std::string& dir() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  MapEnvironment& env() { return env_; }

  // Writes the configuration files (done by the constructor).
  void write_config(bool multi_user);
  // Copies the master code table in.
  void copy_table();

  // korvalex ARGS in this directory.
  Outcome run(const std::vector<std::string>& args);

 private:
  testkit::TempDir dir_;
  MapEnvironment env_;
};

}  // namespace kx::clitest
