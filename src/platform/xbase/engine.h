#pragma once
// The table engine: dBASE III tables (.DBF with .DBT memos), single-key
// B-tree indexes (.NTX), memory-variable files (.MEM), numbered work areas.
//
// Paths are host paths (callers map DOS names with kx::dos::Dos::host_path).
// Every byte goes through the FileSystem given to the constructor.
//
// Errors. Every operation that can fail returns a Status or Result whose
// message names what failed, using the run-time error descriptions where
// they fit: "database required" (no table in the current area), "index
// file corrupted", "file in use", "lock required", "type mismatch",
// "field numeric overflow", "expression error", "undefined identifier",
// "zero length index key", "open error", "write error". Nothing here draws,
// throws or leaves a half-written record: a failed write leaves the table
// at its last complete record count.
//
// Work areas. 255 numbered areas (1..255); select(0) picks the lowest free
// one. Every table operation acts on the current area. An area holds a
// table, up to 16 indexes (the controlling one chosen by set_order; order 0
// = record order), an alias, the record pointer and the bof/eof/found flags.
// On the phantom record (recno = lastrec + 1, where a move past the end or a
// failed seek leaves the pointer) every field reads blank and eof() is true.
//
// Sharing between processes (and between Engine objects, each being one
// "station"): all locks are open-file-description byte-range locks that
// refuse at once (regions in lock_regions.h). A table is opened exclusively
// or shared by the exclusive-open setting. On a shared table the record
// count is re-read from the header on every move, so records appended by
// other stations are seen; writes need the record locked (rlock, flock, or
// the record just appended), else "lock required". Shared indexes are read
// under a short shared lock on the update byte and cached pages are dropped
// whenever the header's version counter changed.
//
// Deleted records (SET DELETED): when hiding is on (set_deleted(true)),
// moves and seeks skip records carrying the deletion mark; go_to does not.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/memvars.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/field.h"
#include "platform/xbase/ntx.h"
#include "platform/xbase/verified_index.h"

namespace kx::xbase {

class Engine;
struct WorkArea;

// A function callable from key expressions, registered by the application
// (for example "BAR_NTX", the progress term of index builds). It runs with
// the record being keyed current in the current work area.
using KeyFunction = std::function<Value(Engine&, const std::vector<Value>&)>;

class Engine {
 public:
  static constexpr int kMaxAreas = 255;
  static constexpr int kMaxIndexes = 16;

  // Every file goes through `fs`; every wait (the short retries of a lock
  // another station holds for a moment) and every date written into a table
  // header comes from `clock` (the program's console clock).
  Engine(FileSystem& fs, Clock& clock);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  FileSystem& file_system() { return fs_; }
  // Notes both files of the index `ntx_path` as stamp_current found them:
  // the next exclusive open of it in this engine that finds them exactly so
  // needs neither a walk nor another look at the stamp file.
  void note_verified(const std::string& ntx_path, const IndexStamp& seen) {
    verified_[ntx_path] = seen;
  }
  Clock& clock() { return clock_; }

  // ---- Settings -----------------------------------------------------------
  // Exclusive-open setting (SET EXCLUSIVE): opens made while it is on take
  // the table and its indexes exclusively. Default on.
  void set_exclusive(bool on) { exclusive_ = on; }
  bool exclusive() const { return exclusive_; }
  // Soft seek (SET SOFTSEEK): a failed seek lands on the next higher key
  // instead of the phantom record. Default off.
  void set_softseek(bool on) { softseek_ = on; }
  bool softseek() const { return softseek_; }
  // Hiding of deleted records (SET DELETED ON). Default off (shown).
  void set_deleted(bool hide) { hide_deleted_ = hide; }
  bool deleted_hidden() const { return hide_deleted_; }
  // The network-error flag: set when a use() or append_blank() was refused
  // by another station; cleared at the start of each use() and
  // append_blank().
  bool neterr() const { return neterr_; }
  void set_neterr(bool on) { neterr_ = on; }
  // Station number 1..250 for the holder tags other stations probe; 0 (the
  // default) takes no tags. Affects tables opened afterwards.
  void set_station(int station) { station_ = station; }
  // Keeps the table at `dbf` to this engine until release_table(): a
  // separate handle holds its keep byte exclusively, so every other
  // station's open of it is refused ("file in use") even while this engine
  // has it closed between steps, and this engine's own opens of it go on as
  // before. The handle carries this station's open tag too (set_station
  // first), so that the refused stations can name it all that time. Err::Busy while anyone (this
  // engine included) has it open. One table at a time; keeping another releases the first. A new
  // file put in its place by this station (a table created over it, a copy renamed over it:
  // rename_over) takes the keep with it; the kept table cannot be erased (Err::Busy), since a file
  // created anew afterwards would not be kept.
  Status keep_table(const std::string& dbf);
  void release_table();
  bool keeps_table() const { return kept_ != nullptr; }
  // Renames the finished file `from` over `to` (FileSystem::rename). When
  // `to` is the table this engine keeps, a handle of its own on `from`
  // takes the keep byte before the rename and the old file's keep goes
  // only after it, so that no other station's open gets in between: the
  // keep moves with the table. `held`, the writer's handle of `from` (or
  // null), gives up its own lock on that byte first and must be that very
  // file. Every table this engine writes over another goes through here;
  // rename_over_fn() hands it to a writer outside the engine (N_FCOPY).
  Status rename_over(File* held, const std::string& from, const std::string& to);
  RenameOver rename_over_fn();
  int station() const { return station_; }

