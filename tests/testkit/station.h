#pragma once
// One station of the program for a test, the base of every suite's station
// fixture: a fresh temporary directory holding the working directory
// ("work", made at once), a scripted console over the virtual clock, the
// real file system behind a fault decorator (disarmed unless a test arms
// it), an environment of its own, and the App over them. The App is built
// by start(), once the suite's fixture has set the environment its drives,
// station name and network need (the drives are read when it is built).
#include <memory>
#include <string>

#include "app/app.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/fs/faulty_file_system.h"
#include "testkit/temp_dir.h"

namespace kx::testkit {

class Station {
 public:
  Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Builds the App running in `dir` (the working directory when empty) over
  // `fs` (the fault decorator when null).
  App& start(const std::string& dir = "", FileSystem* fs = nullptr);

  // A directory under the temporary one, made (a drive, a data directory).
  std::string make_dir(const std::string& name) const;
  std::string work(const std::string& name) const { return work_dir + "/" + name; }

  TempDir tmp;
  std::string work_dir;
  ScriptedConsole console;
  FaultyFileSystem faulty;
  MapEnvironment env;
  std::unique_ptr<App> app;
};

}  // namespace kx::testkit
