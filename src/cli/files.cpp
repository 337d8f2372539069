/*
 * Splits a host path at its last slash: /a/b gives /a and b, /b gives / and b, b gives . and b.
 */
#include "cli/files.h"

namespace kx::cli {

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kx::cli
