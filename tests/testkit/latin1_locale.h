#pragma once
// Puts the C library's character classes under a single-byte (Latin-1)
// locale for the life of the object, as a station started under one runs:
// there std::toupper raises bytes above 127 (0xE9 to 0xC9). The locale is
// built once per test program into a directory of its own.
#include <string>

namespace kx::testkit {

class Latin1Locale {
 public:
  Latin1Locale();
  ~Latin1Locale();
  Latin1Locale(const Latin1Locale&) = delete;
  Latin1Locale& operator=(const Latin1Locale&) = delete;
  // False when the locale could not be built or set (the test should fail).
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace kx::testkit
