// Engine: work areas, settings, opening and closing, the function registry,
// expressions and memory files. Moves are in engine_moves.cpp, record
// changes and locks in engine_records.cpp, index builds in
// engine_index.cpp, structure and bulk transfers in engine_transfer.cpp.
#include "platform/xbase/engine.h"

#include "platform/xbase/file_util.h"
#include "platform/xbase/lock_regions.h"
#include "platform/xbase/mem.h"
#include "platform/xbase/work_area.h"

namespace kx::xbase {

namespace {
// Keeps the engine's list of work areas and routes the table, index, alias, filter and field calls
// here to the one current_ selects. Opening fills the current area in steps, table first, then
// indexes, then the move to the first record, and a failure at any step empties the area again.
// Beside the areas the engine may hold one separate handle that keeps a table to this station, and
// a rename over that table hands the keep to the new file. Settings, the open note, registered
// functions and verified index stamps are shared by all areas.
const std::vector<FieldDef> kNoFields;

Status database_required() { return Status(Err::Invalid, "database required"); }
}  // namespace

// A work area, and its place in the list, is made when it is first
// selected: most programs use a few of the kMaxAreas, and making them all
// (or even their empty places) is most of a start-up's allocation.
Engine::Engine(FileSystem& fs, Clock& clock) : fs_(fs), clock_(clock) {
  // Area 1 must exist from the start, because current_ begins at 1 and area() dereferences its
  // slot without a null check. The file system and clock are held by reference, so both must
  // outlive the engine.
  areas_.push_back(std::make_unique<WorkArea>());
}

Engine::~Engine() { close_all(); }

// Area numbers start at 1 and slots at 0: current_ = 3 reads areas_[2]. This holds because
// select() fills a slot before it sets current_ to it.
WorkArea* Engine::area() { return areas_[static_cast<size_t>(current_ - 1)].get(); }
const WorkArea* Engine::area() const { return areas_[static_cast<size_t>(current_ - 1)].get(); }

// Callers test the returned pointer, not st: null comes with "database required" in st, and a
// non-null area comes with st cleared.
WorkArea* Engine::table_area(Status& st) {
  WorkArea* a = area();
  if (!a->open()) {
    st = database_required();
    return nullptr;
  }
  st = Status();
  return a;
}

// ---- work areas ---------------------------------------------------------

Result<int> Engine::select(int n) {
  if (n < 0 || n > kMaxAreas)
    return Status(Err::Invalid, "work area " + std::to_string(n) + " out of range");
  // The lowest area without an open table is taken, whether its slot is missing, null or merely
  // closed. With 1 and 3 open, select(0) gives 2; it may also return the area already current.
  // With all areas open, current_ stays as it was.
  if (n == 0) {
    for (int i = 1; i <= kMaxAreas; ++i) {
      if (areas_.size() < static_cast<size_t>(i)) areas_.resize(static_cast<size_t>(i));
      auto& a = areas_[static_cast<size_t>(i - 1)];
      if (!a || !a->open()) {
        if (!a) a = std::make_unique<WorkArea>();
        current_ = i;
        return i;
      }
    }
    return Status(Err::Invalid, "no free work area");
  }
  // Selecting 200 first leaves null slots below it, so every loop over areas_ has to check for
  // null.
  if (areas_.size() < static_cast<size_t>(n)) areas_.resize(static_cast<size_t>(n));
  auto& a = areas_[static_cast<size_t>(n - 1)];
  if (!a) a = std::make_unique<WorkArea>();
  current_ = n;
  return n;
}

Result<int> Engine::select(const std::string& alias) {
  std::string want = upper(alias);
  for (int i = 1; i <= static_cast<int>(areas_.size()); ++i) {
    const auto& a = areas_[static_cast<size_t>(i - 1)];
    // The stored alias is upper case, so only the wanted name is converted here. Nothing in the
    // open refuses a duplicate alias; the lowest-numbered area wins. A failed search leaves the
    // selection alone.
    if (a && a->open() && a->alias == want) {
      current_ = i;
      return i;
    }
  }
  return Status(Err::NotFound, "alias not found: " + alias);
}

bool Engine::used() const { return area()->open(); }
std::string Engine::alias() const { return area()->open() ? area()->alias : ""; }
std::string Engine::take_open_note() {
  std::string note;
  note.swap(open_note_);
  return note;
}

std::string Engine::table_path() const { return area()->open() ? area()->table->path() : ""; }
bool Engine::is_shared() const { return area()->open() && area()->table->shared(); }
bool Engine::is_writable() const { return area()->open() && area()->table->writable(); }

// ---- open and close -------------------------------------------------------

// The keeping handle holds the keep byte and, when this engine has a
// station number, its open tag, so that the stations it keeps out name this
// one even while its own opens of the table are closed.
Status Engine::take_keep(File& f) {
  Status st = f.lock(kKeepByte, 1, LockKind::Exclusive);
  // Shared, as this engine's own opens of the kept table take it too: one
  // still open once the keep is let go goes on naming this station.
  if (st && station_ > 0) (void)f.lock(open_tag_offset(station_), 1, LockKind::Shared);
  // Only the keep byte decides the result. The tag merely names the station, so a refusal of it is
  // ignored.
  return st;
}

void Engine::drop_keep(File& f) const {
  release_lock(f, kKeepByte, 1);
  if (station_ > 0) release_lock(f, open_tag_offset(station_), 1);
}

Status Engine::keep_table(const std::string& dbf) {
  // The old keep goes first, since keeping the same table again would otherwise be refused by this
  // engine's own handle. If a later step fails, nothing is kept.
  release_table();
  auto f = fs_.open(dbf, OpenMode::ReadWrite);
  if (!f) return context(f.status(), "open error " + dbf);
  Status st = take_keep(**f);
  if (!st) {
    if (st.code() == Err::Busy) return Status(Err::Busy, "file in use: " + dbf);
    return context(st, "open error " + dbf);
  }
  auto stamp = (*f)->stamp();
  if (!stamp) return stamp.status();
  kept_ = std::move(*f);
  kept_stamp_ = *stamp;
  return {};
}

void Engine::release_table() {
  // The locks are released explicitly before the handle closes. With nothing kept, the call does
  // nothing.
  if (kept_) drop_keep(*kept_);
  kept_.reset();
  kept_stamp_.reset();
}

// Compares file identity rather than path text, so another spelling of the path still matches.
// Only device and inode count, as writing to the table changes its other attributes. A path that
// cannot be opened counts as not kept.
bool Engine::is_kept(const std::string& path) {
  if (!kept_ || !kept_stamp_) return false;
  auto f = fs_.open(path, OpenMode::Read);
  if (!f) return false;
  auto stamp = (*f)->stamp();
  return stamp && stamp->device == kept_stamp_->device && stamp->inode == kept_stamp_->inode;
}

Status Engine::rename_over(File* held, const std::string& from, const std::string& to) {
  if (!is_kept(to)) return fs_.rename(from, to);
  auto f = fs_.open(from, OpenMode::ReadWriteNoLink);
  if (!f) return context(f.status(), "open error " + from);
  auto stamp = (*f)->stamp();
  if (!stamp) return context(stamp.status(), "open error " + from);
  // The writer's handle and the one just opened must be the same file, or the keep would be given
  // up on one file and taken on another.
  if (held) {
    auto written = held->stamp();
    if (!written) return context(written.status(), "open error " + from);
    if (written->device != stamp->device || written->inode != stamp->inode)
      return Status(Err::Invalid, "not the file written: " + from);
    // Locks belong to the open handle, so the writer's exclusive keep byte would refuse the new
    // handle even within this engine.
    drop_keep(*held);
  }
  // From here until the old keep is dropped, both files are locked: whichever one a station finds
  // under the name, before or after the rename, is kept.
  Status st = take_keep(**f);
  if (!st) return context(st, "open error " + from);
  st = fs_.rename(from, to);
  if (!st) return st;  // the old table stays, and stays kept
  drop_keep(*kept_);
  kept_ = std::move(*f);
  // The stamp was taken before the rename, but renaming keeps the inode, so is_kept() still
  // matches it.
  kept_stamp_ = *stamp;
  return {};
}

RenameOver Engine::rename_over_fn() {
  // The returned function captures this engine by pointer and must not be called after the engine
  // is gone.
  return [this](File* held, const std::string& from, const std::string& to) {
    return rename_over(held, from, to);
  };
}

Status Engine::use(const std::string& dbf, const std::vector<std::string>& indexes,
                   const std::string& alias) {
  return open_in_area(dbf, indexes, alias, false);
}

Status Engine::use_work_table(const std::string& dbf) { return open_in_area(dbf, {}, "", true); }

Status Engine::open_in_area(const std::string& dbf, const std::vector<std::string>& indexes,
                            const std::string& alias, bool no_link) {
  WorkArea* a = area();
  // The area is emptied before anything is checked, so even a refusal for too many indexes closes
  // the table that was there.
  a->reset();
  neterr_ = false;
  if (indexes.size() > static_cast<size_t>(kMaxIndexes))
    return Status(Err::Invalid, "more than " + std::to_string(kMaxIndexes) + " index files");
  OpenOptions opt;
  opt.exclusive = exclusive_;
  opt.station = station_;
  // Tells the open which file this engine itself keeps, so that its own keep byte does not refuse
  // it.
  opt.kept = kept_stamp_;
  opt.no_link = no_link;
  auto t = Table::open(fs_, clock_, dbf, opt);
  if (!t) {
    if (t.status().code() == Err::Busy) neterr_ = true;
    return t.status();
  }
  a->table = std::move(*t);
  // Notes pile up over several opens until take_open_note(), as in "A.DBF: x; B.DBF: y". One
  // recorded here stays even if an index then fails to open.
  if (!a->table->open_note().empty()) {
    if (!open_note_.empty()) open_note_ += "; ";
    open_note_ += dbf + ": " + a->table->open_note();
  }
  std::string name = alias.empty() ? strip_extension(base_name(dbf)) : alias;
  a->alias = upper(name);
  for (const std::string& p : indexes) {
    auto ix = open_area_index(fs_, clock_, *a, p, station_, verified_);
    if (!ix) {
      if (ix.status().code() == Err::Busy) neterr_ = true;
      a->reset();
      return ix.status();
    }
    a->indexes.push_back(std::move(*ix));
  }
  // Order and phantom must be set before go_top(), which follows the controlling order and lands
  // on the phantom record when no record shows.
  a->order = a->indexes.empty() ? 0 : 1;
  a->load_phantom();
  Status st = go_top();
  if (!st) {
    // The first key is read under the index's update byte: another station
    // changing the index refuses the open as a lock of the table would.
    if (st.code() == Err::Busy) neterr_ = true;
    a->reset();
  }
  return st;
}

// Unlike an open, a failure here leaves the table open, with no indexes and in record order, and
// does not touch neterr_. The count is checked before the old indexes are closed, so too long a
// list changes nothing.
Status Engine::set_index(const std::vector<std::string>& indexes) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  if (indexes.size() > static_cast<size_t>(kMaxIndexes))
    return Status(Err::Invalid, "more than " + std::to_string(kMaxIndexes) + " index files");
  a->indexes.clear();
  a->order = 0;
  a->pos.reset();
  for (const std::string& p : indexes) {
    auto ix = open_area_index(fs_, clock_, *a, p, station_, verified_);
    if (!ix) {
      a->indexes.clear();
      return ix.status();
    }
    a->indexes.push_back(std::move(*ix));
  }
  a->order = a->indexes.empty() ? 0 : 1;
  return go_top();
}

