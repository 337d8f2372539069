#pragma once
// The full-text engine: a signature-file index (.IA) over short text lines.
// One fixed-length bit vector per added text, keyed by pairs of adjacent
// characters; a search returns, in ascending record number, every entry whose
// bits contain the query's bits (a superset of the true matches, which the
// caller thins out with verify). File layout and keying: fulltext/format.h.
//
// Two layers live here:
//   - kx::cfts::Engine, the engine-level operations on typed arguments (one
//     Engine per running program; its handle table and lock table are
//     engine-wide);
//   - the entry points CFTSCREA ... CFTSVERI, which take loose script-level
//     arguments (a list of kx::Value), check their number and types (-16
//     otherwise, touching no file) and call the engine.
// Results: a handle 0..63, a 1-based record number, 1 for done, 0/1 for
// tests, or a negative code of cfts_codes.h.
//
// Paths are host paths (drive letters already mapped by platform/dos). All
// I/O and locks go through kx::FileSystem.
//
// Sharing between stations, as this system does it on Linux:
//   - The machine always has file sharing support: open-file-description
//     byte-range locks are always available, so a new file is opened
//     "deny-none", and the automatic open mode (mode 0) is shared exactly
//     when the file's directory is on a network file system
//     (FileSystem::is_remote), exclusive otherwise.
//   - The sharing mode of an open is a lock on one byte at kShareLockOffset,
//     far beyond any record: a shared ("deny-none") open holds it shared, an
//     exclusive ("deny-read-write") open holds it exclusively. An open that
//     conflicts with another station's open fails at once with -10; create
//     fails with -1 rather than truncate a file another station has open.
//   - The header lock is an exclusive lock on bytes 0..511, a record region
//     lock one on the L bytes of the record (or of the append point). Any
//     refusal is -20 at once; nothing waits.
//   - Commit is File::sync().
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fulltext/cfts_codes.h"
#include "fulltext/slices.h"
#include "platform/core/value.h"
#include "platform/fs/file_system.h"

namespace kx::cfts {

inline constexpr int kHandleSlots = 64;
inline constexpr int kLockEntries = 64;
inline constexpr uint64_t kShareLockOffset = uint64_t{1} << 62;

struct ControlBlock;  // fulltext/control_block.h
struct SlicedScan;    // fulltext/search.cpp

// What a handle slot looks like from outside (for callers and tests).
struct HandleInfo {
  bool in_use = false;
  bool shared = false;
  int record_lock = -1;        // lock-table entry held, -1 for none
  uint32_t record_length = 0;  // L
  uint32_t capacity = 0;       // records the append/read buffer holds
  uint32_t bitmap_bytes = 0;   // size of the match bitmap
  uint32_t working_count = 0;  // the engine's record count
  uint32_t pending = 0;        // appended records not yet written
  bool appending = false;
  bool header_dirty = false;
  bool cache_valid = false;
  uint32_t chunks_planned = 0;  // of the current search
  uint32_t blocks_per_chunk = 0;
};

// One entry of the engine-wide lock table.
struct LockEntry {
  const File* file = nullptr;  // nullptr: free entry
  uint64_t start = 0;
  uint64_t length = 0;
};

class Engine {
 public:
  explicit Engine(FileSystem& fs);
  // Gives every open file back to the system without writing anything:
  // pending appends of an exclusive handle are lost, as at any abnormal end.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // --- files ---------------------------------------------------------------
  // Creates (truncating) an empty index, opened exclusively. buffer_kb is
  // clamped to 1..63, size_class to 1..3 (L = 16, 32, 64), filter_mode <= 0
  // becomes 1. -> handle, or -1 (no slot, file not created/opened, or open by
  // another station), -6 (header not written), -2.
  int create(const std::string& path, int buffer_kb, int size_class, bool fold, int filter_mode);
  // Opens an existing index. mode 2 shared, 1 or > 2 exclusive, <= 0
  // automatic (see above). A shared handle always gets a 1 KB buffer.
  // -> handle, or -17, -2, -10 (missing, or sharing conflict), -20 (header
  // locked by another station), -5 (header shorter than 512 bytes, or a
  // header no index can have: record length not 16/32/64, length shift not
  // its log2, pair-table flag on 16-byte records), -22. A failed open never
  // keeps a slot.
  int open(const std::string& path, int buffer_kb, int mode);
  // Where the program already knows whether a device's disk is another
  // machine's (nullopt: not known), an exclusive open takes that answer for
  // the device its file is on instead of asking the file system again.
  using KnownRemote = std::function<std::optional<bool>(uint64_t device)>;
  void set_known_remote(KnownRemote known) { known_remote_ = std::move(known); }
  // Flushes pending appends, writes the header of a grown exclusive file,
  // closes. -> 1 or the first error met; the slot is freed either way
  // (except -18 for a free slot).
  int close(int handle);

  // --- entries -------------------------------------------------------------
  // Appends the signature of text (cut at its first NUL). -> the new
  // record number (final at once, even while the entry waits in the buffer
  // of an exclusive handle), or an error of the flush.
  int32_t add(int handle, std::string_view text);
  // Rewrites entry n with the signature of text (clears its deleted mark).
  int replace(int handle, std::string_view text, int32_t n);
  int del(int handle, int32_t n);    // 1, or -8 when already deleted
  int undel(int handle, int32_t n);  // 1, or -9 when not deleted
  int ifdel(int handle, int32_t n);  // 1 deleted, 0 not
  // Number of entries, deleted ones included (flushes first; re-reads the
  // count under the header lock on a shared handle).
  int32_t recn(int handle);
  // The size of the handle's file as it is on disk (a failure for a free slot).
  Result<uint64_t> file_size(int handle);
  // Text comparison under the handle's fold flag and filter mode: type 1
  // prefix, 2 suffix, 3 every word of target somewhere, 4 target somewhere.
  // -> 1 / 0, 0 for any other type, -18 for a free slot. Touches no file.
  int verify(int handle, std::string_view source, std::string_view target, int type);

