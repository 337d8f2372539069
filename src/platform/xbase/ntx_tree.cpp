// Changes of an NTX B-tree: insert with page splits, remove with borrowing
// from and merging with sibling pages.
//
// Every change is copy-on-write: a page of the committed tree is never
// written over; its new contents go to a page of its own, and the parents
// up to the root follow. The header write (root, free list, version) is the
// single point where the change takes effect; only afterwards do the
// replaced pages join the free list. A page of the committed free list is
// never written before the commit either: one is first taken off the list
// by a header write of its own (same root and version), which leaves it
// unreachable from the header on disk. So whatever write fails, the header
// on disk describes a whole tree and a whole free list; pages the failure
// stranded are only wasted space (handed back to the free list when the
// disk still takes writes).
#include <set>

#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx_impl.h"

namespace kx::xbase {

struct NtxTree {
  NtxFile::Impl& impl;
  NtxHeader& h;
  uint32_t committed_root = 0;  // the header on disk
  uint16_t committed_version = 0;
  std::set<uint32_t> fresh;       // pages this change may write
  std::vector<uint32_t> retired;  // committed pages it replaced
  std::vector<uint32_t> spare;    // fresh pages that left the tree again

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

  Result<NtxNode> load(uint32_t off) { return impl.node(off); }

  // A page for this change: one it wrote and dropped, else the head of the
  // free list once a header without it is on disk, else the end of the file.
  Result<uint32_t> allocate() {
    if (!spare.empty()) {
      uint32_t off = spare.back();
      spare.pop_back();
      fresh.insert(off);
      return off;
    }
    if (h.free_page != 0) {
      const uint32_t off = h.free_page;
      auto page = impl.alloc_page();  // reads the next pointer into h.free_page
      if (!page) return page.status();
      Status st = write_committed_header();
      if (!st) {
        h.free_page = off;
        return st;
      }
      fresh.insert(off);
      return off;
    }
    auto page = impl.alloc_page();
    if (!page) return page.status();
    fresh.insert(*page);
    return *page;
  }

  // The header as committed, with the free list as it is now.
  Status write_committed_header() {
    NtxHeader c = h;
    c.root = committed_root;
    c.version = committed_version;
    std::string page = encode_ntx_header(c);
    Status st = impl.owner.file().write_at(0, page.data(), 22);
    return context(st, "write error " + impl.owner.file().path());
  }

  // Writes a page and returns where it now lives: in place when this change
  // wrote it already, elsewhere when it belongs to the committed tree.
  Result<uint32_t> put(NtxNode& n) {
    if (n.offset == 0 || !fresh.count(n.offset)) {
      if (n.offset != 0) retired.push_back(n.offset);
      auto off = allocate();
      if (!off) return off.status();
      n.offset = *off;
    }
    Status st = impl.write_node(n);
    if (!st) return st;
    return n.offset;
  }

  // A page that left the tree.
  Status discard(uint32_t off) {
    if (fresh.count(off)) {  // never committed: used again by this change, or freed after it
      fresh.erase(off);
      spare.push_back(off);
      return {};
    }
    retired.push_back(off);
    return {};
  }

  // ---- insert ---------------------------------------------------------------
  struct Up {
    uint32_t off = 0;
    bool split = false;
    NtxItem promoted;
    uint32_t right = 0;
  };

