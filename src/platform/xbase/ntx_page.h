#pragma once
// One NTX page in memory and its 1024-byte encoding (layout in ntx.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/status.h"
#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx.h"

namespace kx::xbase {

struct NtxItem {
  uint32_t child = 0;  // page left of this key (0 in a leaf)
  uint32_t recno = 0;
  std::string key;
};

struct NtxNode {
  uint32_t offset = 0;         // where the page lives in the file
  std::vector<NtxItem> items;  // the keys in order
  uint32_t right = 0;          // right-most child (0 in a leaf)
  bool leaf() const { return right == 0; }
  // Child i (0..items.size()): left of key i, or the right-most one.
  uint32_t child(size_t i) const { return i < items.size() ? items[i].child : right; }
  void set_child(size_t i, uint32_t c) {
    if (i < items.size())
      items[i].child = c;
    else
      right = c;
  }
};

// Three-way comparison of entries: key bytes as unsigned, then record number.
inline int compare_entry(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) {
  int c = ka.compare(kb);  // std::char_traits<char>::compare is memcmp: unsigned bytes
  if (c != 0) return c < 0 ? -1 : 1;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// A page as read from the file, checked once (check_ntx_page) so that its
// keys can be searched where they lie, without decoding the page.
struct NtxRawPage {
  uint32_t offset = 0;
  uint16_t count = 0;  // keys on the page
  uint16_t key_len = 0;
  bool leaf = true;
  char bytes[kNtxPageSize];

  size_t size() const { return count; }
  // Item i (0..count), checked to lie within the page.
  const char* slot(size_t i) const { return bytes + get_u16(bytes + 2 + 2 * i); }
  std::string_view key(size_t i) const { return {slot(i) + 8, key_len}; }
  uint32_t recno(size_t i) const { return get_u32(slot(i) + 4); }
  // Child i (0..count): left of key i, or the right-most one.
  uint32_t child(size_t i) const { return get_u32(slot(i)); }
};

// Checks a page as decode_ntx_page does and fills in `out` (bytes copied
// by the caller) on success; Err::Corrupt with the same reasons otherwise.
Status check_ntx_page(NtxRawPage& out, uint32_t offset, int key_len, int max_items);

// Page bytes; items beyond `max_items` are a caller error.
std::string encode_ntx_page(const NtxNode& node, int key_len, int max_items);
// Parses a page; Err::Corrupt when the count, the offsets or the child
// pointers (all zero or all set) make no sense.
Result<NtxNode> decode_ntx_page(std::string_view page, uint32_t offset, int key_len, int max_items);
// The same for a page already checked.
NtxNode decode_ntx_page(const NtxRawPage& page);

}  // namespace kx::xbase
