#pragma once
// Host paths the commands are given.
#include <string>

namespace kx::cli {

// The directory part of a host path ("." when it has none) and the name.
std::string dir_of(const std::string& path);
std::string name_of(const std::string& path);

}  // namespace kx::cli