  // ---- Work areas ---------------------------------------------------------
  // Selects area n (1..255); n = 0 selects the lowest free area. Returns the
  // selected number; Err::Invalid for n outside 0..255 or no free area.
  Result<int> select(int n);
  // Selects the area whose alias is `alias` (case-insensitive);
  // Err::NotFound when no area has it.
  Result<int> select(const std::string& alias);
  int selected() const { return current_; }
  bool used() const;               // a table is open in the current area
  std::string alias() const;       // "" when no table is open
  std::string table_path() const;  // "" when no table is open
  // What the opens since the last call put right (records past a stale
  // header count taken in, a torn record cut), each as "PATH: what";
  // "" when nothing. Cleared by the call.
  std::string take_open_note();
  bool is_shared() const;    // the current table was opened shared
  bool is_writable() const;  // the current table's file can be written

  // ---- Open and close -----------------------------------------------------
  // Opens the table `dbf` in the current area (closing what was there) with
  // the given index files, the first controlling; positions on the first
  // record in that order. Alias = `alias` or the base file name without
  // extension, upper case. Refused by another holder (in either mode): sets
  // neterr() and returns Err::Busy "file in use"; the area stays empty. A
  // damaged table or an index that fails Verify: Err::Corrupt ("table file
  // corrupted" / "index file corrupted", with the path and the defect).
  // A read-only file opens read-only; writes then fail with Err::Access.
  Status use(const std::string& dbf, const std::vector<std::string>& indexes = {},
             const std::string& alias = "");
  // As use(dbf), for a work table whose name the data directory's layout
  // fixes: a symbolic link under the name is refused (Err::Invalid) and
  // its target left alone.
  Status use_work_table(const std::string& dbf);
  // Replaces the indexes of the current area by these (SET INDEX TO); an
  // empty list just closes them. Positions on the first record.
  Status set_index(const std::vector<std::string>& indexes);
  void close();          // the current area: table, indexes, locks
  void close_indexes();  // the indexes of the current area
  void close_all();      // every area

  // ---- Moves and status ---------------------------------------------------
  // All moves honour the controlling order, the deleted-records setting and
  // the record filter.
  // go_top/go_bottom on a table showing no record: phantom, bof and eof set.
  // skip(+1) past the last record: phantom, eof set; skip at eof stays.
  // skip(-1) from the first record: stays on it, bof set; from eof: the
  // last record. skip(n) repeats a single step |n| times.
  // go_to(n): that record whatever its mark or filter; n outside
  // 1..lastrec(): phantom, eof set.
  Status go_top();
  Status go_bottom();
  Status go_to(uint32_t recno);
  Status skip(long n = 1);
  uint32_t recno() const;  // 0 when no table
  uint32_t lastrec();      // record count (re-read when shared); 0 when no table
  // The record count as lastrec(), with the failure of the re-read.
  Result<uint32_t> record_count();
  bool bof() const;
  bool eof() const;  // true when no table
  bool found() const;
  bool deleted() const;  // current record carries the mark

  // Seek in the controlling index. A character key shorter than the index
  // key matches as a prefix (trailing blanks in it count); a longer one is
  // cut. Dates and numbers are converted like the index's keys. Found: on
  // the first matching visible entry (lowest record number among equal
  // keys), found() true. Not found: with soft seek on, the first visible
  // entry above the key, or the phantom; otherwise the phantom. Returns
  // found(). Err::Invalid "no controlling index" in record order.
  Result<bool> seek(const Value& key);

  // Controlling index: 0 = record order, 1..index_count(). The record
  // pointer stays where it is.
  Status set_order(int order);
  int order() const;
  int index_count() const;
  std::string index_key(int order) const;  // key expression text, "" if none
  std::string index_path(int order) const;

