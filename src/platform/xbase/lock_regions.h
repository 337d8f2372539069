#pragma once
// Byte-range lock regions shared by every station (and probed by the
// network kit for its holder lists). All are OFD locks that refuse at once.
//
// On a .DBF:
//   record r           exclusive 1 byte at kRecordLockBase + r
//   whole table        exclusive kFileLockLength bytes at kRecordLockBase
//   open mode          1 byte at kOpenModeByte: Shared for a shared open,
//                      Exclusive for an exclusive one, while open
//   append             exclusive 1 byte at kAppendByte while one station
//                      re-reads the count and writes a new record
//   keep               1 byte at kKeepByte: Shared by every open while
//                      open; Exclusive by a station that keeps the table to
//                      itself across its own closes and reopens (a separate
//                      handle, Engine::keep_table), so that nobody gets in
//                      between them; a new file renamed over the kept one
//                      takes it before the rename (Engine::rename_over)
//   station tags (station s = 1..250, only when set):
//     open tag         exclusive 1 byte at kOpenTagBase + s while open;
//                      shared while kept, by the keeping handle and by this
//                      station's own opens of the kept table
//     record-lock tag  exclusive 1 byte at kLockTagBase + r*256 + s while
//                      record r is locked (r = 0: the whole table)
// On an .NTX: kRecordLockBase (1 byte) is the update lock, held exclusive
// while a station changes the index and shared while one reads it; the
// open-mode and open-tag bytes are those of the .DBF.
#include <cstdint>

namespace kx::xbase {

inline constexpr uint64_t kRecordLockBase = 1000000000ULL;
inline constexpr uint64_t kFileLockLength = 1000000000ULL;
inline constexpr uint64_t kOpenModeByte = 1ULL << 38;
inline constexpr uint64_t kAppendByte = (1ULL << 38) + 1;
inline constexpr uint64_t kKeepByte = (1ULL << 38) + 2;
inline constexpr uint64_t kOpenTagBase = 1ULL << 39;
inline constexpr uint64_t kLockTagBase = 1ULL << 40;
inline constexpr uint64_t kIndexUpdateByte = kRecordLockBase;

inline constexpr uint64_t record_lock_offset(uint32_t r) { return kRecordLockBase + r; }
inline constexpr uint64_t open_tag_offset(int station) {
  return kOpenTagBase + static_cast<uint64_t>(station);
}
inline constexpr uint64_t lock_tag_offset(uint32_t r, int station) {
  return kLockTagBase + static_cast<uint64_t>(r) * 256 + static_cast<uint64_t>(station);
}

}  // namespace kx::xbase
