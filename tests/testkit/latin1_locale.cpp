#include "testkit/latin1_locale.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <memory>

#include "testkit/temp_dir.h"

namespace kx::testkit {
namespace {

constexpr const char* kName = "en_US.ISO-8859-1";

// The directory holding the compiled locale, built on first use; empty when
// localedef failed.
const std::string& locale_dir() {
  static std::unique_ptr<TempDir> dir;
  static const std::string path = [] {
    dir = std::make_unique<TempDir>();
    const std::string cmd = "localedef --no-archive -c -i en_US -f ISO-8859-1 '" +
                            dir->file(kName) + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? dir->path() : std::string();
  }();
  return path;
}

}  // namespace

Latin1Locale::Latin1Locale() {
  previous_ = std::setlocale(LC_CTYPE, nullptr);
  if (locale_dir().empty()) return;
  setenv("LOCPATH", locale_dir().c_str(), 1);
  // Asked at run time: an optimising compiler folds toupper() of a constant
  // at its value in the "C" locale.
  volatile int e_acute = 0xE9;
  active_ = std::setlocale(LC_CTYPE, kName) != nullptr && std::toupper(e_acute) == 0xC9;
}

Latin1Locale::~Latin1Locale() {
  std::setlocale(LC_CTYPE, previous_.c_str());
  unsetenv("LOCPATH");
}

}  // namespace kx::testkit
