// The invariants of an NTX file, checked page by page from the root.
#include <unordered_set>

#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx_impl.h"

namespace kx::xbase {

namespace {

// State of one verification run. The walk visits entries in key order and records every page it
// reaches in seen; free_list relies on that set to tell free pages from used ones, so it has to
// run after the walk.
struct Checker {
  NtxFile::Impl& impl;
  const NtxHeader& h;
  const std::string& path;
  IndexCheck out;
  std::unordered_set<uint32_t> seen;
  int leaf_depth = -1;
  bool have_prev = false;
  NtxEntry prev;
  std::vector<uint8_t> hits;  // per record number, when counting records
  uint64_t records = 0;
  bool counting = false;

  Status fail(const std::string& why) {
    return Status(Err::Corrupt, "index file corrupted: " + path + ": " + why);
  }

  Status visit_entry(const NtxItem& it) {
    // The previous entry carries over from page to page, so order is checked across the whole
    // tree. Equal keys are fine while record numbers rise: ("ab", 5) then ("ab", 7) passes, ("ab",
    // 5) twice fails.
    if (have_prev && compare_entry(prev.key, prev.recno, it.key, it.recno) >= 0)
      return fail("keys out of order at record " + std::to_string(it.recno));
    have_prev = true;
    prev.key = it.key;
    prev.recno = it.recno;
    ++out.keys;
    if (counting) {
      if (it.recno == 0 || it.recno > records)
        return fail("entry for record " + std::to_string(it.recno) + " of " +
                    std::to_string(records));
      if (hits[it.recno]++) return fail("record " + std::to_string(it.recno) + " indexed twice");
    }
    return {};
  }

  Status walk(uint32_t off, int depth, bool is_root) {
    if (depth > kMaxTreeDepth) return fail("tree too deep");
    // Marking the page before descending ends the walk on a cycle and also catches a page shared
    // by two parents.
    if (!seen.insert(off).second) return fail("page " + std::to_string(off) + " reached twice");
    ++out.pages;
    auto n = impl.peek_node(off);
    if (!n) return n.status();
    const NtxNode* node = &*n;
    // Pages under half full are legal (other writers leave them); the
    // updates here borrow or merge whenever such a page loses a key.
    (void)is_root;
    if (node->leaf()) {
      if (leaf_depth < 0) leaf_depth = depth;
      if (leaf_depth != depth)
        return fail("leaves at depths " + std::to_string(leaf_depth) + " and " +
                    std::to_string(depth));
      for (const NtxItem& it : node->items) {
        Status st = visit_entry(it);
        if (!st) return st;
      }
      return {};
    }
    // There is one more child than keys, so the last round only descends.
    for (size_t i = 0; i <= node->items.size(); ++i) {
      Status st = walk(node->child(i), depth + 1, false);
      if (!st) return st;
      if (i < node->items.size()) {
        st = visit_entry(node->items[i]);
        if (!st) return st;
      }
    }
    return {};
  }

  Status free_list() {
    uint64_t limit = impl.file_size / kNtxPageSize;
    uint32_t off = h.free_page;
    for (uint64_t steps = 0; off != 0; ++steps) {
      if (steps > limit) return fail("free list loops");
      if (off < kNtxPageSize || off % kNtxPageSize != 0 ||
          off + uint64_t{kNtxPageSize} > impl.file_size)
        return fail("free page offset " + std::to_string(off));
      // Pages of the list join the set too, so one listed twice also stops here.
      if (seen.count(off)) return fail("page " + std::to_string(off) + " both free and in use");
      seen.insert(off);
      char next[4];
      auto r = impl.owner.file().read_at(off, next, 4);
      if (!r) return r.status();
      if (*r != 4) return fail("free page cut short");
      off = get_u32(next);
    }
    return {};
  }
};

}  // namespace

IndexCheck NtxFile::verify(std::optional<uint64_t> records) {
  NtxGuard g(*impl_, shared_, false);
  if (!g.status()) return IndexCheck{g.status()};
  Checker c{*impl_, header_, path(), {}, {}, -1, false, {}, {}, 0, false};
  if (records) {
    c.records = *records;
    c.counting = true;
    // Record numbers start at 1, so slot 0 is never hit.
    c.hits.assign(*records + 1, 0);
  }
  Status st = c.walk(header_.root, 0, true);
  // The walk has already ruled out repeats and numbers outside 1 to records, so an equal total
  // means each record is indexed exactly once. Two keys for 3 records fail here.
  if (st && records && c.out.keys != *records)
    st = c.fail(std::to_string(c.out.keys) + " keys for " + std::to_string(*records) + " records");
  if (st) st = c.free_list();
  // A tree that is a single leaf has depth 1; if no leaf was reached, the result is 0.
  c.out.depth = c.leaf_depth + 1;
  c.out.status = st;
  return c.out;
}

}  // namespace kx::xbase
