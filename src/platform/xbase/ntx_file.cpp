// Open NTX files: header, page cache, lock protocol and navigation.
#include <cstring>
#include <unordered_set>

#include "platform/xbase/file_util.h"
#include "platform/xbase/lock_regions.h"
#include "platform/xbase/ntx_impl.h"

namespace kx::xbase {

namespace {
// Another station holds the update byte only while it changes a few pages;
// a byte still held after this moment is reported as refused (Err::Busy),
// and the caller waits in its box, reading keys, for it to free.
constexpr int64_t kLockPatienceMs = 40;
constexpr int64_t kLockPauseUs = 2000;
}  // namespace

Status NtxFile::Impl::lock_for(bool update) {
  File& f = *owner.file_;
  LockKind kind = update ? LockKind::Exclusive : LockKind::Shared;
  Status st = retry_for(
      owner.clock_, kLockPatienceMs, kLockPauseUs,
      [&] { return f.lock(kIndexUpdateByte, 1, kind); },
      [](const Status& s) { return s.code() == Err::Busy; });
  if (st) {
    locked = true;
    return st;
  }
  if (st.code() != Err::Busy) return context(st, "lock index " + f.path());
  return Status(Err::Busy, "index file busy: " + f.path());
}

void NtxFile::Impl::unlock() {
  if (locked) release_lock(*owner.file_, kIndexUpdateByte, 1);
  locked = false;
}

Status NtxFile::Impl::refresh(bool force) {
  if (!force && !owner.shared_) return {};
  File& f = *owner.file_;
  auto size = f.size();
  if (!size) return context(size.status(), "read index " + f.path());
  std::string page(kNtxPageSize, '\0');
  auto n = f.read_at(0, page.data(), page.size());
  if (!n) return context(n.status(), "read index " + f.path());
  page.resize(*n);
  auto h = decode_ntx_header(page, *size);
  if (!h) return context(h.status(), f.path());
  const NtxHeader& cur = owner.header_;
  if (force || h->version != cur.version || h->root != cur.root || h->free_page != cur.free_page ||
      *size != file_size)
    cache.clear();
  file_size = *size;
  owner.header_ = std::move(*h);
  return {};
}

std::unique_ptr<NtxRawPage> NtxPageCache::take(uint32_t offset) {
  auto it = pages_.find(offset);
  if (it == pages_.end()) return nullptr;
  --(it->second->leaf ? leaf_pages_ : inner_pages_);
  std::unique_ptr<NtxRawPage> p = std::move(it->second);
  pages_.erase(it);
  if (leaves_.size() > 4 * pages_.size() + 64) {  // drop the names of pages gone
    std::deque<uint32_t> live;
    for (uint32_t o : leaves_) {
      auto q = pages_.find(o);
      if (q != pages_.end() && q->second->leaf) live.push_back(o);
    }
    leaves_ = std::move(live);
  }
  return p;
}

std::unique_ptr<NtxRawPage> NtxPageCache::spare() {
  if (passing_) return std::move(passing_);
  while (!leaves_.empty() && (leaf_pages_ + 1) * kFootprint > kLeafLimit) {
    const uint32_t old = leaves_.front();
    leaves_.pop_front();
    auto it = pages_.find(old);
    if (it != pages_.end() && it->second->leaf) return take(old);
  }
  return std::make_unique<NtxRawPage>();
}

const NtxRawPage* NtxPageCache::put(std::unique_ptr<NtxRawPage> page, bool written) {
  const uint32_t offset = page->offset;
  (void)take(offset);
  if (page->leaf) {
    while (!leaves_.empty() && (leaf_pages_ + 1) * kFootprint > kLeafLimit) {
      const uint32_t old = leaves_.front();
      leaves_.pop_front();
      auto it = pages_.find(old);
      if (it != pages_.end() && it->second->leaf) (void)take(old);
    }
    ++leaf_pages_;
    leaves_.push_back(offset);
  } else {
    if ((inner_pages_ + 1) * kFootprint > kInnerLimit) {
      if (!written) {
        passing_ = std::move(page);
        return passing_.get();
      }
      clear();
    }
    ++inner_pages_;
  }
  const NtxRawPage* kept = page.get();
  pages_.emplace(offset, std::move(page));
  return kept;
}

void NtxPageCache::erase(uint32_t offset) { (void)take(offset); }

void NtxPageCache::clear() {
  passing_.reset();
  pages_.clear();
  leaves_.clear();
  leaf_pages_ = inner_pages_ = 0;
}

namespace {

// Reads and checks the page at `offset` into `into`.
Status read_page(NtxFile& f, uint64_t file_size, uint32_t offset, NtxRawPage& into) {
  const NtxHeader& h = f.header();
  if (offset < kNtxPageSize || offset % kNtxPageSize != 0 ||
      offset + uint64_t{kNtxPageSize} > file_size)
    return Status(Err::Corrupt,
                  "index file corrupted: " + f.path() + ": page offset " + std::to_string(offset));
  auto n = f.file().read_at(offset, into.bytes, kNtxPageSize);
  if (!n) return context(n.status(), "read index " + f.path());
  if (*n != static_cast<size_t>(kNtxPageSize))
    return Status(Err::Corrupt, "index file corrupted: " + f.path() + ": page at " +
                                    std::to_string(offset) + " cut short");
  return context(check_ntx_page(into, offset, h.key_len, h.max_items), f.path());
}

}  // namespace

Result<const NtxRawPage*> NtxFile::Impl::page(uint32_t offset) {
  if (const NtxRawPage* hit = cache.find(offset)) return hit;
  std::unique_ptr<NtxRawPage> p = cache.spare();
  Status st = read_page(owner, file_size, offset, *p);
  if (!st) return st;
  return cache.put(std::move(p));
}

Result<NtxNode> NtxFile::Impl::node(uint32_t offset) {
  auto p = page(offset);
  if (!p) return p.status();
  return decode_ntx_page(**p);
}

Result<NtxNode> NtxFile::Impl::peek_node(uint32_t offset) {
  if (const NtxRawPage* hit = cache.find(offset)) return decode_ntx_page(*hit);
  auto p = std::make_unique<NtxRawPage>();
  Status st = read_page(owner, file_size, offset, *p);
  if (!st) return st;
  return decode_ntx_page(*p);
}

Status NtxFile::Impl::write_node(const NtxNode& n) {
  std::string page = encode_ntx_page(n, owner.header_.key_len, owner.header_.max_items);
  Status st = owner.file_->write_at(n.offset, page.data(), page.size());
  if (!st) {
    cache.erase(n.offset);
    return context(st, "write error " + owner.file_->path());
  }
  if (n.offset + uint64_t{kNtxPageSize} > file_size) file_size = n.offset + uint64_t{kNtxPageSize};
  // The page as written (its item offsets laid out by the encoding), kept
  // for the reads that follow, this change's own among them: a change may
  // pass through a page a check would refuse, such as an inner page that
  // lost its last key before its child takes its place.
  std::unique_ptr<NtxRawPage> p = cache.spare();
  std::memcpy(p->bytes, page.data(), kNtxPageSize);
  p->offset = n.offset;
  p->count = static_cast<uint16_t>(n.items.size());
  p->key_len = owner.header_.key_len;
  p->leaf = n.leaf();
  (void)cache.put(std::move(p), true);
  return {};
}

Result<uint32_t> NtxFile::Impl::alloc_page() {
  NtxHeader& h = owner.header_;
  if (h.free_page != 0) {
    uint32_t off = h.free_page;
    char next[4];
    auto n = owner.file_->read_at(off, next, 4);
    if (!n) return context(n.status(), "read index " + owner.file_->path());
    if (*n != 4) return Status(Err::Corrupt, "index file corrupted: free page cut short");
    h.free_page = get_u32(next);
    cache.erase(off);
    return off;
  }
  if (file_size > 0xFFFFFFFFULL - 2 * kNtxPageSize)
    return Status(Err::NoSpace, "index file full: " + owner.file_->path());
  uint32_t off =
      static_cast<uint32_t>((file_size + kNtxPageSize - 1) / kNtxPageSize * kNtxPageSize);
  file_size = uint64_t{off} + kNtxPageSize;
  return off;
}

Status NtxFile::Impl::free_page(uint32_t offset) {
  NtxHeader& h = owner.header_;
  std::string page(kNtxPageSize, '\0');
  put_u32(page.data(), h.free_page);
  Status st = owner.file_->write_at(offset, page.data(), page.size());
  if (!st) return context(st, "write error " + owner.file_->path());
  cache.erase(offset);
  h.free_page = offset;
  return {};
}

Status NtxFile::Impl::write_header() {
  NtxHeader h = owner.header_;
  if (clear_mark_at_commit) h.pending = 0;
  std::string page = encode_ntx_header(h);
  // Only the fields before the key text change after a build (and the mark).
  Status st = owner.file_->write_at(0, page.data(), clear_mark_at_commit ? 280 : 22);
  if (st) owner.header_.pending = h.pending;
  return context(st, "write error " + owner.file_->path());
}

// ---------------------------------------------------------------------------

NtxFile::NtxFile(std::unique_ptr<File> file, Clock& clock, bool shared, bool writable)
    : file_(std::move(file)),
      clock_(clock),
      impl_(std::make_unique<Impl>(*this)),
      shared_(shared),
      writable_(writable) {}

NtxFile::~NtxFile() = default;

const std::string& NtxFile::path() const { return file_->path(); }

Result<std::unique_ptr<NtxFile>> NtxFile::attach(std::unique_ptr<File> file, Clock& clock,
                                                 bool shared, bool writable) {
  std::unique_ptr<NtxFile> f(new NtxFile(std::move(file), clock, shared, writable));
  if (shared) {
    Status st = f->impl_->lock_for(false);
    if (!st) return st;
  }
  Status st = f->impl_->refresh(true);
  if (shared) f->impl_->unlock();
  if (!st) return st;
  if (!shared && f->header_.pending != 0)
    return Status(Err::Corrupt,
                  "index file corrupted: " + f->path() + ": a change was not finished");
  return f;
}

Result<std::unique_ptr<NtxFile>> NtxFile::open(FileSystem& fs, Clock& clock,
                                               const std::string& path, bool shared,
                                               bool writable) {
  auto file = fs.open(path, writable ? OpenMode::ReadWrite : OpenMode::Read);
  if (!file) return context(file.status(), "open error " + path);
  return attach(std::move(*file), clock, shared, writable);
}

namespace {

// The leftmost (or rightmost) entry of the tree under `root`: the walk down
// the first (last) child of each page to a leaf.
Result<std::optional<NtxEntry>> outer_entry(NtxFile::Impl& impl, uint32_t root,
                                            const std::string& path, bool leftmost) {
  uint32_t off = root;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    auto n = impl.page(off);
    if (!n) return n.status();
    const NtxRawPage& page = **n;
    if (page.leaf) {
      if (page.size() == 0) return std::optional<NtxEntry>();
      const size_t i = leftmost ? 0 : page.size() - 1;
      return std::optional<NtxEntry>(NtxEntry{std::string(page.key(i)), page.recno(i)});
    }
    off = page.child(leftmost ? 0 : page.size());
  }
  return Status(Err::Corrupt, "index file corrupted: " + path + ": tree too deep");
}

}  // namespace