  // Record filter (SET FILTER): records for which it is false are skipped
  // by moves and seeks like hidden deleted ones. It runs with the candidate
  // record current. clear_filter() removes it.
  Status set_filter(std::function<bool()> filter);
  void clear_filter();

  // ---- Fields and records -------------------------------------------------
  const std::vector<FieldDef>& fields() const;     // empty when no table
  int field_index(const std::string& name) const;  // 0-based, -1 when absent
  int header_length() const;                       // bytes before the first record (HEADER())
  int record_length() const;                       // bytes per record incl. the flag (RECSIZE())
  // Typed value of a field of the current record (memo: its text).
  // Err::NotFound "undefined identifier" for an unknown field.
  Result<Value> field(const std::string& name) const;
  Result<Value> field(int index) const;  // 0-based
  // Replaces a field of the current record; the value is cut or padded to
  // the field's width; every open index follows. Errors: "database
  // required", "undefined identifier", "type mismatch", "field numeric
  // overflow", "lock required" (shared table, record not locked), at eof
  // Err::Invalid. On error neither the record nor any index changed.
  Status replace(const std::string& name, const Value& v);

  // Appends a blank record; it becomes current (and, on a shared table,
  // locked, releasing this area's other record locks). Appends between
  // stations are serialised under a lock and the count re-read under it.
  // Refused (another station holds the file lock): neterr() set, Err::Busy.
  Status append_blank();
  // Appends a record holding the given field values (the others blank) in
  // one write, locked and current as append_blank leaves it: a failure
  // anywhere leaves no record, blank or half-filled. Memo fields cannot be
  // given here.
  Status append_record(const std::vector<std::pair<std::string, Value>>& fields);
  // The same, unless the controlling index already holds `key` (a seek
  // made under the append lock, so two stations cannot both add it): true
  // appended; false not, with the record found current as a seek leaves it.
  Result<bool> append_record_unless(const Value& key,
                                    const std::vector<std::pair<std::string, Value>>& fields);
  // Appends the records of `rows` (each as append_record takes its fields)
  // as one batch: one write of all of them with their end byte and one
  // count update, under one append lock; the last becomes current (locked
  // on a shared table). A failure anywhere leaves none of the batch.
  Status append_records(const std::vector<std::vector<std::pair<std::string, Value>>>& rows);
  // The values of field `name` of records from .. from+max-1 of the current
  // area's table (fewer at its end, none past it), read in one piece, with
  // each record's deletion mark. The current record does not move.
  struct FieldRun {
    std::vector<Value> values;
    std::vector<bool> deleted;
  };
  Result<FieldRun> read_field_run(const std::string& name, uint32_t from, uint32_t max);
  Status delete_record();  // sets the mark of the current record
  Status recall();         // clears it

  // Locks, never waiting: true granted, false refused by another holder.
  // On an exclusive table both succeed without touching the disk. rlock
  // releases this area's other record locks; flock releases its record
  // locks and covers every record.
  Result<bool> rlock();
  Result<bool> flock();
  void unlock();      // current area: record and file locks
  void unlock_all();  // every area

  // Writes every area's header and fsyncs every open table, memo and index.
  Status commit();

  // ---- Indexes --------------------------------------------------------------
  // Builds `ntx_path` over the current table: the key expression is
  // evaluated once on the phantom record before any record (to learn the
  // key's type and length; recno() = lastrec() + 1 then), then once per
  // record in record-number order, deleted ones included, with that record
  // current. The keys are sorted and bulk-loaded into a B-tree; the file is
  // written under a temporary name and renamed into place, so a failure
  // leaves any previous file and no partial one. Afterwards the area's
  // indexes are closed, the new one is opened as the only, controlling
  // index and the pointer goes to the first record. The stored key text is
  // `key_expr` exactly. Errors: expression errors, "zero length index key",
  // "file in use" (another holder has ntx_path open), I/O.
  Status index_on(const std::string& key_expr, const std::string& ntx_path);
  // Checks every invariant of open index `order` (1-based): key order with
  // duplicates by record number, equal leaf depth, page fill >= half except
  // the root, free-list sanity, and, when `with_records`, one entry per
  // record (count = lastrec(), every record number present once).
  IndexCheck verify_index(int order, bool with_records = true);

