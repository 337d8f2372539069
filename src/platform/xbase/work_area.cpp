#include "platform/xbase/work_area.h"

#include <cstring>

#include "platform/xbase/file_util.h"
#include "platform/xbase/lock_regions.h"

namespace kx::xbase {

Result<Value> RecordSource::field_value(int index) const {
  const auto& fields = t_.fields();
  if (index < 0 || static_cast<size_t>(index) >= fields.size())
    return Status(Err::Invalid, "field number " + std::to_string(index + 1) + " out of range");
  const FieldDef& f = fields[static_cast<size_t>(index)];
  std::string_view bytes(rec_.data() + f.offset, static_cast<size_t>(f.len));
  if (f.type == 'M') {
    Value block = decode_field(f, bytes);
    uint32_t b =
        block.num() > 0 && block.num() < 4294967295.0 ? static_cast<uint32_t>(block.num()) : 0;
    auto text = t_.read_memo(b);
    if (!text) return text.status();
    return Value(std::move(*text));
  }
  return decode_field(f, bytes);
}

void WorkArea::reset() {
  release_locks();
  indexes.clear();
  table.reset();
  order = 0;
  alias.clear();
  recno = 0;
  rec_.clear();
  unread_ = false;
  bof = false;
  eof = true;
  found = false;
  pos.reset();
  filter = nullptr;
}

void WorkArea::release_locks() {
  if (!table) {
    locked.clear();
    file_locked = false;
    return;
  }
  if (!file_locked)
    for (uint32_t r : locked) table->unlock_record(r);
  locked.clear();
  if (file_locked) table->unlock_file();  // covers every record lock too
  file_locked = false;
}

void WorkArea::load_phantom() {
  recno = table->count() + 1;
  rec_.assign(table->layout().record_len, ' ');
  unread_ = false;
  eof = true;
  pos.reset();
}

Status WorkArea::load(uint32_t r, bool may_defer) {
  if (r >= 1 && r > table->count() && table->shared()) {
    Status st = table->refresh_count();
    if (!st) return st;
  }
  if (r == 0 || r > table->count()) {
    load_phantom();
    return {};
  }
  if (may_defer && table->known_live(r)) {
    recno = r;
    unread_ = true;
    eof = false;
    pos.reset();
    return {};
  }
  Status st = table->read_record(r, rec_);
  if (!st && st.code() == Err::Corrupt && table->shared()) {
    // Another station may have taken its append back (the smaller count
    // written, then the records cut off) since the count was read: a
    // record past the count read now is no record, as past the end.
    Status again = table->refresh_count();
    if (!again) return again;
    if (r > table->count()) {
      load_phantom();
      return {};
    }
  }
  if (!st) return st;
  recno = r;
  unread_ = false;
  eof = false;
  pos.reset();
  return {};
}

Result<const std::string*> WorkArea::record() const {
  if (unread_) {
    // Only an exclusive table defers its reads, so nobody else has changed
    // the record since the move, and the count still covers it.
    Status st = table->read_record(recno, rec_);
    if (!st) return st;
    unread_ = false;
  }
  return &rec_;
}

const std::string& WorkArea::hold(uint32_t r, std::string_view bytes) {
  recno = r;
  rec_.assign(bytes);
  unread_ = false;
  eof = false;
  return rec_;
}

void WorkArea::rewritten(std::string_view bytes) {
  rec_.assign(bytes);
  unread_ = false;
}

void WorkArea::put_back(const Current& c) {
  recno = c.recno;
  rec_ = c.rec;
  unread_ = c.unread;
  eof = c.eof;
}

// ---------------------------------------------------------------------------

std::string numeric_key(double n, int len, int dec) {
  bool neg = n < 0;
  std::string s = format_number(neg ? -n : n, len, dec);
  if (s.empty()) s.assign(static_cast<size_t>(len), '9');
  for (char& c : s)
    if (c == ' ') c = '0';
  bool nonzero = false;
  for (char c : s) nonzero = nonzero || (c >= '1' && c <= '9');
  if (neg && nonzero) {  // complemented digits sort larger magnitudes first
    for (char& c : s)
      if (c >= '0' && c <= '9') c = static_cast<char>('9' - (c - '0'));
    s[0] = ',';
  }
  return s;
}

namespace {

Status key_mismatch(Value::Type want) {
  return Status(Err::Invalid,
                std::string("type mismatch: index key is ") + static_cast<char>(want));
}

}  // namespace

Result<std::string> key_for_value(const NtxHeader& h, Value::Type type, const Value& v) {
  if (v.type() != type) return key_mismatch(type);
  std::string k;
  switch (type) {
    case Value::Type::Character:
      k = v.str();
      break;
    case Value::Type::Date:
      k = v.date().dtos();
      break;
    case Value::Type::Logical:
      k = v.logical() ? "T" : "F";
      break;
    case Value::Type::Numeric:
      k = numeric_key(v.num(), h.key_len, h.key_dec);
      break;
  }
  k.resize(h.key_len, ' ');
  return k;
}

Result<std::string> seek_key_for_value(const NtxHeader& h, Value::Type type, const Value& v) {
  if (type == Value::Type::Character) {
    if (!v.is_char()) return key_mismatch(type);
    return v.str().substr(0, h.key_len);
  }
  if (type == Value::Type::Date && v.is_date() && v.date().blank()) return std::string(8, ' ');
  return key_for_value(h, type, v);
}

Result<std::string> compute_key(Engine& e, WorkArea& a, AreaIndex& ix, const std::string& rec) {
  RecordSource src(*a.table, rec);
  auto v = ix.expr.eval(src, &e);
  if (!v) return v.status();
  return key_for_value(ix.ntx->header(), ix.type, *v);
}

Result<AreaIndex> open_area_index(FileSystem& fs, Clock& clock, WorkArea& a,
                                  const std::string& path, int station, VerifiedIndexes& verified) {
  bool exclusive = !a.table->shared();
  bool writable = a.table->writable();
  auto file = fs.open(path, writable ? OpenMode::ReadWrite : OpenMode::Read);
  if (!file && writable && file.status().code() == Err::Access) {
    writable = false;
    file = fs.open(path, OpenMode::Read);
  }
  if (!file) return context(file.status(), "open error " + path);
  File& f = **file;
  Status st =
      f.lock(kOpenModeByte, 1, exclusive && writable ? LockKind::Exclusive : LockKind::Shared);
  if (!st) {
    if (st.code() == Err::Busy) return Status(Err::Busy, "file in use: " + path);
    return context(st, "open error " + path);
  }
  // The holder tag only lets other stations name this one while it keeps
  // them waiting; an index opened without it works the same.
  if (station > 0)
    (void)f.lock(open_tag_offset(station), 1, writable ? LockKind::Exclusive : LockKind::Shared);
  auto ntx = NtxFile::attach(std::move(*file), clock, !exclusive, writable);
  if (!ntx) return ntx.status();
  AreaIndex ix;
  ix.ntx = std::move(*ntx);
  // Key texts other programs wrote may qualify the fields with the table's
  // alias or its file name.
  auto expr = Expr::compile(ix.ntx->header().expr, a.table->fields(),
                            {a.alias, strip_extension(base_name(a.table->path()))});
  if (!expr)
    return Status(Err::Corrupt,
                  "index file corrupted: " + path + ": key " + expr.status().message());
  ix.expr = std::move(*expr);
  ix.type = ix.expr.static_type();
  if (ix.type == Value::Type::Date && ix.ntx->header().key_len != 8)
    return Status(Err::Corrupt, "index file corrupted: " + path + ": date key not 8 long");
  // The stamps are taken before the check, so a write during it shows in
  // the next open; the index's size is the one its stamp gives. Held
  // exclusively for writing, the index has changed since the look at its
  // size only by this handle's writes, which the held stamp sees.
  auto ntx_stamp = exclusive && writable ? ix.ntx->file().stamp_held() : ix.ntx->file().stamp();
  auto size = ntx_stamp ? Result<uint64_t>(ntx_stamp->size) : ix.ntx->file().size();
  if (!size) return context(size.status(), "open error " + path);
  const NtxHeader& h = ix.ntx->header();
  const VerifiedIndex now{*size, h.version, h.root, h.free_page, a.table->count()};
  auto dbf_stamp = a.table->stamp();
  const bool stamped = ntx_stamp && dbf_stamp;
  const IndexStamp stamp{now, stamped ? *ntx_stamp : FileStamp{},
                         stamped ? *dbf_stamp : FileStamp{}, h.expr};
  if (exclusive) {
    auto known = verified.find(path);
    if (known != verified.end() && known->second == stamp) {
      verified.erase(known);
      return ix;
    }
  }
  // Both files unchanged since a passing full check: no walk.
  if (stamped && stamp_matches(fs, path, stamp)) {
    // As good as the check it stands for, for the reopen that follows.
    if (exclusive) verified[path] = stamp;
    return ix;
  }
  if (!exclusive) {
    IndexCheck check = ix.ntx->verify(std::nullopt);
    if (!check.ok()) return check.status;
    return ix;
  }
  IndexCheck check = ix.ntx->verify(a.table->count());
  if (!check.ok()) return check.status;
  verified[path] = stamp;
  if (stamped) keep_stamp(fs, path, stamp);
  return ix;
}

Status check_not_in_use(FileSystem& fs, const std::string& path) {
  if (!fs.exists(path)) return {};
  auto f = fs.open(path, OpenMode::Read);
  if (!f) return {};  // cannot be read: the create or remove reports its own error
  auto probe = (*f)->probe_lock(kOpenModeByte, 1, LockKind::Exclusive);
  if (probe && probe->conflict) return Status(Err::Busy, "file in use: " + path);
  return {};
}

}  // namespace kx::xbase
