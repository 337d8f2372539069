// Bulk loading of a sorted key list into a complete NTX file.
//
// The tree is built bottom-up. A level of n items with n + 1 children (all
// 0 for the leaves) is cut into L = ceil((n + 1) / (m + 1)) pages and L - 1
// separators that form the next level up; the pages share the remaining
// n - L + 1 keys evenly, which puts between half and m keys on every page
// (for L >= 2). The level with a single page is the root.
#include <algorithm>

#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx_page.h"

namespace kx::xbase {

namespace {

class PageWriter {
 public:
  explicit PageWriter(File& f) : f_(f) {}
  Status add(const std::string& page) {
    buf_ += page;
    if (buf_.size() >= kChunk) return flush();
    return {};
  }
  Status flush() {
    if (buf_.empty()) return {};
    Status st = f_.write_at(pos_, buf_.data(), buf_.size());
    pos_ += buf_.size();
    buf_.clear();
    return st;
  }
  uint32_t next_offset() const { return static_cast<uint32_t>(pos_ + buf_.size()); }

 private:
  static constexpr size_t kChunk = 256 * kNtxPageSize;
  File& f_;
  uint64_t pos_ = kNtxPageSize;  // page 0 is the header, written last
  std::string buf_;
};

}  // namespace

Status write_ntx(FileSystem& fs, const std::string& path, const std::string& expr, int key_len,
                 int key_dec, int max_items, const std::vector<NtxEntry>& sorted, OpenMode mode) {
  return write_ntx(
      fs, path, expr, key_len, key_dec, max_items, sorted.size(),
      [&](size_t i) {
        return NtxEntryRef{sorted[i].key, sorted[i].recno};
      },
      mode);
}

Status write_ntx(FileSystem& fs, const std::string& path, const std::string& expr, int key_len,
                 int key_dec, int max_items, size_t n_entries,
                 const std::function<NtxEntryRef(size_t)>& entry, OpenMode mode) {
  if (key_len < 1) return Status(Err::Invalid, "zero length index key");
  if (key_len > kNtxMaxKey)
    return Status(Err::Invalid, "index key longer than " + std::to_string(kNtxMaxKey));
  if (expr.empty() || expr.size() > 255)
    return Status(Err::Invalid, "index key expression must have 1 to 255 characters");
  int m = max_items > 0 ? std::min(max_items, ntx_max_items(key_len)) : ntx_max_items(key_len);
  if (m < 2) return Status(Err::Invalid, "index key too long for a page");
  if (n_entries > 0xFFFFFFF0ULL / 16)
    return Status(Err::NoSpace, "too many keys for one index file");

  auto file = fs.open(path, mode);
  if (!file) return context(file.status(), "open error " + path);
  File& f = **file;
  PageWriter out(f);

  // Items of the current level (indexes into `sorted`) and their children.
  std::vector<uint32_t> items(n_entries);
  for (size_t i = 0; i < items.size(); ++i) items[i] = static_cast<uint32_t>(i);
  std::vector<uint32_t> children(items.size() + 1, 0);
  uint32_t root = 0;
  for (;;) {
    const size_t n = items.size();
    const size_t pages = (n + 1 + static_cast<size_t>(m)) / (static_cast<size_t>(m) + 1);
    const size_t keys = n - (pages - 1);
    const size_t base = keys / pages, extra = keys % pages;
    std::vector<uint32_t> up_items, up_children;
    up_items.reserve(pages);
    up_children.reserve(pages);
    size_t pos = 0;
    for (size_t p = 0; p < pages; ++p) {
      size_t count = base + (p < extra ? 1 : 0);
      NtxNode node;
      node.offset = out.next_offset();
      node.items.reserve(count);
      for (size_t k = 0; k < count; ++k) {
        const NtxEntryRef e = entry(items[pos + k]);
        node.items.push_back(NtxItem{children[pos + k], e.recno, std::string(e.key)});
      }
      node.right = children[pos + count];
      Status st = out.add(encode_ntx_page(node, key_len, m));
      if (!st) return context(st, "write error " + path);
      up_children.push_back(node.offset);
      pos += count;
      if (p + 1 < pages) up_items.push_back(items[pos++]);  // separator
    }
    if (pages == 1) {
      root = up_children[0];
      break;
    }
    items = std::move(up_items);
    children = std::move(up_children);
  }
  Status st = out.flush();
  if (!st) return context(st, "write error " + path);

  NtxHeader h;
  h.signature = 6;
  h.version = 1;
  h.root = root;
  h.free_page = 0;
  h.item_size = static_cast<uint16_t>(key_len + 8);
  h.key_len = static_cast<uint16_t>(key_len);
  h.key_dec = static_cast<uint16_t>(key_dec);
  h.max_items = static_cast<uint16_t>(m);
  h.half = static_cast<uint16_t>(m / 2);
  h.expr = expr;
  std::string header = encode_ntx_header(h);
  st = f.write_at(0, header.data(), header.size());
  if (st) st = f.sync();
  return context(st, "write error " + path);
}

}  // namespace kx::xbase
