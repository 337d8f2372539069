// The decoded-page cache of an open index: capped in bytes, leaves going
// oldest first while the inner pages stay, and its count of bytes always
// that of the pages it holds.
#include <gtest/gtest.h>

#include <memory>

#include "platform/xbase/ntx_impl.h"

namespace kx::xbase::test {
namespace {

NodePtr page(uint32_t offset, bool leaf, size_t keys = 60) {
  auto n = std::make_shared<NtxNode>();
  n->offset = offset;
  for (size_t i = 0; i < keys; ++i)
    n->items.push_back(
        NtxItem{leaf ? 0u : 1024u, static_cast<uint32_t>(i + 1), "K" + std::to_string(i)});
  n->right = leaf ? 0 : 1024;
  return n;
}

TEST(NtxPageCache, LeavesStayWithinTheCapAndInnerPagesStay) {
  NtxPageCache c;
  for (uint32_t i = 1; i <= 20; ++i) c.put(i * 1024, page(i * 1024, false));
  const size_t inner = c.bytes();
  for (uint32_t i = 100; i < 100 + 5000; ++i) {
    c.put(i * 1024, page(i * 1024, true));
    ASSERT_LE(c.bytes(), inner + NtxPageCache::kLeafLimit);
  }
  for (uint32_t i = 1; i <= 20; ++i) EXPECT_TRUE(c.find(i * 1024)) << "inner page " << i;
  EXPECT_TRUE(c.find((100 + 4999) * 1024));  // the newest leaf
  EXPECT_FALSE(c.find(100 * 1024));          // the oldest went first
  EXPECT_GT(c.bytes(), inner + NtxPageCache::kLeafLimit / 2);
}

TEST(NtxPageCache, BytesFollowReplacesAndErases) {
  NtxPageCache c;
  c.put(1024, page(1024, true, 10));
  c.put(1024, page(1024, true, 50));  // the page written again, larger
  c.put(2048, page(2048, false, 5));
  EXPECT_EQ(c.bytes(), NtxPageCache::footprint(*page(1024, true, 50)) +
                           NtxPageCache::footprint(*page(2048, false, 5)));
  c.put(1024, page(1024, false, 3));  // a leaf that became an inner page
  c.erase(2048);
  EXPECT_EQ(c.bytes(), NtxPageCache::footprint(*page(1024, false, 3)));
  for (uint32_t i = 2; i < 3000; ++i) c.put(i * 1024, page(i * 1024, true));  // leaves come and go
  EXPECT_TRUE(c.find(1024));
  c.clear();
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_EQ(c.size(), 0u);
}

}  // namespace
}  // namespace kx::xbase::test
