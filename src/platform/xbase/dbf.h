#pragma once
// One open dBASE III table file: header, records, memo file, and the byte-range
// locks of lock_regions.h. Layout:
//   0      0x03 (0x83 with memo fields)     1-3  last update YY MM DD
//   4      u32 record count                 8    u16 header length
//   10     u16 record length                32   32-byte field descriptors,
//   then 0x0D; records from the header length (flag ' ' or '*', fields);
//   one 0x1A after the last record. Tables of the other dBASE-family
//   programs (first byte 0x8B, 0xF5, 0x30) are read and updated in place
//   when their fields are of the types C, D, N, F, L, M; their memo files
//   are not read, and every header byte but the date and count is kept.
// Records are written through at once (no write-back buffer): a record is
// always written with a single write, and an append writes the record and
// the end byte before the header count, so the count never covers a record
// that was not written in full. A table open exclusively for writing keeps
// the records it read last (read_cache.h), which its own writes update,
// and which of its records it has seen without the deletion mark
// (live_records.h); a shared table reads the file at every record read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/status.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/field.h"
#include "platform/xbase/live_records.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/read_cache.h"

namespace kx::xbase {

struct DbfLayout {
  uint8_t version = 0x03;
  uint32_t count = 0;
  uint16_t header_len = 0;
  uint16_t record_len = 0;
  std::vector<FieldDef> fields;
  bool binary_memo = false;  // memo block numbers in 4 binary bytes
  // A record of blank fields (empty memos included), not deleted.
  std::string blank_record() const;
};

// Parses the fixed header and the field descriptors. `file_size` checks that
// the records the count claims are present.
Result<DbfLayout> parse_dbf_header(const std::string& bytes, uint64_t file_size,
                                   const std::string& path);
// Header bytes (32 + 32 per field + 0x0D) for a new table of these fields,
// last updated `today`.
std::string make_dbf_header(const std::vector<FieldDef>& fields, uint32_t count,
                            const CivilTime& today);
// Fills in offsets and checks the definitions; returns the record length.
Result<int> layout_fields(std::vector<FieldDef>& fields);

struct OpenOptions {
  bool exclusive = true;
  int station = 0;  // 0: no holder tags
  // The file this engine keeps (Engine::keep_table): an open of that very
  // file does not take the keep byte its own keeping handle holds.
  std::optional<FileStamp> kept;
  // A symbolic link under the name is refused (Err::Invalid), never
  // followed: for the work tables whose names the layout fixes.
  bool no_link = false;
};

class Table {
 public:
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();
  // Opens an existing table (read-write, or read-only when the file cannot
  // be written), takes the open-mode lock (Err::Busy "file in use" when
  // refused) and the open tag, checks the header, and opens the memo file
  // when a field is M. The append lock's waits and the header's
  // last-update dates come from `clock`.
  static Result<std::unique_ptr<Table>> open(FileSystem& fs, Clock& clock, const std::string& path,
                                             const OpenOptions& opt);

  const std::string& path() const;
  const DbfLayout& layout() const { return layout_; }
  const std::vector<FieldDef>& fields() const { return layout_.fields; }
  uint32_t count() const { return layout_.count; }
  bool shared() const { return !exclusive_; }
  bool writable() const { return writable_; }
  bool has_memo() const { return memo_ != nullptr; }
  // What the open put right, for the log ("" when nothing): a count below
  // the whole records present raised, a torn record after them cut.
  const std::string& open_note() const { return note_; }

  // Re-reads the record count from the header (shared tables).
  Status refresh_count();
  // Reads record r (1..count()) into `rec` (record_len bytes).
  Status read_record(uint32_t r, std::string& rec);
  // Reads `n` consecutive records from r into `out` (n * record_len bytes).
  Status read_records(uint32_t r, uint32_t n, std::string& out);
  // Record r (1..count()) is known, without reading it, not to carry the
  // deletion mark: this handle read or wrote it so, and nobody else can
  // have written it since (exclusive writable tables only; false otherwise).
  bool known_live(uint32_t r) const { return live_ && r <= layout_.count && live_->known(r); }
  Status write_record(uint32_t r, const std::string& rec);
  // Appends whole records (a multiple of record_len bytes) after the last
  // one the header counts; the caller holds the append lock on a shared
  // table and has refreshed the count under it. A failed write leaves the
  // file cut back to the counted records and their end byte.
  Status append_records(const std::string& recs);
  // Raises the header count over the whole records another writer left
  // after it (a writer stopped before its count), so that an append goes
  // after them; the caller holds the append lock.
  Status count_in_uncounted();
  // Takes back records appended last (writes the smaller count); used only
  // under the append lock to undo an append whose index keys failed.
  Status set_count(uint32_t count);
  Status sync();

  // Memo text of block `block` / a new memo's block.
  Result<std::string> read_memo(uint32_t block);
  Result<uint32_t> write_memo(const std::string& text);

  // Locks (no-ops on an exclusive table, which nobody else can open).
  // Result false: refused by another holder.
  Result<bool> lock_record(uint32_t r);
  void unlock_record(uint32_t r);
  Result<bool> lock_file();
  void unlock_file();
  // The append lock, with a short bounded retry: another station holds it
  // only while it writes one record.
  Status lock_append();
  void unlock_append();
  // The table file's identity and times (see File::stamp).
  // The file's stamp. A table held exclusively for writing takes the one
  // its last look at the file saw while it has written nothing since:
  // nobody else can have written it.
  Result<FileStamp> stamp() {
    return exclusive_ && writable_ ? file_->stamp_held() : file_->stamp();
  }

 private:
  explicit Table(Clock& clock) : clock_(clock) {}
  Status write_header_count();
  // Every write and cut of the file, so the read cache and the live
  // records follow them.
  Status write_at(uint64_t off, const void* data, size_t n);
  Status truncate(uint64_t length);
  // The last-update date, written when it differs from the one this table
  // last wrote (once a day at most).
  Status write_header_date();
  unsigned char date_written_[3] = {0, 0, 0};
  // The records past the header count, as far as each is whole and begins
  // with a deletion flag; `end` is the offset after them; `torn` when a
  // part of a record (not the end byte) follows.
  struct Tail {
    uint64_t end = 0;
    uint32_t records = 0;
    bool torn = false;
  };
  Result<Tail> scan_tail(uint64_t size);
  // Exclusive opens: counts those records in and cuts a torn tail.
  Status adopt_uncounted(uint64_t size);
  // Writes the end byte at `end` and cuts the file behind it.
  Status cut_after(uint64_t end);
  Clock& clock_;
  std::unique_ptr<File> file_;
  std::string note_;
  bool foreign_memo_ = false;
  std::unique_ptr<MemoFile> memo_;
  std::unique_ptr<ReadCache> cache_;   // exclusive writable tables only
  std::unique_ptr<LiveRecords> live_;  // with the cache
  DbfLayout layout_;
  bool exclusive_ = true;
  bool writable_ = true;
  bool keep_shared_ = false;  // holds the keep byte shared
  int station_ = 0;
};

}  // namespace kx::xbase
