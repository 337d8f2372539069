/*
 * Converts NTX headers and pages between their bytes and in-memory structs, rejecting inconsistent
 * input as Err::Corrupt. The header comes first, because its key length and items per page fix the
 * layout that the page functions take as arguments. A raw page must pass check_ntx_page before its
 * accessors or the decoding overload may follow the offsets stored in it; the string_view overload
 * chains these steps. No file is read or written here.
 */
#include "platform/xbase/ntx_page.h"

#include <cstring>
#include <memory>

#include "platform/xbase/file_util.h"

namespace kx::xbase {

// Each slot costs a 2-byte offset plus key_len + 8 bytes of item, and 2 of the 1024 bytes hold the
// count. One slot is set aside for the right-most child, which has no key. With key_len 10, 1022 /
// 20 gives 51 slots, so 50 keys. Very long keys give 0 or less, so callers need their own lower
// bound.
int ntx_max_items(int key_len) {
  if (key_len < 1) return 0;
  return 1022 / (key_len + 10) - 1;
}

std::string encode_ntx_header(const NtxHeader& h) {
  std::string page(kNtxPageSize, '\0');
  char* p = page.data();
  put_u16(p + 0, h.signature);
  put_u16(p + 2, h.version);
  put_u32(p + 4, h.root);
  put_u32(p + 8, h.free_page);
  put_u16(p + 12, h.item_size);
  put_u16(p + 14, h.key_len);
  put_u16(p + 16, h.key_dec);
  put_u16(p + 18, h.max_items);
  put_u16(p + 20, h.half);
  // Stopping at 255 bytes keeps byte 277 zero, which ends the expression before the flag at 278.
  // Longer text is cut without an error.
  std::memcpy(p + 22, h.expr.data(), std::min<size_t>(h.expr.size(), 255));
  p[278] = static_cast<char>(h.unique);
  p[279] = static_cast<char>(h.pending);
  return page;
}

Result<NtxHeader> decode_ntx_header(std::string_view page, uint64_t file_size) {
  auto bad = [](const std::string& why) {
    return Status(Err::Corrupt, "index file corrupted: " + why);
  };
  if (page.size() < 279) return bad("header shorter than 279 bytes");
  const char* p = page.data();
  NtxHeader h;
  h.signature = get_u16(p + 0);
  h.version = get_u16(p + 2);
  h.root = get_u32(p + 4);
  h.free_page = get_u32(p + 8);
  h.item_size = get_u16(p + 12);
  h.key_len = get_u16(p + 14);
  h.key_dec = get_u16(p + 16);
  h.max_items = get_u16(p + 18);
  h.half = get_u16(p + 20);
  // The limit of 256 keeps an expression that lacks a zero byte from running into the flag at 278.
  size_t n = 0;
  while (n < 256 && p[22 + n] != '\0') ++n;
  h.expr.assign(p + 22, n);
  h.unique = static_cast<uint8_t>(p[278]);
  h.pending = page.size() > 279 ? static_cast<uint8_t>(p[279]) : 0;
  if (h.signature != 6 && h.signature != 3) return bad("signature " + std::to_string(h.signature));
  if (h.key_len < 1 || h.key_len > kNtxMaxKey)
    return bad("key length " + std::to_string(h.key_len));
  if (h.item_size != h.key_len + 8) return bad("item size does not match the key length");
  if (h.max_items < 2 || h.max_items > ntx_max_items(h.key_len))
    return bad("items per page " + std::to_string(h.max_items));
  // Removal merges two siblings when neither can lend a key: at most half - 1 keys, the separator
  // and half more. Keeping half within max_items / 2 makes that sum fit on one page.
  if (h.half < 1 || h.half > h.max_items / 2) return bad("half page " + std::to_string(h.half));
  if (h.expr.empty()) return bad("no key expression");
  // Page 0 is the header, so it can be neither root nor free. The sum is taken in 64 bits because
  // an offset near the 32-bit limit would wrap and pass.
  auto page_ok = [&](uint32_t off) {
    return off >= kNtxPageSize && off % kNtxPageSize == 0 &&
           off + uint64_t{kNtxPageSize} <= file_size;
  };
  if (!page_ok(h.root)) return bad("root page offset " + std::to_string(h.root));
  if (h.free_page != 0 && !page_ok(h.free_page))
    return bad("free page offset " + std::to_string(h.free_page));
  return h;
}

std::string encode_ntx_page(const NtxNode& node, int key_len, int max_items) {
  std::string page(kNtxPageSize, '\0');
  char* p = page.data();
  const size_t item = static_cast<size_t>(key_len) + 8;
  // Items start after the count and max_items + 1 offsets. For key_len 10 and 50 items that is
  // 104; slot 50 then starts at 1004 and ends at 1022.
  const size_t base = 2 + 2 * (static_cast<size_t>(max_items) + 1);
  put_u16(p, static_cast<uint16_t>(node.items.size()));
  for (int i = 0; i <= max_items; ++i)
    put_u16(p + 2 + 2 * i, static_cast<uint16_t>(base + static_cast<size_t>(i) * item));
  for (size_t i = 0; i < node.items.size(); ++i) {
    char* slot = p + base + i * item;
    put_u32(slot, node.items[i].child);
    put_u32(slot + 4, node.items[i].recno);
    std::memcpy(slot + 8, node.items[i].key.data(),
                std::min(node.items[i].key.size(), static_cast<size_t>(key_len)));
  }
  // The right-most child sits in the slot after the last key; that slot's record number and key
  // stay zero.
  put_u32(p + base + node.items.size() * item, node.right);
  return page;
}

Status check_ntx_page(NtxRawPage& out, uint32_t offset, int key_len, int max_items) {
  auto bad = [&](const std::string& why) {
    return Status(Err::Corrupt,
                  "index file corrupted: page at " + std::to_string(offset) + ": " + why);
  };
  const char* p = out.bytes;
  const size_t item = static_cast<size_t>(key_len) + 8;
  const size_t base = 2 + 2 * (static_cast<size_t>(max_items) + 1);
  const uint16_t n = get_u16(p);
  // This bound also keeps the offset reads below inside the table that ends at base.
  if (n > max_items) return bad(std::to_string(n) + " keys, at most " + std::to_string(max_items));
  // Every item offset, the right-most child's included, lies within the page.
  for (int i = 0; i <= n; ++i) {
    const uint16_t off = get_u16(p + 2 + 2 * i);
    if (off < base || off + item > static_cast<size_t>(kNtxPageSize))
      return bad("item offset " + std::to_string(off));
  }
  out.offset = offset;
  out.count = n;
  out.key_len = static_cast<uint16_t>(key_len);
  out.leaf = out.child(n) == 0;
  // NtxNode::leaf() looks at the right-most child alone, so the other children have to agree with
  // it.
  for (size_t i = 0; i < n; ++i)
    if ((out.child(i) == 0) != out.leaf) return bad("leaf and interior child pointers mixed");
  // An empty leaf passes, but an interior page without keys would leave its single child no
  // sibling to borrow from or merge with.
  if (!out.leaf && n == 0) return bad("interior page without keys");
  return {};
}

// Keys are copied out of the page, so the node stays valid after the raw page is gone.
NtxNode decode_ntx_page(const NtxRawPage& page) {
  NtxNode node;
  node.offset = page.offset;
  node.items.resize(page.size());
  for (size_t i = 0; i < page.size(); ++i) {
    node.items[i].child = page.child(i);
    node.items[i].recno = page.recno(i);
    node.items[i].key.assign(page.key(i));
  }
  node.right = page.child(page.size());
  return node;
}

Result<NtxNode> decode_ntx_page(std::string_view page, uint32_t offset, int key_len,
                                int max_items) {
  if (page.size() < static_cast<size_t>(kNtxPageSize))
    return Status(Err::Corrupt,
                  "index file corrupted: page at " + std::to_string(offset) + ": short page");
  auto raw = std::make_unique<NtxRawPage>();
  std::memcpy(raw->bytes, page.data(), kNtxPageSize);
  Status st = check_ntx_page(*raw, offset, key_len, max_items);
  if (!st) return st;
  return decode_ntx_page(*raw);
}

}  // namespace kx::xbase