Result<std::optional<NtxEntry>> NtxFile::first() {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  return outer_entry(*impl_, header_.root, path(), true);
}

Result<std::optional<NtxEntry>> NtxFile::last() {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  return outer_entry(*impl_, header_.root, path(), false);
}

namespace {

// Descends from the root looking for the first item for which
// `at_or_after(page, i)` holds (the predicate must be monotone over the
// index order), comparing the keys where they lie in each page.
template <class Pred>
Result<std::optional<NtxEntry>> lower_bound(NtxFile::Impl& impl, uint32_t root,
                                            const std::string& path, Pred at_or_after) {
  std::optional<NtxEntry> best;
  uint32_t off = root;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    auto n = impl.page(off);
    if (!n) return n.status();
    const NtxRawPage& page = **n;
    size_t lo = 0, hi = page.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (at_or_after(page, mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo < page.size()) best = NtxEntry{std::string(page.key(lo)), page.recno(lo)};
    if (page.leaf) return best;
    off = page.child(lo);
  }
  return Status(Err::Corrupt, "index file corrupted: " + path + ": tree too deep");
}

}  // namespace

Result<std::optional<NtxEntry>> NtxFile::seek(std::string_view prefix) {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  std::string_view p = prefix.substr(0, std::min<size_t>(prefix.size(), header_.key_len));
  const auto* want = reinterpret_cast<const unsigned char*>(p.data());
  const size_t n = p.size();
  // Keys are a few bytes and mostly differ early: compared here byte by
  // byte (as unsigned), not through a call for each probe.
  return lower_bound(*impl_, header_.root, path(), [&](const NtxRawPage& page, size_t i) {
    const auto* k = reinterpret_cast<const unsigned char*>(page.slot(i) + 8);
    for (size_t j = 0; j < n; ++j)
      if (k[j] != want[j]) return k[j] > want[j];
    return true;
  });
}

