#pragma once
// Small text and path helpers every layer uses: upper case as the screens
// and the DOS names compare it (a-z only, bytes above 127 kept), and the
// directory and file-name parts of a '/' path.
#include <string>
#include <string_view>

namespace kx::text {

// `s` with a-z raised to A-Z; every other byte as it is.
std::string upper(std::string_view s);

// The directory of `path`: "." without a '/', "/" for a name in the root.
std::string dir_of(const std::string& path);

// The part of `path` after its last '/' (all of it without one).
std::string base_name(const std::string& path);

}  // namespace kx::text