void Engine::close() { area()->reset(); }

// pos is dropped with the indexes it was found in; the table stays open.
void Engine::close_indexes() {
  WorkArea* a = area();
  a->indexes.clear();
  a->order = 0;
  a->pos.reset();
}

// Empties the areas but keeps their slots and the selection. A table held by keep_table() stays
// kept.
void Engine::close_all() {
  for (auto& a : areas_)
    if (a) a->reset();
}

// ---- order, filter, fields ------------------------------------------------

Status Engine::set_order(int order) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  if (order < 0 || order > static_cast<int>(a->indexes.size()))
    return Status(Err::Invalid, "index order " + std::to_string(order) + " not open");
  a->order = order;
  // A position found in one index means nothing in another, so it is forgotten at each change of
  // order.
  a->pos.reset();
  return {};
}

int Engine::order() const { return area()->order; }
int Engine::index_count() const { return static_cast<int>(area()->indexes.size()); }

std::string Engine::index_key(int order) const {
  const WorkArea* a = area();
  // Orders start at 1: order 2 reads indexes[1]. Order 0, record order, has no key and gives "".
  if (order < 1 || order > static_cast<int>(a->indexes.size())) return "";
  return a->indexes[static_cast<size_t>(order - 1)].ntx->header().expr;
}

std::string Engine::index_path(int order) const {
  const WorkArea* a = area();
  if (order < 1 || order > static_cast<int>(a->indexes.size())) return "";
  return a->indexes[static_cast<size_t>(order - 1)].ntx->path();
}

