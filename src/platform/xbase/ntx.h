#pragma once
// NTX index files: one key per entry, a B-tree of 1024-byte pages.
//
// Header (page 0): u16 signature 6 (3 accepted), u16 version (raised on
// every update), u32 root page offset, u32 first free page (0 none; a free
// page holds the next in bytes 0-3), u16 item size (key + 8), u16 key
// length, u16 key decimals, u16 max items per page m, u16 half page (m/2),
// char[256] key expression at offset 22 (NUL-terminated), u8 unique flag at
// 278, u8 update mark at 279 (0 but while a record change is on its way to
// the index: see mark_pending; bytes 280-1023 zero). Page: u16 N, u16 offsets[m+1] (offsets[0..N-1]
// the keys in order, offsets[N] the item holding the right-most child), m+1 item slots of u32 child
// page offset (0 in a leaf), u32 record number, key bytes. Interior keys are real entries; equal
// keys are ordered by record number.
//
// Sharing: when opened shared, every read runs under a shared lock on the
// update byte (lock_regions.h) and every change under an exclusive one
// (bounded retry: another station holds it only for one update); a changed
// version counter drops the cached pages. When opened exclusively no lock
// is taken and the cache is kept.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::xbase {

// What a verify found; ok() when every invariant holds.
struct IndexCheck {
  Status status;       // the first broken invariant, or ok
  uint64_t keys = 0;   // entries in the tree
  int depth = 0;       // levels (1 = the root is a leaf)
  uint64_t pages = 0;  // pages reached from the root
  bool ok() const { return status.is_ok(); }
};

inline constexpr int kNtxPageSize = 1024;
inline constexpr int kNtxMaxKey = 250;

struct NtxEntry {
  std::string key;  // exactly key_len bytes
  uint32_t recno = 0;
  bool operator==(const NtxEntry&) const = default;
};

struct NtxHeader {
  uint16_t signature = 6;
  uint16_t version = 1;
  uint32_t root = 0;
  uint32_t free_page = 0;
  uint16_t item_size = 0;
  uint16_t key_len = 0;
  uint16_t key_dec = 0;
  uint16_t max_items = 0;
  uint16_t half = 0;
  std::string expr;
  uint8_t unique = 0;
  uint8_t pending = 0;  // the update mark (byte 279)
};

// Largest m with 2 + 2(m+1) + (m+1)(k+8) <= 1024.
int ntx_max_items(int key_len);

// Bytes of a header page; parsing checks every field's sanity.
std::string encode_ntx_header(const NtxHeader& h);
Result<NtxHeader> decode_ntx_header(std::string_view page, uint64_t file_size);

// Writes a complete index file at `path` (created or truncated) holding
// `sorted` (ascending by key then record number), bulk-loaded so that every
// page but the root holds between half and m keys and all leaves are at one
// depth. `max_items` 0 = ntx_max_items(key_len). The file is synced.
// `mode` CreateNew writes only a file that did not exist (a work file).
Status write_ntx(FileSystem& fs, const std::string& path, const std::string& expr, int key_len,
                 int key_dec, int max_items, const std::vector<NtxEntry>& sorted,
                 OpenMode mode = OpenMode::Create);
// The same for `n` entries handed out in sorted order by `entry` (its key
// exactly key_len bytes, valid until the next call), so that a build can
// keep its keys in one fixed-size array.
struct NtxEntryRef {
  std::string_view key;
  uint32_t recno = 0;
};
Status write_ntx(FileSystem& fs, const std::string& path, const std::string& expr, int key_len,
                 int key_dec, int max_items, size_t n,
                 const std::function<NtxEntryRef(size_t)>& entry, OpenMode mode = OpenMode::Create);

class NtxFile {
 public:
  NtxFile(const NtxFile&) = delete;
  NtxFile& operator=(const NtxFile&) = delete;
  ~NtxFile();
  // Opens an existing index. `shared` selects the locking protocol above;
  // `writable` false opens it read-only (changes fail with Err::Access).
  // The header is checked; the tree is not (see verify). Opened exclusively,
  // an index carrying the update mark is Err::Corrupt. The waits for the
  // update byte come from `clock`.
  static Result<std::unique_ptr<NtxFile>> open(FileSystem& fs, Clock& clock,
                                               const std::string& path, bool shared, bool writable);
  // Takes ownership of an already opened file (the engine opens the file
  // itself to hold its open-mode lock on the same description).
  static Result<std::unique_ptr<NtxFile>> attach(std::unique_ptr<File> file, Clock& clock,
                                                 bool shared, bool writable);

  const NtxHeader& header() const { return header_; }
  int key_len() const { return header_.key_len; }
  const std::string& path() const;
  File& file() { return *file_; }

  // Navigation. nullopt when there is no such entry.
  Result<std::optional<NtxEntry>> first();
  Result<std::optional<NtxEntry>> last();
  // First entry whose key, compared over the length of `prefix` (cut to the
  // key length), is not below it; among equal keys the lowest record number.
  Result<std::optional<NtxEntry>> seek(std::string_view prefix);
  // The entry following / preceding the position (key, recno); the position
  // need not be an entry itself.
  Result<std::optional<NtxEntry>> next(const NtxEntry& at);
  Result<std::optional<NtxEntry>> prev(const NtxEntry& at);

  // Changes. insert of an existing (key, recno) and remove of a missing one
  // are Err::Invalid. Each bumps the version counter.
  Status insert(const NtxEntry& e);
  Status remove(const NtxEntry& e);

  // Every entry in index order (for checks and tests).
  Result<std::vector<NtxEntry>> all();

  // Checks every invariant reachable from the root; with `records` also
  // that the entries hold each record number 1..*records exactly once.
  IndexCheck verify(std::optional<uint64_t> records);

  // The update mark. A table change whose keys move sets it (written and
  // synced) before the record is written and clears it once every key is
  // in place, so a change cut short by a failing disk leaves it set; an
  // exclusive open refuses an index that carries it ("index file
  // corrupted"), to have it built again from its table. Shared opens
  // ignore it (another station may be between the two).
  // clear_pending_at_next_change has the next insert or remove clear it in
  // the header write that commits it (it stays set if that change fails);
  // clear_pending writes it on its own.
  Status mark_pending();
  void clear_pending_at_next_change();
  Status clear_pending();

  Status sync();

  // Inner state (ntx_impl.h), named here for the files implementing it.
  struct Impl;

 private:
  NtxFile(std::unique_ptr<File> file, Clock& clock, bool shared, bool writable);
  std::unique_ptr<File> file_;
  Clock& clock_;
  NtxHeader header_;
  std::unique_ptr<Impl> impl_;
  bool shared_;
  bool writable_;
  friend struct NtxTree;
};

}  // namespace kx::xbase
