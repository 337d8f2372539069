// A station in another process: joins the station registry of a directory
// under a name and takes the same lock and tag bytes the table engine takes,
// on command from standard input, one command a line:
//   lock PATH R      record lock of record R (R = 0: the file lock) + tag
//   unlock PATH R    drops that tag and lock
//   tag PATH R       only the record-lock tag of record R (a holder as the
//                    probes see it, without the real lock)
//   open PATH        the open tag (the file stays open until "close")
//   close PATH       closes the file, dropping everything held on it
//   quit
// It answers "station N" once joined, then "ok" or "busy" per command.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/fs/file_system.h"
#include "platform/net/lock_tags.h"
#include "platform/net/station_registry.h"

using namespace kx;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: net_station DIR NAME\n");
    return 2;
  }
  FileSystem& fs = posix_file_system();
  net::StationRegistry reg(fs);
  auto joined = reg.join(argv[1], argv[2]);
  if (!joined) {
    std::cout << "error " << joined.status().message() << std::endl;
    return 1;
  }
  const int s = *joined;
  std::cout << "station " << s << std::endl;
  std::map<std::string, std::unique_ptr<File>> files;
  auto file = [&](const std::string& p) -> File* {
    auto it = files.find(p);
    if (it != files.end()) return it->second.get();
    auto f = fs.open(p, OpenMode::ReadWrite);
    if (!f) return nullptr;
    return (files[p] = std::move(*f)).get();
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, path;
    uint32_t r = 0;
    in >> cmd >> path >> r;
    if (cmd == "quit") break;
    if (cmd == "close") {
      files.erase(path);
      std::cout << "ok" << std::endl;
      continue;
    }
    File* f = file(path);
    bool ok = f != nullptr;
    if (ok && cmd == "lock") {
      uint64_t off = r == 0 ? 1000000000ull : 1000000000ull + r;
      uint64_t len = r == 0 ? 1000000000ull : 1;
      ok = f->lock(off, len, LockKind::Exclusive).is_ok() &&
           f->lock(net::lock_tag(r, s), 1, LockKind::Exclusive).is_ok();
    } else if (ok && cmd == "unlock") {
      uint64_t off = r == 0 ? 1000000000ull : 1000000000ull + r;
      uint64_t len = r == 0 ? 1000000000ull : 1;
      ok = f->unlock(net::lock_tag(r, s), 1).is_ok() && f->unlock(off, len).is_ok();
    } else if (ok && cmd == "tag") {
      ok = f->lock(net::lock_tag(r, s), 1, LockKind::Exclusive).is_ok();
    } else if (ok && cmd == "open") {
      ok = f->lock(net::open_tag(s), 1, LockKind::Exclusive).is_ok();
    } else if (ok) {
      ok = false;
    }
    std::cout << (ok ? "ok" : "busy") << std::endl;
  }
  return 0;
}
