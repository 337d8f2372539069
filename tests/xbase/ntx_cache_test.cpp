// The page cache of an open index: capped in bytes, leaves going oldest
// first while the inner pages stay, the first inner pages staying once they
// fill their share, its count of bytes always that of the pages it holds,
// and a full cache handing the oldest leaf's buffer to the next read.
#include <gtest/gtest.h>

#include <memory>

#include "platform/xbase/ntx_impl.h"

namespace kx::xbase::test {
namespace {

std::unique_ptr<NtxRawPage> page(uint32_t offset, bool leaf) {
  auto p = std::make_unique<NtxRawPage>();
  p->offset = offset;
  p->leaf = leaf;
  return p;
}

TEST(NtxPageCache, LeavesStayWithinTheCapAndInnerPagesStay) {
  NtxPageCache c;
  for (uint32_t i = 1; i <= 20; ++i) c.put(page(i * 1024, false));
  const size_t inner = c.bytes();
  for (uint32_t i = 100; i < 100 + 5000; ++i) {
    c.put(page(i * 1024, true));
    ASSERT_LE(c.bytes(), inner + NtxPageCache::kLeafLimit);
  }
  for (uint32_t i = 1; i <= 20; ++i) EXPECT_TRUE(c.find(i * 1024)) << "inner page " << i;
  EXPECT_TRUE(c.find((100 + 4999) * 1024));  // the newest leaf
  EXPECT_FALSE(c.find(100 * 1024));          // the oldest went first
  EXPECT_GT(c.bytes(), inner + NtxPageCache::kLeafLimit / 2);
}

TEST(NtxPageCache, BytesFollowReplacesAndErases) {
  NtxPageCache c;
  c.put(page(1024, true));
  c.put(page(1024, true));  // the page written again
  c.put(page(2048, false));
  EXPECT_EQ(c.bytes(), 2 * NtxPageCache::kFootprint);
  c.put(page(1024, false));  // a leaf that became an inner page
  c.erase(2048);
  EXPECT_EQ(c.bytes(), NtxPageCache::kFootprint);
  for (uint32_t i = 2; i < 3000; ++i) c.put(page(i * 1024, true));  // leaves come and go
  ASSERT_TRUE(c.find(1024));
  EXPECT_FALSE(c.find(1024)->leaf);
  c.clear();
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_EQ(c.size(), 0u);
}

TEST(NtxPageCache, AFullCacheLendsItsOldestLeafToTheNextRead) {
  NtxPageCache c;
  c.put(page(1024, false));
  uint32_t next = 2;
  while (c.bytes() + NtxPageCache::kFootprint <=
         NtxPageCache::kFootprint + NtxPageCache::kLeafLimit)
    c.put(page(next++ * 1024, true));
  const size_t full = c.size();
  const NtxRawPage* oldest = c.find(2 * 1024);
  ASSERT_TRUE(oldest);
  std::unique_ptr<NtxRawPage> spare = c.spare();
  EXPECT_EQ(spare.get(), oldest);  // the same buffer, out of the cache
  EXPECT_FALSE(c.find(2 * 1024));
  EXPECT_TRUE(c.find(1024));  // the inner page is never lent
  EXPECT_EQ(c.size(), full - 1);
  spare->offset = next * 1024;
  spare->leaf = true;
  c.put(std::move(spare));
  EXPECT_EQ(c.size(), full);
  EXPECT_TRUE(c.find(next * 1024));
}

TEST(NtxPageCache, InnerPagesOverTheCapPassWhileTheFirstStay) {
  NtxPageCache c;
  const uint32_t room = NtxPageCache::kInnerLimit / NtxPageCache::kFootprint;
  for (uint32_t i = 1; i <= room; ++i) c.put(page(i * 1024, false));
  const size_t full = c.bytes();
  const uint32_t over = (room + 1) * 1024;
  const NtxRawPage* held = c.put(page(over, false));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->offset, over);  // there for the read that asked for it
  EXPECT_FALSE(c.find(over));
  EXPECT_EQ(c.bytes(), full);
  for (uint32_t i = 1; i <= room; ++i) ASSERT_TRUE(c.find(i * 1024)) << "inner page " << i;
  EXPECT_EQ(c.spare().get(), held);  // its buffer serves the next read
  c.put(page(over, false), true);    // a page this handle wrote is kept
  EXPECT_TRUE(c.find(over));
  EXPECT_LE(c.bytes(), NtxPageCache::kInnerLimit);
}

}  // namespace
}  // namespace kx::xbase::test
