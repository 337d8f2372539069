#pragma once
// One work area of the engine: the open table, its indexes, the record
// pointer and the flags, and the locks this area holds. Internal to the
// engine (engine*.cpp).
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/dbf.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/expr.h"
#include "platform/xbase/ntx.h"

namespace kx::xbase {

struct AreaIndex {
  std::unique_ptr<NtxFile> ntx;
  Expr expr;
  Value::Type type = Value::Type::Character;
};

// Reads the fields of a record held in memory (memo fields through the
// table's memo file).
class RecordSource final : public FieldSource {
 public:
  RecordSource(Table& t, const std::string& rec) : t_(t), rec_(rec) {}
  Result<Value> field_value(int index) const override;

 private:
  Table& t_;
  const std::string& rec_;
};

struct WorkArea {
  std::unique_ptr<Table> table;
  std::vector<AreaIndex> indexes;
  int order = 0;  // 0 = record order
  std::string alias;
  uint32_t recno = 0;
  bool bof = false, eof = true, found = false;
  std::optional<NtxEntry> pos;  // controlling-index entry of the current record
  std::function<bool()> filter;
  std::set<uint32_t> locked;  // records this area holds locked
  bool file_locked = false;

  bool open() const { return table != nullptr; }
  AreaIndex* controlling() {
    return order > 0 ? &indexes[static_cast<size_t>(order - 1)] : nullptr;
  }
  void reset();  // closes everything (locks go with the files)
  void release_locks();
  bool holds_lock(uint32_t r) const { return file_locked || locked.count(r) != 0; }

  // Makes record r current (the phantom when r is 0 or beyond the count).
  // With `may_defer`, a record the table knows to be live (Table::known_live)
  // becomes current unread: its bytes are read when first asked for.
  Status load(uint32_t r, bool may_defer = false);
  void load_phantom();
  bool phantom() const { return eof && recno == (table ? table->count() + 1 : 0); }

  // The current record's bytes (the phantom's blanks), read now when the
  // move that made it current left them unread; a failed read is reported
  // as the move's own read would have been, and is tried again next time.
  Result<const std::string*> record() const;
  // The current record carries the deletion mark (one left unread is known
  // not to).
  bool marked_deleted() const { return !unread_ && !rec_.empty() && rec_[0] == '*'; }
  // Makes record r current with these bytes (written, or read in bulk).
  const std::string& hold(uint32_t r, std::string_view bytes);
  // The current record's bytes were rewritten as `bytes`.
  void rewritten(std::string_view bytes);

  // The current record as it stands, to be put back after a change that
  // moved it (an append that did not complete).
  struct Current {
    uint32_t recno;
    std::string rec;
    bool unread;
    bool eof;
  };
  Current current() const { return {recno, rec_, unread_, eof}; }
  void put_back(const Current& c);

 private:
  // Filled by record() on first use after a deferred load.
  mutable std::string rec_;
  mutable bool unread_ = false;
};

// Key bytes of an index for a value: C cut or padded to the key length; D
// YYYYMMDD; L T/F; N an ordered text form of key_len characters.
Result<std::string> key_for_value(const NtxHeader& h, Value::Type type, const Value& v);
// The seek form: as key_for_value, but a character value is only cut (a
// shorter one is a prefix).
Result<std::string> seek_key_for_value(const NtxHeader& h, Value::Type type, const Value& v);
// The ordered text of a number: |n| zero-padded with `dec` decimals; a
// negative number has its digits complemented behind a leading ','.
std::string numeric_key(double n, int len, int dec);

// Evaluates index `ix`'s key for record `rec` of area `a`.
Result<std::string> compute_key(Engine& e, WorkArea& a, AreaIndex& ix, const std::string& rec);

// Opens index file `path` for the table of area `a`, locking it like the
// table (exclusive or shared) and checking it (Verify; with the record
// count when exclusive). An exclusive open that finds the index in
// `verified` exactly as an earlier check of this engine left it (the
// close-and-reopen of a check before an open) takes that check once
// instead of walking the tree again; each sound full check is noted there.
Result<AreaIndex> open_area_index(FileSystem& fs, Clock& clock, WorkArea& a,
                                  const std::string& path, int station, VerifiedIndexes& verified);

// Err::Busy "file in use" when any holder (this process's areas included)
// has `path` open as a table or index.
Status check_not_in_use(FileSystem& fs, const std::string& path);

}  // namespace kx::xbase