  Result<Up> insert_into(uint32_t off, const NtxEntry& e, int depth) {
    if (depth > kMaxTreeDepth) return Status(Err::Corrupt, "index file corrupted: tree too deep");
    auto loaded = load(off);
    if (!loaded) return loaded.status();
    NtxNode n = std::move(*loaded);
    size_t i = position(n, e);
    if (i < n.items.size() && n.items[i].key == e.key && n.items[i].recno == e.recno)
      return Status(Err::Invalid, "index already holds record " + std::to_string(e.recno));
    if (n.leaf()) {
      n.items.insert(n.items.begin() + static_cast<long>(i), NtxItem{0, e.recno, e.key});
    } else {
      auto below = insert_into(n.child(i), e, depth + 1);
      if (!below) return below;
      n.set_child(i, below->off);
      if (below->split) {
        NtxItem up = below->promoted;
        up.child = below->off;
        n.items.insert(n.items.begin() + static_cast<long>(i), up);
        n.set_child(i + 1, below->right);
      }
    }
    Up out;
    if (n.items.size() > h.max_items) {  // the middle key goes up, the upper half to a new page
      size_t mid = n.items.size() / 2;
      NtxNode right;
      right.items.assign(n.items.begin() + static_cast<long>(mid) + 1, n.items.end());
      right.right = n.right;
      out.split = true;
      out.promoted = n.items[mid];
      n.right = n.items[mid].child;
      n.items.resize(mid);
      auto r = put(right);
      if (!r) return r.status();
      out.right = *r;
    }
    auto o = put(n);
    if (!o) return o.status();
    out.off = *o;
    return out;
  }

  Status insert(const NtxEntry& e) {
    auto up = insert_into(h.root, e, 0);
    if (!up) return up.status();
    if (!up->split) {
      h.root = up->off;
      return {};
    }
    NtxNode root;
    NtxItem item = up->promoted;
    item.child = up->off;
    root.items.push_back(item);
    root.right = up->right;
    auto r = put(root);
    if (!r) return r.status();
    h.root = *r;
    return {};
  }

  // ---- remove ---------------------------------------------------------------
  struct Down {
    uint32_t off = 0;
    bool under = false;
  };

  Status set_put(NtxNode& parent, size_t i, NtxNode& child) {
    auto o = put(child);
    if (!o) return o.status();
    parent.set_child(i, *o);
    return {};
  }

  // Fixes child i of `parent` after it fell below half (the caller writes
  // the parent).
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
        Status st = set_put(parent, i - 1, left);
        return st ? set_put(parent, i, child) : st;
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
        Status st = set_put(parent, i + 1, right);
        return st ? set_put(parent, i, child) : st;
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
    Status st = set_put(parent, k, left);
    if (!st) return st;
    return discard(right.offset);
  }

  // Removes the largest entry below page `off` into `out`.
  Result<Down> remove_max(uint32_t off, NtxItem& out, int depth) {
    if (depth > kMaxTreeDepth) return Status(Err::Corrupt, "index file corrupted: tree too deep");
    auto loaded = load(off);
    if (!loaded) return loaded.status();
    NtxNode n = std::move(*loaded);
    if (n.leaf()) {
      if (n.items.empty())
        return Status(Err::Corrupt, "index file corrupted: empty page below the root");
      out = n.items.back();
      n.items.pop_back();
    } else {
      size_t last = n.items.size();
      auto below = remove_max(n.right, out, depth + 1);
      if (!below) return below;
      n.set_child(last, below->off);
      if (below->under) {
        Status st = fix_child(n, last);
        if (!st) return st;
      }
    }
    auto o = put(n);
    if (!o) return o.status();
    return Down{*o, n.items.size() < h.half};
  }

  Result<Down> remove_from(uint32_t off, const NtxEntry& e, int depth) {
    if (depth > kMaxTreeDepth) return Status(Err::Corrupt, "index file corrupted: tree too deep");
    auto loaded = load(off);
    if (!loaded) return loaded.status();
    NtxNode n = std::move(*loaded);
    size_t i = position(n, e);
    bool here = i < n.items.size() && n.items[i].key == e.key && n.items[i].recno == e.recno;
    if (n.leaf()) {
      if (!here)
        return Status(Err::Invalid, "index holds no entry for record " + std::to_string(e.recno));
      n.items.erase(n.items.begin() + static_cast<long>(i));
    } else {
      NtxItem pred;
      auto below =
          here ? remove_max(n.child(i), pred, depth + 1) : remove_from(n.child(i), e, depth + 1);
      if (!below) return below;
      n.set_child(i, below->off);
      if (here) {  // the largest entry to its left takes the removed key's place
        n.items[i].key = pred.key;
        n.items[i].recno = pred.recno;
      }
      if (below->under) {
        Status st = fix_child(n, i);
        if (!st) return st;
      }
    }
    auto o = put(n);
    if (!o) return o.status();
    return Down{*o, n.items.size() < h.half};
  }