Status Engine::set_filter(std::function<bool()> filter) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  // The pointer does not move: a current record the new filter rejects stays current until the
  // next move.
  a->filter = std::move(filter);
  return {};
}

void Engine::clear_filter() { area()->filter = nullptr; }

const std::vector<FieldDef>& Engine::fields() const {
  return area()->open() ? area()->table->fields() : kNoFields;
}

int Engine::field_index(const std::string& name) const {
  const auto& f = fields();
  std::string want = upper(name);
  for (size_t i = 0; i < f.size(); ++i)
    if (f[i].name == want) return static_cast<int>(i);
  return -1;
}

int Engine::header_length() const {
  return area()->open() ? area()->table->layout().header_len : 0;
}
int Engine::record_length() const {
  return area()->open() ? area()->table->layout().record_len : 0;
}

Result<Value> Engine::field(int index) const {
  const WorkArea* a = area();
  if (!a->open()) return database_required();
  auto rec = a->record();
  if (!rec) return rec.status();
  RecordSource src(*a->table, **rec);
  return src.field_value(index);
}

Result<Value> Engine::field(const std::string& name) const {
  // Checked before the lookup, because with no table the field list is empty and each name would
  // be reported as undefined instead.
  if (!area()->open()) return database_required();
  int i = field_index(name);
  if (i < 0) return Status(Err::NotFound, "undefined identifier " + upper(name));
  return field(i);
}

