/*
 * Sets up a test's directories and App; tmp is declared before work_dir, so the temporary
 * directory exists when the constructor calls make_dir.
 */
#include "testkit/station.h"

#include <filesystem>

namespace kx::testkit {

Station::Station() : work_dir(make_dir("work")), faulty(posix_file_system()) {}

App& Station::start(const std::string& dir, FileSystem* fs) {
  // On a second start() the new App is built before the old one is destroyed.
  app = std::make_unique<App>(console, fs ? *fs : faulty, env, dir.empty() ? work_dir : dir);
  return *app;
}

std::string Station::make_dir(const std::string& name) const {
  const std::string path = tmp.path() + "/" + name;
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace kx::testkit
