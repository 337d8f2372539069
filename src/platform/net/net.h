#pragma once
// The network kit: station identity, the lists of stations that hold a lock
// or have a file open, and the atomic network file copy.
//
// How stations find each other: every program joins the station registry in
// the shared data directory (station_registry.h), which gives it a number
// 1..250 and publishes its user name. The table engine, told that number
// (Engine::set_station), takes a tag byte next to each open, record lock and
// file lock (lock_tags.h). A holder list is the set of stations whose tag a
// fresh description of the file cannot take (holders.h). So the lists are
// true across processes and hosts sharing the directory, and a crashed
// station vanishes from them at once (the kernel drops its locks).
//
// The program's own calls (N_READY, N_WHOAMI, N_CHECK, N_CHECKU, N_FCOPY)
// are in data/network.h: they take the App, resolve drive-letter names and
// define the public variables. This class works on host paths.
#include <cstdint>
#include <string>

#include "platform/core/environment.h"
#include "platform/core/status.h"
#include "platform/fs/file_system.h"
#include "platform/net/lock_tags.h"
#include "platform/net/station_registry.h"

namespace kx::dos {
class Dos;
}

namespace kx::net {

// The process-wide numbers N_READY defines. The callers in C++ use these
// constants; data/network.h N_READY also defines them as public variables
// (ALL, ON, EXCLUSIVE, OFF, CURRENT, SHARED, CANCEL, NETWORK).
inline constexpr int ALL = 1;
inline constexpr int ON = 1;
inline constexpr int EXCLUSIVE = 1;
inline constexpr int OFF = 0;
inline constexpr int CURRENT = 0;
inline constexpr int SHARED = 0;
inline constexpr int CANCEL = 2;

class Kit {
 public:
  Kit(FileSystem& fs, Environment& env, dos::Dos& dos);
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  dos::Dos& dos() { return dos_; }

  // Readiness code (the value of NETWORK): 1 when a network is present,
  // 0 when not. KORVALEX_NETWORK=1 forces 1, =0 forces 0; otherwise 1
  // exactly when `data_dir` lies on a network file system.
  int ready_code(const std::string& data_dir) const;

  // N_WHOAMI(): KORVALEX_STATION when set and not empty, else the login name
  // (LOGNAME, USER, then the password database), else "STATION".
  std::string whoami() const;
  // N_WHOAMI(n): the name station n published in the registry joined last;
  // "" when n is not a live station of it or nothing was joined.
  std::string whoami(int station);

  // Takes (or keeps) a station slot in `data_dir`'s registry, publishing
  // whoami(). Returns the station number (1..250).
  Result<int> join(const std::string& data_dir);
  void leave() { registry_.leave(); }
  // This program's station number; 0 before a successful join.
  int station() const { return registry_.station(); }
  const std::string& station_dir() const { return registry_.dir(); }

  // N_CHECK(recno): stations holding a lock on record `recno` of the table
  // file `dbf_path`; recno 0 gives the stations holding the file lock
  // (N_CHECK without argument). One byte per station, ascending.
  std::string check(const std::string& dbf_path, uint32_t recno);
  // N_CHECKU(file): stations that have the file open.
  std::string checku(const std::string& path);

  // N_FCOPY: atomic copy of source over target (file_copy.h), renamed over
  // it through `rename_over` when given.
  Status fcopy(const std::string& source, const std::string& target,
               const RenameOver& rename_over = {});

 private:
  FileSystem& fs_;
  Environment& env_;
  dos::Dos& dos_;
  StationRegistry registry_;
};

}  // namespace kx::net
