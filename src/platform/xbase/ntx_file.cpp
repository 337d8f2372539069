// Open NTX files: header, page cache, lock protocol and navigation.
#include <unordered_set>

#include "platform/xbase/file_util.h"
#include "platform/xbase/lock_regions.h"
#include "platform/xbase/ntx_impl.h"

namespace kx::xbase {

namespace {
// Another station holds the update byte only while it changes a few pages;
// a byte still held after this moment is reported as refused (Err::Busy),
// and the caller waits in its box, reading keys, for it to free.
constexpr int64_t kLockPatienceMs = 60;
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

size_t NtxPageCache::footprint(const NtxNode& n) {
  size_t b = sizeof(NtxNode) + 64 + n.items.capacity() * sizeof(NtxItem);
  for (const NtxItem& it : n.items)
    if (it.key.capacity() > 15) b += it.key.capacity() + 1;  // beyond the string's own buffer
  return b;
}

void NtxPageCache::put(uint32_t offset, NodePtr node) {
  erase(offset);
  const size_t b = footprint(*node);
  if (node->leaf()) {
    while (!leaves_.empty() && leaf_bytes_ + b > kLeafLimit) {
      const uint32_t old = leaves_.front();
      leaves_.pop_front();
      auto it = pages_.find(old);
      if (it != pages_.end() && it->second->leaf()) erase(old);
    }
    leaf_bytes_ += b;
    leaves_.push_back(offset);
  } else {
    if (inner_bytes_ + b > kInnerLimit) clear();
    inner_bytes_ += b;
  }
  pages_.emplace(offset, std::move(node));
}

void NtxPageCache::erase(uint32_t offset) {
  auto it = pages_.find(offset);
  if (it == pages_.end()) return;
  (it->second->leaf() ? leaf_bytes_ : inner_bytes_) -= footprint(*it->second);
  pages_.erase(it);
  if (leaves_.size() > 4 * pages_.size() + 64) {  // drop the names of pages gone
    std::deque<uint32_t> live;
    for (uint32_t o : leaves_) {
      auto p = pages_.find(o);
      if (p != pages_.end() && p->second->leaf()) live.push_back(o);
    }
    leaves_ = std::move(live);
  }
}

void NtxPageCache::clear() {
  pages_.clear();
  leaves_.clear();
  leaf_bytes_ = inner_bytes_ = 0;
}

Result<NodePtr> NtxFile::Impl::node(uint32_t offset) {
  if (NodePtr hit = cache.find(offset)) return hit;
  auto ptr = peek_node(offset);
  if (!ptr) return ptr;
  cache.put(offset, *ptr);
  return ptr;
}

Result<NodePtr> NtxFile::Impl::peek_node(uint32_t offset) {
  if (NodePtr hit = cache.find(offset)) return hit;
  File& f = *owner.file_;
  if (offset < kNtxPageSize || offset % kNtxPageSize != 0 ||
      offset + uint64_t{kNtxPageSize} > file_size)
    return Status(Err::Corrupt,
                  "index file corrupted: " + f.path() + ": page offset " + std::to_string(offset));
  std::string page(kNtxPageSize, '\0');
  auto n = f.read_at(offset, page.data(), page.size());
  if (!n) return context(n.status(), "read index " + f.path());
  if (*n != page.size())
    return Status(Err::Corrupt, "index file corrupted: " + f.path() + ": page at " +
                                    std::to_string(offset) + " cut short");
  auto node = decode_ntx_page(page, offset, owner.header_.key_len, owner.header_.max_items);
  if (!node) return context(node.status(), f.path());
  return NodePtr(std::make_shared<const NtxNode>(std::move(*node)));
}

Status NtxFile::Impl::write_node(const NtxNode& n) {
  std::string page = encode_ntx_page(n, owner.header_.key_len, owner.header_.max_items);
  Status st = owner.file_->write_at(n.offset, page.data(), page.size());
  if (!st) {
    cache.erase(n.offset);
    return context(st, "write error " + owner.file_->path());
  }
  if (n.offset + uint64_t{kNtxPageSize} > file_size) file_size = n.offset + uint64_t{kNtxPageSize};
  cache.put(n.offset, std::make_shared<const NtxNode>(n));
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
    auto n = impl.node(off);
    if (!n) return n.status();
    const NtxNode& node = **n;
    if (node.leaf()) {
      if (node.items.empty()) return std::optional<NtxEntry>();
      const NtxItem& it = leftmost ? node.items.front() : node.items.back();
      return std::optional<NtxEntry>(NtxEntry{it.key, it.recno});
    }
    off = leftmost ? node.child(0) : node.right;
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

// Descends from the root looking for the first item for which `at_or_after`
// holds (the predicate must be monotone over the index order).
template <class Pred>
Result<std::optional<NtxEntry>> lower_bound(NtxFile::Impl& impl, uint32_t root,
                                            const std::string& path, Pred at_or_after) {
  std::optional<NtxEntry> best;
  uint32_t off = root;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    auto n = impl.node(off);
    if (!n) return n.status();
    const NtxNode& node = **n;
    size_t lo = 0, hi = node.items.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (at_or_after(node.items[mid]))
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo < node.items.size()) best = NtxEntry{node.items[lo].key, node.items[lo].recno};
    if (node.leaf()) return best;
    off = node.child(lo);
  }
  return Status(Err::Corrupt, "index file corrupted: " + path + ": tree too deep");
}

}  // namespace

