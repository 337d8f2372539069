// Changes of records and their locks: replace, append, delete marks, record
// and file locks, commit. Index keys follow every change.
#include <algorithm>

#include "platform/xbase/engine.h"
#include "platform/xbase/engine_ops.h"
#include "platform/xbase/file_util.h"

namespace kx::xbase {

namespace {

// How long an append's undo keeps asking for an index another station is
// changing (each ask itself waits a moment for the index to free).
constexpr int64_t kUndoPatienceMs = 5000;
constexpr int64_t kUndoPauseUs = 5000;

// Whether `ntx` holds entry `e` itself (its key and its record number).
Result<bool> holds_entry(NtxFile& ntx, const NtxEntry& e) {
  auto at = ntx.seek(e.key);
  if (!at) return at.status();
  std::optional<NtxEntry> cur = std::move(*at);
  while (cur && cur->key == e.key) {
    if (cur->recno == e.recno) return true;
    auto nx = ntx.next(*cur);
    if (!nx) return nx.status();
    cur = std::move(*nx);
  }
  return false;
}

}  // namespace

WorkArea* EngineOps::area_of(Engine& e, const std::string& table_path) {
  for (auto& a : e.areas_)
    if (a && a->open() && a->table->path() == table_path) return a.get();
  return nullptr;
}

Status EngineOps::check_writable(WorkArea& a) {
  if (a.eof) return Status(Err::Invalid, "no current record in " + a.alias + " (end of file)");
  if (!a.table->writable())
    return Status(Err::Access, "table opened read-only: " + a.table->path());
  if (a.table->shared() && !a.holds_lock(a.recno))
    return Status(Err::Invalid,
                  "lock required: record " + std::to_string(a.recno) + " of " + a.alias);
  return {};
}

Status EngineOps::append(Engine& e, WorkArea& a, const std::vector<std::string>& recs,
                         bool lock_last, const std::function<Result<bool>()>& wanted,
                         bool* skipped) {
  Table& t = *a.table;
  if (recs.empty()) return {};
  if (!t.writable()) return Status(Err::Access, "table opened read-only: " + t.path());
  Status st = t.lock_append();
  if (!st) return st;
  struct AppendLock {
    Table& t;
    ~AppendLock() { t.unlock_append(); }
  } hold{t};
  st = t.refresh_count();
  if (st) st = t.count_in_uncounted();
  if (!st) return st;
  if (wanted) {
    auto go_on = wanted();
    if (!go_on) return go_on.status();
    if (!*go_on) {
      if (skipped) *skipped = true;
      return {};
    }
  }
  const uint32_t first = t.count() + 1;
  const uint32_t last = first + static_cast<uint32_t>(recs.size()) - 1;
  if (lock_last) {
    auto got = t.lock_record(last);
    if (!got) return got.status();
    if (!*got)
      return Status(Err::Busy, "file in use: cannot append to " + a.alias + ", table locked");
  }
  // Until the append is complete, every way out gives back the lock on the
  // new last record and puts the area's current record back as it was
  // (unless a rollback of written records has already settled it).
  struct Unwind {
    WorkArea& a;
    Table& t;
    const bool lock_last;
    const uint32_t last;
    const WorkArea::Current current;
    bool restore_current = true;
    bool completed = false;
    ~Unwind() {
      if (completed) return;
      if (restore_current) a.put_back(current);
      if (lock_last) t.unlock_record(last);
    }
  } unwind{a, t, lock_last, last, a.current()};

  // Keys first, each with its record current, so a bad expression writes
  // nothing.
  std::vector<std::vector<std::string>> keys(recs.size());
  for (size_t i = 0; i < recs.size() && !a.indexes.empty(); ++i) {
    a.hold(first + static_cast<uint32_t>(i), recs[i]);
    for (AreaIndex& ix : a.indexes) {
      auto k = compute_key(e, a, ix, recs[i]);
      if (!k) return k.status();
      keys[i].push_back(std::move(*k));
    }
  }
  std::string all;
  all.reserve(recs.size() * recs[0].size());
  for (const std::string& r : recs) all += r;
  st = t.append_records(all);
  if (!st) return st;
  for (size_t i = 0; i < recs.size() && !a.indexes.empty(); ++i) {
    for (size_t j = 0; j < a.indexes.size(); ++j) {
      const NtxEntry entry{keys[i][j], first + static_cast<uint32_t>(i)};
      st = a.indexes[j].ntx->insert(entry);
      if (st) continue;
      // The record is new (counted in under the append lock), so an entry
      // of its number already there can only be left by an earlier append
      // whose undo could not take it out (its removal refused): with the same
      // key it is the very entry wanted.
      if (st.code() == Err::Invalid) {
        auto left = holds_entry(*a.indexes[j].ntx, entry);
        if (left && *left) {
          st = Status();
          continue;
        }
      }
      // Undo: the keys already inserted, then the records themselves. An
      // undo step that fails too leaves the table and an index out of step
      // (a key without its record, or records without keys), which the next
      // exclusive open's check finds; the failure says so.
      // A removal refused because another station is changing that index
      // is tried again for longer than a change the user can retry: a key
      // left behind would point at whatever record next takes this number.
      Status undo;
      for (size_t ri = 0; ri <= i; ++ri)
        for (size_t rj = 0; rj < (ri == i ? j : a.indexes.size()); ++rj) {
          const NtxEntry put{keys[ri][rj], first + static_cast<uint32_t>(ri)};
          Status r = retry_for(
              e.clock(), kUndoPatienceMs, kUndoPauseUs,
              [&] { return a.indexes[rj].ntx->remove(put); },
              [](const Status& s) { return s.code() == Err::Busy; });
          if (undo && !r) undo = r;
        }
      if (Status c = t.set_count(first - 1); undo && !c) undo = c;
      a.load_phantom();
      unwind.restore_current = false;
      if (!undo)
        return Status(st.code(), st.message() + "; not undone: " + undo.message(), st.sys_errno());
      return st;
    }
  }
  unwind.completed = true;
  a.hold(last, recs.back());
  a.bof = false;
  a.pos.reset();
  if (a.order > 0) a.pos = NtxEntry{keys.back()[static_cast<size_t>(a.order - 1)], last};
  if (lock_last) a.locked.insert(last);
  return {};
}

Status EngineOps::rewrite(Engine& e, WorkArea& a, const std::string& next) {
  Table& t = *a.table;
  const uint32_t r = a.recno;
  auto now = a.record();
  if (!now) return now.status();
  const std::string before = **now;
  std::vector<std::string> old_keys, new_keys;
  for (AreaIndex& ix : a.indexes) {
    auto ok = compute_key(e, a, ix, before);
    if (!ok) return ok.status();
    auto nk = compute_key(e, a, ix, next);
    if (!nk) return nk.status();
    old_keys.push_back(std::move(*ok));
    new_keys.push_back(std::move(*nk));
  }
  // Every index whose key moves carries the update mark while it may
  // disagree with the record: set before the record is written, cleared by
  // the header write that commits its new key. A change cut short (a disk
  // failing for good) leaves the mark, and the next exclusive open refuses
  // the index instead of serving a stale key.
  std::vector<size_t> moved;
  for (size_t j = 0; j < a.indexes.size(); ++j)
    if (old_keys[j] != new_keys[j]) moved.push_back(j);
  for (size_t m = 0; m < moved.size(); ++m) {
    Status st = a.indexes[moved[m]].ntx->mark_pending();
    if (st) continue;
    // Nothing has changed: the marks already set come off again. One that
    // cannot be cleared only has that index built again at the next
    // exclusive open.
    for (size_t k = 0; k < m; ++k) (void)a.indexes[moved[k]].ntx->clear_pending();
    return st;
  }
  Status st = t.write_record(r, next);
  if (!st) {
    // The new bytes may be on the disk all the same: a write can fail after
    // its data was taken, and the header's date is written after the record
    // on the first change of a day. Only once the old bytes are written back
    // is the record as its keys say, and the marks come off as above (at
    // worst leaving an index to be built again); otherwise they stay, so the
    // next exclusive open builds those indexes again rather than trust keys
    // that may no longer be the record's.
    if (t.write_record(r, before))
      for (size_t j : moved) (void)a.indexes[j].ntx->clear_pending();
    return st;
  }
  // Takes key `from` out and puts `to` in, the second change clearing the mark.
  auto move_key = [&](NtxFile& ntx, const std::string& from, const std::string& to) {
    Status s2 = ntx.remove({from, r});
    if (!s2 && s2.code() == Err::Invalid)
      s2 = Status();  // entry already gone: just add the new one
    if (!s2) return s2;
    ntx.clear_pending_at_next_change();
    s2 = ntx.insert({to, r});
    if (!s2 && s2.code() == Err::Invalid) s2 = ntx.clear_pending();  // already there
    return s2;
  };
  for (size_t m = 0; m < moved.size(); ++m) {
    const size_t j = moved[m];
    st = move_key(*a.indexes[j].ntx, old_keys[j], new_keys[j]);
    if (st) continue;
    // Put back what was changed so far: the indexes done are marked again,
    // then the record goes back, then every key. Whatever fails first
    // stops it, leaving the marks of the indexes not whole.
    for (size_t k = 0; k < m; ++k)
      if (!a.indexes[moved[k]].ntx->mark_pending()) return st;
    if (!t.write_record(r, before)) return st;
    for (size_t k = 0; k < moved.size(); ++k) {
      const size_t i = moved[k];
      if (!move_key(*a.indexes[i].ntx, new_keys[i], old_keys[i])) break;
    }
    return st;
  }
  a.rewritten(next);
  if (a.order > 0) a.pos = NtxEntry{new_keys[static_cast<size_t>(a.order - 1)], r};
  return {};
}

// ---------------------------------------------------------------------------

Status Engine::replace(const std::string& name, const Value& v) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  int i = field_index(name);
  if (i < 0) return Status(Err::NotFound, "undefined identifier " + upper(name));
  st = EngineOps::check_writable(*a);
  if (!st) return st;
  const FieldDef& f = a->table->fields()[static_cast<size_t>(i)];
  auto now = a->record();
  if (!now) return now.status();
  std::string next = **now;
  if (f.type == 'M') {
    if (!v.is_char()) return Status(Err::Invalid, "type mismatch: field " + f.name + " is M");
    std::string bytes(10, ' ');
    if (!v.str().empty()) {
      auto block = a->table->write_memo(v.str());
      if (!block) return block.status();
      bytes = format_number(*block, 10, 0);
    }
    next.replace(static_cast<size_t>(f.offset), 10, bytes);
  } else {
    auto bytes = encode_field(f, v);
    if (!bytes) return bytes.status();
    next.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.len), *bytes);
  }
  if (next == **now) return {};
  return EngineOps::rewrite(*this, *a, next);
}