Result<std::optional<NtxEntry>> NtxFile::next(const NtxEntry& at) {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  return lower_bound(*impl_, header_.root, path(), [&](const NtxRawPage& page, size_t i) {
    return compare_entry(page.key(i), page.recno(i), at.key, at.recno) > 0;
  });
}

Result<std::optional<NtxEntry>> NtxFile::prev(const NtxEntry& at) {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  // The last entry below `at`: at each page the key just before the first
  // one not below it, refined by the child left of that position.
  std::optional<NtxEntry> best;
  uint32_t off = header_.root;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    auto n = impl_->page(off);
    if (!n) return n.status();
    const NtxRawPage& page = **n;
    size_t lo = 0, hi = page.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (compare_entry(page.key(mid), page.recno(mid), at.key, at.recno) >= 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo > 0) best = NtxEntry{std::string(page.key(lo - 1)), page.recno(lo - 1)};
    if (page.leaf) return best;
    off = page.child(lo);
  }
  return Status(Err::Corrupt, "index file corrupted: " + path() + ": tree too deep");
}

Result<std::vector<NtxEntry>> NtxFile::all() {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  std::vector<NtxEntry> out;
  // Iterative in-order walk with an explicit stack of (page, next child).
  std::vector<std::pair<NtxNode, size_t>> stack;
  std::unordered_set<uint32_t> visited{header_.root};
  auto root = impl_->node(header_.root);
  if (!root) return root.status();
  stack.emplace_back(std::move(*root), 0);
  // Leaves the page on top; its parent's entry between it and the next child
  // comes next in order.
  auto finish_page = [&] {
    stack.pop_back();
    if (!stack.empty()) {
      auto& [pn, pi] = stack.back();
      if (pi < pn.items.size()) out.push_back({pn.items[pi].key, pn.items[pi].recno});
      ++pi;
    }
  };
  while (!stack.empty()) {
    if (stack.size() > kMaxTreeDepth)
      return Status(Err::Corrupt, "index file corrupted: " + path() + ": tree too deep");
    auto& [node, i] = stack.back();
    if (node.leaf()) {
      for (const NtxItem& it : node.items) out.push_back({it.key, it.recno});
      finish_page();
      continue;
    }
    if (i > node.items.size()) {
      finish_page();
      continue;
    }
    uint32_t child_off = node.child(i);
    if (!visited.insert(child_off).second)
      return Status(Err::Corrupt, "index file corrupted: " + path() + ": page " +
                                      std::to_string(child_off) + " reached twice");
    auto child = impl_->node(child_off);
    if (!child) return child.status();
    stack.emplace_back(std::move(*child), 0);
  }
  return out;
}