// ---- functions and expressions ------------------------------------------------

void Engine::register_function(const std::string& name, KeyFunction fn) {
  std::string key = upper(name);
  // A linear search replaces a function in place, so a name occurs once in the list.
  for (auto& [n, f] : functions_) {
    if (n == key) {
      f = std::move(fn);
      return;
    }
  }
  functions_.emplace_back(key, std::move(fn));
}

const KeyFunction* Engine::function(const std::string& name) const {
  std::string key = upper(name);
  // The pointer leads into the vector: registering a new name may move the entries, so it must not
  // be kept across register_function().
  for (const auto& [n, f] : functions_)
    if (n == key) return &f;
  return nullptr;
}

Result<Value> Engine::eval(const std::string& expr) {
  WorkArea* a = area();
  // The text is compiled anew at each call, against the fields of the table current at that
  // moment.
  auto e = Expr::compile(expr, a->open() ? a->table->fields() : kNoFields);
  if (!e) return e.status();
  if (!a->open()) {
    // Without a table only literals and functions can be evaluated.
    struct NoFields final : FieldSource {
      Result<Value> field_value(int) const override { return database_required(); }
    } none;
    return e->eval(none, this);
  }
  auto now = a->record();
  if (!now) return now.status();
  std::string rec = **now;  // the expression may move the pointer
  RecordSource src(*a->table, rec);
  return e->eval(src, this);
}

// ---- memory files -------------------------------------------------------------

Status Engine::save_memory(const std::string& path, const MemStore& vars,
                           const std::string& prefix) {
  return save_mem(fs_, path, vars, prefix);
}

Status Engine::restore_memory(const std::string& path, MemStore& vars) {
  return restore_mem(fs_, path, vars);
}

}  // namespace kx::xbase