Status Engine::append_blank() { return append_record({}); }

Status Engine::append_record(const std::vector<std::pair<std::string, Value>>& fields) {
  return append_record(fields, nullptr).status();
}

Result<bool> Engine::append_record_unless(
    const Value& key, const std::vector<std::pair<std::string, Value>>& fields) {
  return append_record(fields, &key);
}

namespace {

// Puts the given values into a new record's bytes (a blank record of the
// area's table). A memo field cannot be given: its block does not exist yet.
Status fill_new_record(const Engine& db, const WorkArea& a,
                       const std::vector<std::pair<std::string, Value>>& fields, std::string& rec) {
  for (const auto& [name, v] : fields) {
    int i = db.field_index(name);
    if (i < 0) return Status(Err::NotFound, "undefined identifier " + upper(name));
    const FieldDef& f = a.table->fields()[static_cast<size_t>(i)];
    if (f.type == 'M')
      return Status(Err::Invalid, "memo field " + f.name + " cannot be given to an append");
    auto bytes = encode_field(f, v);
    if (!bytes) return bytes.status();
    rec.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.len), *bytes);
  }
  return {};
}

}  // namespace

Result<bool> Engine::append_record(const std::vector<std::pair<std::string, Value>>& fields,
                                   const Value* unless_key) {
  neterr_ = false;
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  std::string rec = a->table->layout().blank_record();
  if (Status filled = fill_new_record(*this, *a, fields, rec); !filled) return filled;
  // The new record is locked for this station, unless the whole table
  // already is (a record unlock inside the file lock would open a hole in it).
  bool lock_new = a->table->shared() && !a->file_locked;
  if (lock_new) {
    for (uint32_t r : a->locked) a->table->unlock_record(r);
    a->locked.clear();
  }
  if (unless_key && !a->controlling())
    return Status(Err::Invalid, "no controlling index for seek in " + a->alias);
  bool present = false;
  std::function<Result<bool>()> absent;
  if (unless_key) {
    absent = [&]() -> Result<bool> {
      auto found = seek(*unless_key);
      if (!found) return found.status();
      return !*found;
    };
  }
  st = EngineOps::append(*this, *a, {rec}, lock_new, absent, &present);
  if (!st) {
    if (st.code() == Err::Busy) neterr_ = true;
    return st;
  }
  return !present;
}