Result<std::optional<NtxEntry>> NtxFile::seek(std::string_view prefix) {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  std::string_view p = prefix.substr(0, std::min<size_t>(prefix.size(), header_.key_len));
  return lower_bound(*impl_, header_.root, path(), [&](const NtxItem& it) {
    return std::string_view(it.key).substr(0, p.size()).compare(p) >= 0;
  });
}

Result<std::optional<NtxEntry>> NtxFile::next(const NtxEntry& at) {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  return lower_bound(*impl_, header_.root, path(), [&](const NtxItem& it) {
    return compare_entry(it.key, it.recno, at.key, at.recno) > 0;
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
    auto n = impl_->node(off);
    if (!n) return n.status();
    const NtxNode& node = **n;
    size_t lo = 0, hi = node.items.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (compare_entry(node.items[mid].key, node.items[mid].recno, at.key, at.recno) >= 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo > 0) best = NtxEntry{node.items[lo - 1].key, node.items[lo - 1].recno};
    if (node.leaf()) return best;
    off = node.child(lo);
  }
  return Status(Err::Corrupt, "index file corrupted: " + path() + ": tree too deep");
}

Result<std::vector<NtxEntry>> NtxFile::all() {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return g.status();
  std::vector<NtxEntry> out;
  // Iterative in-order walk with an explicit stack of (page, next child).
  std::vector<std::pair<NodePtr, size_t>> stack;
  std::unordered_set<uint32_t> visited{header_.root};
  auto root = impl_->node(header_.root);
  if (!root) return root.status();
  stack.emplace_back(*root, 0);
  // Leaves the page on top; its parent's entry between it and the next child
  // comes next in order.
  auto finish_page = [&] {
    stack.pop_back();
    if (!stack.empty()) {
      auto& [pn, pi] = stack.back();
      if (pi < pn->items.size()) out.push_back({pn->items[pi].key, pn->items[pi].recno});
      ++pi;
    }
  };
  while (!stack.empty()) {
    if (stack.size() > kMaxTreeDepth)
      return Status(Err::Corrupt, "index file corrupted: " + path() + ": tree too deep");
    auto& [node, i] = stack.back();
    if (node->leaf()) {
      for (const NtxItem& it : node->items) out.push_back({it.key, it.recno});
      finish_page();
      continue;
    }
    if (i > node->items.size()) {
      finish_page();
      continue;
    }
    uint32_t child_off = node->child(i);
    if (!visited.insert(child_off).second)
      return Status(Err::Corrupt, "index file corrupted: " + path() + ": page " +
                                      std::to_string(child_off) + " reached twice");
    auto child = impl_->node(child_off);
    if (!child) return child.status();
    stack.emplace_back(*child, 0);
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