  // --- search --------------------------------------------------------------
  // Sets up an enumeration of the candidates for query. -> 1, -13 when the
  // working count is 0, -18, or a flush error.
  int set(int handle, std::string_view query);
  // set() for a caller that verifies each candidate as text (type 4): the
  // enumeration also passes over the entries that the side file's text
  // summary shows cannot hold the query's text. Every entry whose text, as
  // keyed, holds it is still enumerated; without a summary, set() itself.
  int set_text(int handle, std::string_view query);
  // While an enumeration served by the side file is in progress: every
  // entry, deleted ones included, that may hold `text` (its signature holds
  // text's, and the summary does not rule it out), ascending, into out;
  // the enumeration is left as it is. -> 1, 0 when the side file does not
  // serve (or text sets no bit) and out stays empty, -18.
  int holders(int handle, std::string_view text, std::vector<uint32_t>& out);
  // The next candidate's record number (ascending, each once, deleted ones
  // never), 0 when there are no more (and on every later call until the next
  // set, also when no search was ever set up), -18, -5.
  int32_t next(int handle);

  // Writes the bit-sliced side file of the index at `path` (fulltext/
  // slices.h), after a full build has put it in place, with the text
  // summary of that build when the build was the last handle this engine
  // closed and the file is still as it closed it. -> false when none was
  // written (the search then scans the index itself).
  bool write_slices(const std::string& path);

  // --- steps of the file layer (used by the operations above) -------------
  int flush(int handle);        // 1 when nothing is pending
  int lock_header(int handle);  // exclusive handle: 1 at once
  int unlock_header(int handle);
  // Locks L bytes at `offset` (which becomes the file position).
  int lock_record_region(int handle, uint64_t offset);
  int unlock_record_region(int handle);
  int commit(int handle);

  HandleInfo info(int handle) const;
  const LockEntry& lock_entry(int index) const { return locks_[static_cast<size_t>(index)]; }
  FileSystem& file_system() { return fs_; }

 private:
  struct Slot {
    std::unique_ptr<ControlBlock> cb;
    bool in_use = false;
    bool shared = false;
    int record_lock = -1;
  };

  ControlBlock* block(int handle);
  const ControlBlock* block(int handle) const;
  int take_slot(bool shared);
  void give_back(int handle);
  int set_up_buffers(int handle, int buffer_kb);
  int reread_count(ControlBlock& cb);
  int write_count(ControlBlock& cb, uint32_t count);
  int flush_exclusive(ControlBlock& cb);
  int flush_shared(int handle, ControlBlock& cb);
  int refresh_count(int handle);
  int prelude(int handle, int32_t n);
  // The first byte of record n (its deletion mark in the top bit) into
  // `first`, the handle positioned on the record; 0, or a negative code.
  int read_mark(int handle, int32_t n, uint8_t& first);
  int set_mark(int handle, int32_t n, bool deleted);
  int set_up(int handle, std::string_view query, bool by_text);
  int scan_chunk(ControlBlock& cb);
  void prepare_view(ControlBlock& cb);
  bool slices_serve(ControlBlock& cb);
  int scan_chunk_sliced(ControlBlock& cb);
  void pass_empty_chunks(ControlBlock& cb);
  void read_block_mask(ControlBlock& cb, std::string_view query);
  SlicedScan sliced_scan(ControlBlock& cb);
  const std::vector<uint32_t>& sliced_columns(ControlBlock& cb);
  void retire_slices(ControlBlock& cb);
  int open_sharing(ControlBlock& cb, bool shared);
  // True when the file open at `path` is on another machine's disk.
  bool on_remote_disk(const File& f, const std::string& path);

  FileSystem& fs_;
  std::array<Slot, kHandleSlots> slots_;
  std::array<LockEntry, kLockEntries> locks_;
  // The text summary of the last full build closed, for its side file.
  std::unique_ptr<TextSummary> built_;
  KnownRemote known_remote_;
};

// --- entry points: loose script-level arguments -----------------------------
// Each demands exactly the arguments listed, of the types listed (C string,
// N number, L logical); anything else returns -16 and touches nothing.
// Numbers are truncated toward zero and saturated to the integer width the
// argument has (16 bits for handles, sizes, modes and types; 32 bits for
// record numbers), so an out-of-range handle names no slot (-18).
using Args = std::vector<Value>;

int32_t CFTSCREA(Engine& e, const Args& a);    // C name, N kb, N class, L fold, N filter
int32_t CFTSOPEN(Engine& e, const Args& a);    // C name, N kb, N mode
int32_t CFTSCLOSE(Engine& e, const Args& a);   // N handle
int32_t CFTSADD(Engine& e, const Args& a);     // N handle, C text
int32_t CFTSREPLAC(Engine& e, const Args& a);  // N handle, C text, N record
int32_t CFTSDELETE(Engine& e, const Args& a);  // N handle, N record
int32_t CFTSUNDEL(Engine& e, const Args& a);   // N handle, N record
int32_t CFTSIFDEL(Engine& e, const Args& a);   // N handle, N record
int32_t CFTSRECN(Engine& e, const Args& a);    // N handle
int32_t CFTSSET(Engine& e, const Args& a);     // N handle, C query
int32_t CFTSNEXT(Engine& e, const Args& a);    // N handle
int32_t CFTSVERI(Engine& e, const Args& a);    // N handle, C source, C target, N type

}  // namespace kx::cfts
