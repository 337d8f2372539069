#pragma once
// The station registry: a small file in the shared data directory that gives
// every running program a station number 1..250 and publishes its user name.
//
// File "~KXSTN.DAT" (host name; upper case like every data file):
//   bytes 0..31          signature "KORVALEX STATIONS" NUL-padded (written by
//                        whoever creates the file; readers do not rely on it)
//   bytes 32*s..32*s+31  slot s (1..250): the user name, NUL-padded, at most
//                        31 bytes
// A running program holds an exclusive OFD lock on the 32 bytes of its own
// slot for as long as it runs. A slot is free when that lock can be taken, so
// the slot of a station that crashed is free again at once; its stale name
// stays in the file until the next holder overwrites it, and is never
// reported because nobody holds a tag for that station number.
#include <memory>
#include <string>

#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::net {

inline constexpr const char* kRegistryName = "~KXSTN.DAT";
inline constexpr uint64_t kSlotSize = 32;

class StationRegistry {
 public:
  explicit StationRegistry(FileSystem& fs) : fs_(fs) {}
  ~StationRegistry() { leave(); }
  StationRegistry(const StationRegistry&) = delete;
  StationRegistry& operator=(const StationRegistry&) = delete;

  // Takes the lowest free slot of the registry in `dir` (creating the file
  // when missing) and writes `name` there. Joining the directory already
  // joined keeps the slot (the name is rewritten); joining another directory
  // leaves the first. Err::Busy when all 250 slots are held; the file-seam
  // error when the directory cannot hold the file.
  Result<int> join(const std::string& dir, const std::string& name);
  // Clears the name and releases the slot. No-op when not joined.
  void leave();

  int station() const { return station_; }
  const std::string& dir() const { return dir_; }

  // The name stored in slot s of the registry in `dir`; "" when the slot is
  // out of range, empty, or the file cannot be read. Takes no lock.
  std::string name_of(const std::string& dir, int station);

 private:
  FileSystem& fs_;
  std::unique_ptr<File> file_;  // holds the slot lock while joined
  std::string dir_;
  int station_ = 0;
};

}  // namespace kx::net