namespace {

Status write_mark(NtxFile& f, NtxFile::Impl& impl, NtxHeader& h, bool shared, uint8_t mark,
                  bool sync) {
  NtxGuard g(impl, shared, true);
  if (!g.status()) return g.status();
  const char byte = static_cast<char>(mark);
  Status st = f.file().write_at(279, &byte, 1);
  if (st && sync) {
    st = f.file().sync();
    if (!st) {  // not known to be on the disk: put the old byte back
      const char old = static_cast<char>(h.pending);
      // When even that write fails, the new byte may be on the disk: the
      // mark counts as set, which at worst has the index built again.
      if (!f.file().write_at(279, &old, 1)) h.pending = mark;
    }
  }
  if (!st) return context(st, "write error " + f.path());
  h.pending = mark;
  return {};
}

}  // namespace

Status NtxFile::mark_pending() {
  if (!writable_) return Status(Err::Access, "index opened read-only: " + path());
  return write_mark(*this, *impl_, header_, shared_, 1, true);
}

void NtxFile::clear_pending_at_next_change() { impl_->clear_mark_at_commit = true; }

Status NtxFile::clear_pending() {
  if (!writable_) return Status(Err::Access, "index opened read-only: " + path());
  return write_mark(*this, *impl_, header_, shared_, 0, false);
}

Status NtxFile::sync() { return context(file_->sync(), "sync " + path()); }

}  // namespace kx::xbase
