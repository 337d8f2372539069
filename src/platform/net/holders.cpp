#include "platform/net/holders.h"

#include "platform/net/lock_tags.h"

namespace kx::net {
namespace {

// Probes tags base+1 .. base+kMaxStation. One probe over the whole range
// answers the common "nobody" case; otherwise each byte is probed, because
// the kernel reports an arbitrary one of several conflicting locks.
std::string probe_range(FileSystem& fs, const std::string& host_path, uint64_t base) {
  auto opened = fs.open(host_path, OpenMode::Read);
  if (!opened) return "";
  File& f = **opened;
  auto any = f.probe_lock(base + 1, kMaxStation, LockKind::Exclusive);
  if (!any || !any->conflict) return "";
  std::string out;
  for (int s = 1; s <= kMaxStation; ++s) {
    auto p = f.probe_lock(base + static_cast<uint64_t>(s), 1, LockKind::Exclusive);
    if (p && p->conflict) out.push_back(static_cast<char>(static_cast<unsigned char>(s)));
  }
  return out;
}

}  // namespace

std::string probe_lock_holders(FileSystem& fs, const std::string& host_path, uint32_t recno) {
  return probe_range(fs, host_path, lock_tag(recno, 0));
}

std::string probe_open_holders(FileSystem& fs, const std::string& host_path) {
  return probe_range(fs, host_path, open_tag(0));
}

}  // namespace kx::net
