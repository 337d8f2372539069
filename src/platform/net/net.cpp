/*
 * Puts the station registry, the lock probes and the file copy behind one object. The holder
 * queries work from a path alone and need no earlier join(), while whoami(int) depends on one.
 */
#include "platform/net/net.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/net/file_copy.h"
#include "platform/net/holders.h"

namespace kx::net {

Kit::Kit(FileSystem& fs, Environment& env, dos::Dos& dos)
    : fs_(fs), env_(env), dos_(dos), registry_(fs) {}

int Kit::ready_code(const std::string& data_dir) const {
  // Any value other than exactly "1" or "0" falls through to the file system test.
  if (auto forced = env_.get("KORVALEX_NETWORK")) {
    if (*forced == "1") return 1;
    if (*forced == "0") return 0;
  }
  return fs_.is_remote(data_dir) ? 1 : 0;
}

std::string Kit::whoami() const {
  if (auto s = env_.get("KORVALEX_STATION"); s && !s->empty()) return *s;
  for (const char* var : {"LOGNAME", "USER"}) {
    if (auto s = env_.get(var); s && !s->empty()) return *s;
  }
  // The entry lives in static storage that a later lookup may overwrite; returning a string copies
  // the name out.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
    return pw->pw_name;
  return "STATION";
}

std::string Kit::whoami(int station) {
  // With nothing joined, the empty dir() would make a registry path in the root directory.
  if (registry_.station() == 0) return "";
  return registry_.name_of(registry_.dir(), station);
}

Result<int> Kit::join(const std::string& data_dir) { return registry_.join(data_dir, whoami()); }

std::string Kit::check(const std::string& dbf_path, uint32_t recno) {
  return probe_lock_holders(fs_, dbf_path, recno);
}

std::string Kit::checku(const std::string& path) { return probe_open_holders(fs_, path); }

Status Kit::fcopy(const std::string& source, const std::string& target,
                  const RenameOver& rename_over) {
  return copy_file_atomic(fs_, source, target, rename_over);
}

}  // namespace kx::net
