#include "xbase/subprocess.h"

namespace kx::xbase::test {

std::string peer_program() { return std::string(KX_BINARY_DIR) + "/tests/xbase/tools/xbase_peer"; }

}  // namespace kx::xbase::test
