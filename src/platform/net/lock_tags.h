#pragma once
// Byte offsets of the station tags that the table engine takes next to its
// real locks, so that any other process can name the holders by probing.
// All are exclusive 1-byte OFD locks; a probe from a description that holds
// none of them reports a conflict exactly when a station holds the tag.
//
//   open tag of station s on a .DBF or .NTX:   2^39 + s   (while open)
//   record-lock tag of station s on record r:  2^40 + r*256 + s
//   file-lock tag of station s:                2^40 + 0*256 + s
//
// Station numbers are 1..kMaxStation; 0 means "no station" (no tags).
#include <cstdint>

namespace kx::net {

inline constexpr int kMaxStation = 250;

inline constexpr uint64_t kOpenModeByte = 1ull << 38;
inline constexpr uint64_t kOpenTagBase = 1ull << 39;
inline constexpr uint64_t kLockTagBase = 1ull << 40;

constexpr uint64_t open_tag(int station) { return kOpenTagBase + static_cast<uint64_t>(station); }

// recno 0 is the whole-table (file) lock.
constexpr uint64_t lock_tag(uint32_t recno, int station) {
  return kLockTagBase + static_cast<uint64_t>(recno) * 256u + static_cast<uint64_t>(station);
}

}  // namespace kx::net
