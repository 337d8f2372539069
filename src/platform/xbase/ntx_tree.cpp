// Changes of an NTX B-tree: insert with page splits, remove with borrowing
// from and merging with sibling pages. Each change runs under the update
// lock of a shared index, ends by raising the version counter in the header,
// and on any failure drops the cache so that memory never disagrees with
// the file.
#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx_impl.h"

namespace kx::xbase {

struct NtxTree {
  NtxFile& f;
  NtxFile::Impl& impl;
  NtxHeader& h;

  size_t position(const NtxNode& n, const NtxEntry& e) const {
    size_t lo = 0, hi = n.items.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (compare_entry(n.items[mid].key, n.items[mid].recno, e.key, e.recno) >= 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }

  Result<NtxNode> load(uint32_t off) {
    auto n = impl.node(off);
    if (!n) return n.status();
    return NtxNode(**n);
  }

  // ---- insert ---------------------------------------------------------------
  struct Split {
    bool happened = false;
    NtxItem promoted;       // goes up to the parent
    uint32_t right_page = 0;
  };

  Result<Split> insert_into(uint32_t off, const NtxEntry& e, int depth) {
    if (depth > 64) return Status(Err::Corrupt, "index file corrupted: tree too deep");
    auto loaded = load(off);
    if (!loaded) return loaded.status();
    NtxNode n = std::move(*loaded);
    size_t i = position(n, e);
    if (i < n.items.size() && n.items[i].key == e.key && n.items[i].recno == e.recno)
      return Status(Err::Invalid, "index already holds record " + std::to_string(e.recno));
    if (n.leaf()) {
      n.items.insert(n.items.begin() + static_cast<long>(i), NtxItem{0, e.recno, e.key});
    } else {
      auto s = insert_into(n.child(i), e, depth + 1);
      if (!s) return s;
      if (!s->happened) return Split{};
      NtxItem up = s->promoted;
      up.child = n.child(i);
      n.items.insert(n.items.begin() + static_cast<long>(i), up);
      n.set_child(i + 1, s->right_page);
    }
    if (n.items.size() <= h.max_items) {
      Status st = impl.write_node(n);
      if (!st) return st;
      return Split{};
    }
    // Split: the middle key goes up, the upper half moves to a new page.
    size_t mid = n.items.size() / 2;
    auto page = impl.alloc_page();
    if (!page) return page.status();
    NtxNode right;
    right.offset = *page;
    right.items.assign(n.items.begin() + static_cast<long>(mid) + 1, n.items.end());
    right.right = n.right;
    Split s;
    s.happened = true;
    s.promoted = n.items[mid];
    s.right_page = right.offset;
    n.right = n.items[mid].child;
    n.items.resize(mid);
    Status st = impl.write_node(right);
    if (st) st = impl.write_node(n);
    if (!st) return st;
    return s;
  }

  Status insert(const NtxEntry& e) {
    auto s = insert_into(h.root, e, 0);
    if (!s) return s.status();
    if (s->happened) {
      auto page = impl.alloc_page();
      if (!page) return page.status();
      NtxNode root;
      root.offset = *page;
      NtxItem up = s->promoted;
      up.child = h.root;
      root.items.push_back(up);
      root.right = s->right_page;
      Status st = impl.write_node(root);
      if (!st) return st;
      h.root = root.offset;
    }
    return {};
  }

  // ---- remove ---------------------------------------------------------------
  // Fixes child i of `parent` after it fell below half (parent is written by
  // the caller).
  Status fix_child(NtxNode& parent, size_t i) {
    auto c = load(parent.child(i));
    if (!c) return c.status();
    NtxNode child = std::move(*c);
    if (i > 0) {
      auto l = load(parent.child(i - 1));
      if (!l) return l.status();
      NtxNode left = std::move(*l);
      if (left.items.size() > h.half) {  // borrow through the separator on the left
        NtxItem sep = parent.items[i - 1];
        NtxItem moved = left.items.back();
        left.items.pop_back();
        child.items.insert(child.items.begin(), NtxItem{left.right, sep.recno, sep.key});
        left.right = moved.child;
        parent.items[i - 1].key = moved.key;
        parent.items[i - 1].recno = moved.recno;
        Status st = impl.write_node(left);
        return st ? impl.write_node(child) : st;
      }
    }
    if (i < parent.items.size()) {
      auto r = load(parent.child(i + 1));
      if (!r) return r.status();
      NtxNode right = std::move(*r);
      if (right.items.size() > h.half) {  // borrow through the separator on the right
        NtxItem sep = parent.items[i];
        NtxItem moved = right.items.front();
        right.items.erase(right.items.begin());
        child.items.push_back(NtxItem{child.right, sep.recno, sep.key});
        child.right = moved.child;
        parent.items[i].key = moved.key;
        parent.items[i].recno = moved.recno;
        Status st = impl.write_node(right);
        return st ? impl.write_node(child) : st;
      }
      return merge(parent, i, child, right);
    }
    auto l = load(parent.child(i - 1));
    if (!l) return l.status();
    NtxNode left = std::move(*l);
    return merge(parent, i - 1, left, child);
  }

  // Merges the children left and right of separator k into the left one.
  Status merge(NtxNode& parent, size_t k, NtxNode& left, NtxNode& right) {
    NtxItem sep = parent.items[k];
    left.items.push_back(NtxItem{left.right, sep.recno, sep.key});
    left.items.insert(left.items.end(), right.items.begin(), right.items.end());
    left.right = right.right;
    parent.items.erase(parent.items.begin() + static_cast<long>(k));
    parent.set_child(k, left.offset);
    Status st = impl.write_node(left);
    if (!st) return st;
    return impl.free_page(right.offset);
  }

  // Removes the largest entry below page `off` into `out`; returns whether
  // the page fell below half.
  Result<bool> remove_max(uint32_t off, NtxItem& out, int depth) {
    if (depth > 64) return Status(Err::Corrupt, "index file corrupted: tree too deep");
    auto loaded = load(off);
    if (!loaded) return loaded.status();
    NtxNode n = std::move(*loaded);
    if (n.leaf()) {
      if (n.items.empty()) return Status(Err::Corrupt, "index file corrupted: empty page below the root");
      out = n.items.back();
      n.items.pop_back();
    } else {
      auto under = remove_max(n.right, out, depth + 1);
      if (!under) return under;
      if (*under) {
        Status st = fix_child(n, n.items.size());
        if (!st) return st;
      }
    }
    Status st = impl.write_node(n);
    if (!st) return st;
    return n.items.size() < h.half;
  }

  Result<bool> remove_from(uint32_t off, const NtxEntry& e, int depth) {
    if (depth > 64) return Status(Err::Corrupt, "index file corrupted: tree too deep");
    auto loaded = load(off);
    if (!loaded) return loaded.status();
    NtxNode n = std::move(*loaded);
    size_t i = position(n, e);
    bool here = i < n.items.size() && n.items[i].key == e.key && n.items[i].recno == e.recno;
    if (n.leaf()) {
      if (!here) return Status(Err::Invalid, "index holds no entry for record " + std::to_string(e.recno));
      n.items.erase(n.items.begin() + static_cast<long>(i));
    } else if (here) {
      NtxItem pred;
      auto under = remove_max(n.child(i), pred, depth + 1);
      if (!under) return under;
      n.items[i].key = pred.key;
      n.items[i].recno = pred.recno;
      if (*under) {
        Status st = fix_child(n, i);
        if (!st) return st;
      }
    } else {
      auto under = remove_from(n.child(i), e, depth + 1);
      if (!under) return under;
      if (*under) {
        Status st = fix_child(n, i);
        if (!st) return st;
      }
    }
    Status st = impl.write_node(n);
    if (!st) return st;
    return n.items.size() < h.half;
  }

  Status remove(const NtxEntry& e) {
    auto under = remove_from(h.root, e, 0);
    if (!under) return under.status();
    auto root = load(h.root);
    if (!root) return root.status();
    if (!root->leaf() && root->items.empty()) {  // the root lost its last key
      uint32_t old = h.root;
      h.root = root->right;
      return impl.free_page(old);
    }
    return {};
  }
};

namespace {

Status checked_key(const NtxHeader& h, const NtxEntry& e) {
  if (e.key.size() != h.key_len)
    return Status(Err::Invalid, "key of " + std::to_string(e.key.size()) + " bytes for an index of " +
                                    std::to_string(h.key_len));
  if (e.recno == 0) return Status(Err::Invalid, "record number 0");
  return {};
}

}  // namespace

Status NtxFile::insert(const NtxEntry& e) {
  if (!writable_) return Status(Err::Access, "index opened read-only: " + path());
  Status st = checked_key(header_, e);
  if (!st) return st;
  NtxGuard g(*impl_, shared_, true);
  if (!g.status()) return g.status();
  NtxHeader before = header_;
  NtxTree t{*this, *impl_, header_};
  st = t.insert(e);
  if (st) {
    header_.version = static_cast<uint16_t>(header_.version + 1);
    st = impl_->write_header();
  }
  if (!st) {
    impl_->drop_cache();
    header_ = before;
    impl_->refresh(true);
  }
  return st;
}

Status NtxFile::remove(const NtxEntry& e) {
  if (!writable_) return Status(Err::Access, "index opened read-only: " + path());
  Status st = checked_key(header_, e);
  if (!st) return st;
  NtxGuard g(*impl_, shared_, true);
  if (!g.status()) return g.status();
  NtxHeader before = header_;
  NtxTree t{*this, *impl_, header_};
  st = t.remove(e);
  if (st) {
    header_.version = static_cast<uint16_t>(header_.version + 1);
    st = impl_->write_header();
  }
  if (!st) {
    impl_->drop_cache();
    header_ = before;
    impl_->refresh(true);
  }
  return st;
}

}  // namespace kx::xbase