Status Engine::append_records(const std::vector<std::vector<std::pair<std::string, Value>>>& rows) {
  neterr_ = false;
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  if (rows.empty()) return {};
  const std::string blank = a->table->layout().blank_record();
  std::vector<std::string> recs;
  recs.reserve(rows.size());
  for (const auto& fields : rows) {
    std::string rec = blank;
    if (Status filled = fill_new_record(*this, *a, fields, rec); !filled) return filled;
    recs.push_back(std::move(rec));
  }
  // As append_record: the last new record is locked for this station unless
  // the whole table already is.
  const bool lock_new = a->table->shared() && !a->file_locked;
  if (lock_new) {
    for (uint32_t r : a->locked) a->table->unlock_record(r);
    a->locked.clear();
  }
  st = EngineOps::append(*this, *a, recs, lock_new);
  if (!st && st.code() == Err::Busy) neterr_ = true;
  return st;
}

Result<Engine::FieldRun> Engine::read_field_run(const std::string& name, uint32_t from,
                                                uint32_t max) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  const int i = field_index(name);
  if (i < 0) return Status(Err::NotFound, "undefined identifier " + upper(name));
  Table& t = *a->table;
  FieldRun run;
  if (from == 0 || from > t.count() || max == 0) return run;
  const uint32_t n = std::min<uint32_t>(max, t.count() - from + 1);
  std::string block;
  st = t.read_records(from, n, block);
  if (!st) return st;
  const size_t len = t.layout().record_len;
  run.values.reserve(n);
  run.deleted.reserve(n);
  std::string rec;
  for (uint32_t k = 0; k < n; ++k) {
    rec.assign(block, k * len, len);
    auto v = RecordSource(t, rec).field_value(i);
    if (!v) return v.status();
    run.values.push_back(std::move(*v));
    run.deleted.push_back(rec[0] == '*');
  }
  return run;
}

