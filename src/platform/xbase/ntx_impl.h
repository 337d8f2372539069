#pragma once
// Inner state of an open NtxFile: the page cache, the header as last read,
// and the read/update lock protocol of shared indexes. Shared by the files
// that implement navigation (ntx_file.cpp), changes (ntx_tree.cpp) and the
// checks (ntx_verify.cpp).
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/xbase/ntx.h"
#include "platform/xbase/ntx_page.h"

namespace kx::xbase {

// Levels a walk from the root may descend before the tree counts as
// corrupted (a loop of pages, or a tree no real index reaches).
constexpr int kMaxTreeDepth = 64;

// Pages as read from the file, by offset, capped in bytes: inner pages
// (few, and on the path of every seek) are kept up to kInnerLimit, the
// first to come staying (those nearest the root come first), and a later
// one is held only until the next read; leaf pages are kept up to
// kLeafLimit, the oldest leaf going first. A page found or put stays valid
// until the next spare, put, erase or clear.
class NtxPageCache {
 public:
  static constexpr size_t kLeafLimit = size_t{128} << 10;
  static constexpr size_t kInnerLimit = size_t{384} << 10;
  // Memory a kept page takes, as the cap counts it.
  static constexpr size_t kFootprint = sizeof(NtxRawPage) + 64;

  const NtxRawPage* find(uint32_t offset) const {
    auto it = pages_.find(offset);
    return it == pages_.end() ? nullptr : it->second.get();
  }
  // A buffer for the next page read: the page held until this read, or the
  // oldest leaf's when the leaves are at their cap (it leaves the cache),
  // else a new one.
  std::unique_ptr<NtxRawPage> spare();
  // `written`: the page as this handle wrote it, which a change may read
  // again before it passes a check (it is kept, the inner pages making room
  // when at their cap).
  const NtxRawPage* put(std::unique_ptr<NtxRawPage> page, bool written = false);
  void erase(uint32_t offset);
  void clear();
  size_t bytes() const { return (leaf_pages_ + inner_pages_) * kFootprint; }
  size_t size() const { return pages_.size(); }

 private:
  std::unique_ptr<NtxRawPage> take(uint32_t offset);
  std::unordered_map<uint32_t, std::unique_ptr<NtxRawPage>> pages_;
  std::deque<uint32_t> leaves_;          // in the order they came in; may name pages gone since
  std::unique_ptr<NtxRawPage> passing_;  // an inner page over the cap, until the next read
  size_t leaf_pages_ = 0;
  size_t inner_pages_ = 0;
};

struct NtxFile::Impl {
  NtxFile& owner;
  NtxPageCache cache;
  uint64_t file_size = 0;

  explicit Impl(NtxFile& f) : owner(f) {}

  // Re-reads the header; drops the cache when the version moved.
  Status refresh(bool force);
  // The checked page at `offset`, from the cache or read into it; valid
  // until the next page read or change.
  Result<const NtxRawPage*> page(uint32_t offset);
  // A decoded copy of it (for changes).
  Result<NtxNode> node(uint32_t offset);
  // The same without keeping a page it had to read (a walk over the whole
  // tree, which would only push the working pages out of the cache).
  Result<NtxNode> peek_node(uint32_t offset);
  Status write_node(const NtxNode& n);
  Result<uint32_t> alloc_page();
  Status free_page(uint32_t offset);
  // Writes the header fields (bytes 0-21); with clear_mark_at_commit also
  // the key text, the unique flag and the cleared update mark (0-279).
  Status write_header();
  bool clear_mark_at_commit = false;  // for the next change only
  void drop_cache() { cache.clear(); }

  // Locks of a shared index: held for one operation.
  Status lock_for(bool update);
  void unlock();
  bool locked = false;
};

// Holds the read or update lock of a shared index for one operation and
// brings the header and cache up to date under it.
class NtxGuard {
 public:
  NtxGuard(const NtxGuard&) = delete;
  NtxGuard& operator=(const NtxGuard&) = delete;
  NtxGuard(NtxFile::Impl& impl, bool shared, bool update) : impl_(impl), shared_(shared) {
    if (shared_) status_ = impl_.lock_for(update);
    if (status_) status_ = impl_.refresh(false);
  }
  ~NtxGuard() {
    if (shared_) impl_.unlock();
  }
  const Status& status() const { return status_; }

 private:
  NtxFile::Impl& impl_;
  bool shared_;
  Status status_;
};

}  // namespace kx::xbase
