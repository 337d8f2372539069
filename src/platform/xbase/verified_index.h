#pragma once
// What an exclusive open's full check of an index found sound, so that the
// same engine reopening it unchanged a moment later (the close-and-reopen
// of a check before an open) need not walk the tree again.
#include <cstdint>
#include <map>
#include <string>

namespace kx::xbase {

// The file as it was when checked (size, header version, root, free list)
// and its table's record count. Any change to the file moves its version.
struct VerifiedIndex {
  uint64_t size = 0;
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t free_page = 0;
  uint64_t records = 0;
  bool operator==(const VerifiedIndex&) const = default;
};

// By index path.
using VerifiedIndexes = std::map<std::string, VerifiedIndex>;

}  // namespace kx::xbase