namespace {

Status set_mark(Engine& e, WorkArea* a, char mark) {
  Status st = EngineOps::check_writable(*a);
  if (!st) return st;
  (void)e;
  auto now = a->record();
  if (!now) return now.status();
  if ((**now)[0] == mark) return {};
  std::string next = **now;
  next[0] = mark;
  st = a->table->write_record(a->recno, next);
  if (st) a->rewritten(next);
  return st;
}

}  // namespace

Status Engine::delete_record() {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  return set_mark(*this, a, '*');
}

Status Engine::recall() {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  return set_mark(*this, a, ' ');
}

Result<bool> Engine::rlock() {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  if (a->file_locked) return true;
  Table& t = *a->table;
  const uint32_t r = a->recno;
  for (uint32_t x : a->locked)
    if (x != r) t.unlock_record(x);
  bool had = a->locked.count(r) != 0;
  a->locked.clear();
  if (had) {
    a->locked.insert(r);
    return true;
  }
  auto got = t.lock_record(r);
  if (!got || !*got) return got;
  a->locked.insert(r);
  if (t.shared() && !a->eof) {  // another station may have changed it before the lock
    st = a->load(r);
    if (!st) return st;
  }
  return true;
}

Result<bool> Engine::flock() {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  if (a->file_locked) return true;
  Table& t = *a->table;
  for (uint32_t x : a->locked) t.unlock_record(x);
  a->locked.clear();
  auto got = t.lock_file();
  if (!got || !*got) return got;
  a->file_locked = true;
  if (t.shared() && !a->eof) {
    st = a->load(a->recno);
    if (!st) return st;
  }
  return true;
}

void Engine::unlock() { area()->release_locks(); }

void Engine::unlock_all() {
  for (auto& a : areas_)
    if (a) a->release_locks();
}

Status Engine::commit() {
  Status first;
  for (auto& a : areas_) {
    if (!a || !a->open()) continue;
    Status st = a->table->sync();
    if (!st && first) first = st;
    for (AreaIndex& ix : a->indexes) {
      st = ix.ntx->sync();
      if (!st && first) first = st;
    }
  }
  return first;
}

}  // namespace kx::xbase
