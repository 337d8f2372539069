/*
 * Builds the peer's path, and counts a Python or Perl module as present only when its interpreter
 * runs and loads it with exit code 0.
 */
#include "xbase/subprocess.h"

namespace kx::xbase::test {

std::string peer_program() { return std::string(KX_BINARY_DIR) + "/tests/xbase/tools/xbase_peer"; }

bool has_python_module(const std::string& module) {
  return executable(kPython) && run_capture({kPython, "-c", "import " + module}).exit_code == 0;
}

bool has_perl_xbase() {
  return executable(kPerl) && run_capture({kPerl, "-MXBase::Index", "-e", "1"}).exit_code == 0;
}

}  // namespace kx::xbase::test