  Status remove(const NtxEntry& e) {
    auto down = remove_from(h.root, e, 0);
    if (!down) return down.status();
    h.root = down->off;
    auto root = load(h.root);
    if (!root) return root.status();
    if (!root->leaf() && root->items.empty()) {  // the root lost its last key
      uint32_t old = h.root;
      h.root = root->right;
      return discard(old);
    }
    return {};
  }

  // ---- commit -----------------------------------------------------------------
  // Makes the change take effect (one header write), then frees the pages
  // it replaced. Before the header is written a failure takes nothing away
  // from the committed tree.
  Status commit() {
    h.version = static_cast<uint16_t>(h.version + 1);
    Status st = impl.write_header();
    if (!st) return st;
    // The change is in. A failure from here on only leaves pages out of the
    // free list (wasted space, never a wrong tree).
    bool linked = true;
    retired.insert(retired.end(), spare.begin(), spare.end());
    for (uint32_t off : retired) {
      if (!impl.free_page(off)) {
        linked = false;
        break;
      }
    }
    if (!linked || !impl.write_header()) {
      impl.drop_cache();
      // The header as the file has it; when it cannot be read, the one in
      // memory, whose free list links only pages already written as free.
      (void)impl.refresh(true);
    }
    return {};
  }

  // After a failure before the commit: every page this change took (none
  // reachable from the header on disk) goes back to the free list, each
  // written as a free page first, then one header write links them. A
  // failing write only leaves them out.
  void give_back() {
    h.root = committed_root;
    h.version = committed_version;
    std::vector<uint32_t> pages(fresh.begin(), fresh.end());
    pages.insert(pages.end(), spare.begin(), spare.end());
    const uint32_t head = h.free_page;
    auto size = impl.owner.file().size();
    if (!size) return;
    bool any = false;
    for (uint32_t off : pages) {
      if (off + uint64_t{kNtxPageSize} > *size) continue;  // never reached the disk
      if (!impl.free_page(off)) break;
      any = true;
    }
    if (any && !write_committed_header()) h.free_page = head;
  }
};

namespace {

Status checked_key(const NtxHeader& h, const NtxEntry& e) {
  if (e.key.size() != h.key_len)
    return Status(Err::Invalid, "key of " + std::to_string(e.key.size()) +
                                    " bytes for an index of " + std::to_string(h.key_len));
  if (e.recno == 0) return Status(Err::Invalid, "record number 0");
  return {};
}

}  // namespace

template <class Change>
Status run_change(NtxFile& f, NtxFile::Impl& impl, NtxHeader& h, bool shared, Change change) {
  NtxGuard g(impl, shared, true);
  if (!g.status()) return g.status();
  NtxTree t{impl, h, h.root, h.version, {}, {}, {}};
  Status st = change(t);
  if (st) st = t.commit();
  impl.clear_mark_at_commit = false;
  if (!st) {
    t.give_back();
    impl.drop_cache();
    // The header as the file has it; when it cannot be read, the committed
    // one give_back restored, which the failed change never replaced.
    (void)impl.refresh(true);
  }
  (void)f;
  return st;
}

Status NtxFile::insert(const NtxEntry& e) {
  if (!writable_) return Status(Err::Access, "index opened read-only: " + path());
  Status st = checked_key(header_, e);
  if (!st) return st;
  return run_change(*this, *impl_, header_, shared_, [&](NtxTree& t) { return t.insert(e); });
}

Status NtxFile::remove(const NtxEntry& e) {
  if (!writable_) return Status(Err::Access, "index opened read-only: " + path());
  Status st = checked_key(header_, e);
  if (!st) return st;
  return run_change(*this, *impl_, header_, shared_, [&](NtxTree& t) { return t.remove(e); });
}

}  // namespace kx::xbase