  // ---- Structure and bulk transfer ------------------------------------------
  // Creates an empty table (and its .DBT when a field is M). An existing
  // file of that name is replaced atomically, unless another holder has it
  // open ("file in use"). Nothing is opened.
  Status create_table(const std::string& dbf, const std::vector<FieldDef>& fields);
  // Creates an empty structure-definition table with the fields FIELD_NAME
  // C(10), FIELD_TYPE C(1), FIELD_LEN N(3), FIELD_DEC N(3). Nothing opened.
  Status create_structure_table(const std::string& dbf);
  // Writes the structure of the current table as the records of a new
  // structure-definition table (COPY STRUCTURE EXTENDED).
  Status copy_structure_extended(const std::string& dbf);
  // Creates table `dbf` from the records of structure-definition table
  // `structure` (records carrying the deletion mark are ignored); the
  // structure table may be open in an area. Nothing else is opened.
  Status create_from(const std::string& dbf, const std::string& structure);
  // Appends every record of table `source` to the current table, fields
  // matched by name (others blank), converting between types where it has
  // a meaning; source records carrying the mark are skipped while deleted
  // records are hidden. Memos are copied into this table's .DBT. Open
  // indexes follow. Records appended before a failure stay.
  Status append_from_table(const std::string& source);
  // Appends one record per line of the text file (SDF): the line (CR LF or
  // LF ended, a 0x1A byte ends the file) is cut into the fields in order at
  // their widths; a short line leaves the rest blank. Records appended
  // before a failure stay. With `eof_byte_ends` false every 0x1A byte is
  // left out wherever it stands and the whole file is read, so that no line
  // after a stray end-of-file byte is lost.
  Status append_from_text(const std::string& text_file, bool eof_byte_ends = true);
  // Copies the visible records of the current area, from the top in the
  // controlling order, to a new table of the same structure (memos
  // carried). For each visited record (current while it runs) `condition`
  // decides whether it is copied; none = all. The target is written under a
  // temporary name and renamed into place only when complete: a failure
  // leaves no target. The pointer ends on the phantom record.
  Status copy_to(const std::string& dbf, std::function<Result<bool>()> condition = {});
  // Removes a file. Err::Busy "file in use" when a table/index holder (this
  // engine's areas included) has it open; Err::NotFound when missing.
  Status erase(const std::string& path);

  // ---- Expressions ------------------------------------------------------------
  // Registers (or replaces) a function for key expressions; the name is
  // matched case-insensitively. Built in: UPPER(c), DTOS(d), STR(n[,len[,dec]]).
  void register_function(const std::string& name, KeyFunction fn);
  const KeyFunction* function(const std::string& name) const;
  // Evaluates an expression against the current record of the current area
  // (field names need a table there).
  Result<Value> eval(const std::string& expr);

  // ---- Memory-variable files --------------------------------------------------
  // Saves every variable of `vars` whose name begins with `prefix`
  // (case-insensitive) to `path`, written atomically (temporary file, sync,
  // rename): a failure leaves the previous file.
  Status save_memory(const std::string& path, const MemStore& vars, const std::string& prefix);
  // Restores every variable found in `path` into `vars` (created or
  // replaced); others keep their values. See mem.h for damaged files.
  Status restore_memory(const std::string& path, MemStore& vars);

  // ---- Test hooks ---------------------------------------------------------------
  // Indexes built afterwards hold at most `items` keys per page (0 = the
  // largest that fits in a 1024-byte page), to force many splits in tests.
  void set_index_page_items_for_test(int items) { test_page_items_ = items; }
  int index_page_items_for_test() const { return test_page_items_; }

 private:
  friend struct WorkArea;
  friend struct EngineOps;  // the inner steps shared by the engine's files
  Result<bool> append_record(const std::vector<std::pair<std::string, Value>>& fields,
                             const Value* unless_key);
  WorkArea* area();  // current area (always exists)
  const WorkArea* area() const;
  WorkArea* table_area(Status& st);  // current area with a table, or st set

  FileSystem& fs_;
  Clock& clock_;
  std::vector<std::unique_ptr<WorkArea>> areas_;  // index 0 = area 1
  std::string open_note_;
  int current_ = 1;
  Status open_in_area(const std::string& dbf, const std::vector<std::string>& indexes,
                      const std::string& alias, bool no_link);
  bool exclusive_ = true;
  bool softseek_ = false;
  bool hide_deleted_ = false;
  bool neterr_ = false;
  int station_ = 0;
  bool is_kept(const std::string& path);
  Status take_keep(File& f);
  void drop_keep(File& f) const;
  std::unique_ptr<File> kept_;  // see keep_table
  std::optional<FileStamp> kept_stamp_;
  int test_page_items_ = 0;
  std::vector<std::pair<std::string, KeyFunction>> functions_;
  VerifiedIndexes verified_;  // see open_area_index
};

}  // namespace kx::xbase
