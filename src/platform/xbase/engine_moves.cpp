// Moves of the record pointer: top, bottom, go to, skip, seek, and the
// status queries. Every move honours the controlling order, the
// deleted-records setting and the filter; go_to alone visits any record.
#include "platform/xbase/engine.h"
#include "platform/xbase/engine_ops.h"
#include "platform/xbase/file_util.h"

namespace kx::xbase {

bool EngineOps::visible(Engine& e, WorkArea& a) {
  if (a.eof) return false;
  if (hide_deleted(e) && a.marked_deleted()) return false;
  if (a.filter && !a.filter()) return false;
  return true;
}

Status EngineOps::walk_index(Engine& e, WorkArea& a, std::optional<NtxEntry> from, bool forward,
                             bool& landed) {
  landed = false;
  NtxFile& ntx = *a.controlling()->ntx;
  std::optional<NtxEntry> cur = std::move(from);
  // Without a filter a record known to be live is visible unread.
  const bool may_defer = !a.filter;
  while (cur) {
    Status st = a.load(cur->recno, may_defer);
    if (!st) return st;
    if (visible(e, a)) {
      a.pos = cur;
      landed = true;
      return {};
    }
    auto nx = forward ? ntx.next(*cur) : ntx.prev(*cur);
    if (!nx) return nx.status();
    cur = std::move(*nx);
  }
  return {};
}

Status EngineOps::walk_records(Engine& e, WorkArea& a, uint32_t r, bool forward, bool& landed) {
  landed = false;
  Table& t = *a.table;
  if (forward && t.shared()) {
    Status st = t.refresh_count();
    if (!st) return st;
  }
  const bool may_defer = !a.filter;
  while (r >= 1 && r <= t.count()) {
    Status st = a.load(r, may_defer);
    if (!st) return st;
    if (visible(e, a)) {
      landed = true;
      return {};
    }
    r = forward ? r + 1 : r - 1;
  }
  return {};
}

Status EngineOps::ensure_pos(Engine& e, WorkArea& a) {
  if (a.pos || a.eof || !a.controlling()) return {};
  auto rec = a.record();
  if (!rec) return rec.status();
  auto key = compute_key(e, a, *a.controlling(), **rec);
  if (!key) return key.status();
  a.pos = NtxEntry{std::move(*key), a.recno};
  return {};
}

// ---------------------------------------------------------------------------

namespace {

// GO TOP (top) or GO BOTTOM: the first visible record from that end of the
// controlling index, or of the table in record order; none visible leaves
// the phantom record with BOF set.
Status go_end(Engine& e, WorkArea& a, bool top) {
  a.found = false;
  a.bof = a.eof = false;
  bool landed = false;
  Status st;
  if (AreaIndex* ix = a.controlling()) {
    auto end = top ? ix->ntx->first() : ix->ntx->last();
    if (!end) return end.status();
    st = EngineOps::walk_index(e, a, *end, top, landed);
  } else {
    if (!top && a.table->shared()) {
      st = a.table->refresh_count();
      if (!st) return st;
    }
    st = EngineOps::walk_records(e, a, top ? 1 : a.table->count(), top, landed);
  }
  if (!st) return st;
  if (!landed) {
    a.load_phantom();
    a.bof = true;
  }
  return {};
}

}  // namespace

Status Engine::go_top() {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  return go_end(*this, *a, true);
}

Status Engine::go_bottom() {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  return go_end(*this, *a, false);
}

Status Engine::go_to(uint32_t recno) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  a->found = false;
  a->bof = false;
  return a->load(recno);
}

namespace {

Status step(Engine& e, WorkArea& a, bool forward) {
  bool landed = false;
  Status st;
  if (forward) {
    if (a.eof) return {};
    a.bof = false;
    if (AreaIndex* ix = a.controlling()) {
      st = EngineOps::ensure_pos(e, a);
      if (!st) return st;
      auto nx = ix->ntx->next(*a.pos);
      if (!nx) return nx.status();
      st = EngineOps::walk_index(e, a, *nx, true, landed);
    } else {
      st = EngineOps::walk_records(e, a, a.recno + 1, true, landed);
    }
    if (!st) return st;
    if (!landed) a.load_phantom();
    return {};
  }
  if (a.eof) {  // back from the end: the last visible record
    if (AreaIndex* ix = a.controlling()) {
      auto last = ix->ntx->last();
      if (!last) return last.status();
      st = EngineOps::walk_index(e, a, *last, false, landed);
    } else {
      if (a.table->shared()) {
        st = a.table->refresh_count();
        if (!st) return st;
      }
      st = EngineOps::walk_records(e, a, a.table->count(), false, landed);
    }
    if (!st) return st;
    if (!landed) {
      a.load_phantom();
      a.bof = true;
    } else {
      a.bof = false;
    }
    return {};
  }
  uint32_t here = a.recno;
  std::optional<NtxEntry> here_pos;
  if (AreaIndex* ix = a.controlling()) {
    st = EngineOps::ensure_pos(e, a);
    if (!st) return st;
    here_pos = a.pos;
    auto pv = ix->ntx->prev(*a.pos);
    if (!pv) return pv.status();
    st = EngineOps::walk_index(e, a, *pv, false, landed);
  } else {
    st = EngineOps::walk_records(e, a, here - 1, false, landed);
  }
  if (!st) return st;
  if (!landed) {  // before the first record: stay on it
    st = a.load(here);
    if (!st) return st;
    a.pos = here_pos;
    a.bof = true;
  } else {
    a.bof = false;
  }
  return {};
}

}  // namespace

Status Engine::skip(long n) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  a->found = false;
  if (n == 0) {  // re-reads the current record
    if (a->eof) return {};
    auto keep = a->pos;
    st = a->load(a->recno);
    a->pos = keep;
    return st;
  }
  bool forward = n > 0;
  long count = forward ? n : -n;
  for (long i = 0; i < count; ++i) {
    st = step(*this, *a, forward);
    if (!st) return st;
    if (forward ? a->eof : a->bof) break;
  }
  return {};
}

uint32_t Engine::recno() const { return area()->open() ? area()->recno : 0; }

Result<uint32_t> Engine::record_count() {
  WorkArea* a = area();
  if (!a->open()) return 0u;
  if (Status st = a->table->refresh_count(); !st) return st;
  return a->table->count();
}

uint32_t Engine::lastrec() {
  auto n = record_count();
  // A header that cannot be read now leaves the count read last, which the
  // table had then; whatever reads a record past it re-reads the header
  // and reports the failure itself.
  return n ? *n : area()->table->count();
}

bool Engine::bof() const { return area()->open() && area()->bof; }
bool Engine::eof() const { return !area()->open() || area()->eof; }
bool Engine::found() const { return area()->open() && area()->found; }
bool Engine::deleted() const {
  const WorkArea* a = area();
  return a->open() && !a->eof && a->marked_deleted();
}

Result<bool> Engine::seek(const Value& key) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  AreaIndex* ix = a->controlling();
  if (!ix) return Status(Err::Invalid, "no controlling index for seek in " + a->alias);
  auto k = seek_key_for_value(ix->ntx->header(), ix->type, key);
  if (!k) return k.status();
  a->found = false;
  a->bof = a->eof = false;
  auto e = ix->ntx->seek(*k);
  if (!e) return e.status();
  bool landed = false;
  st = EngineOps::walk_index(*this, *a, *e, true, landed);
  if (!st) return st;
  if (landed && a->pos->key.compare(0, k->size(), *k) == 0) {
    a->found = true;
  } else if (!landed || !softseek_) {
    a->load_phantom();
  }
  return a->found;
}

}  // namespace kx::xbase
