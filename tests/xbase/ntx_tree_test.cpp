// The NTX B-tree on its own: bulk loads of every small size, and long
// random insert/remove runs with a tiny page checked against a std::set of
// (key, record) pairs (the multimap with duplicates ordered by record
// number) and by verify() after each batch.
#include <random>
#include <set>

#include "platform/xbase/ntx.h"
#include "platform/xbase/ntx_page.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

using Model = std::set<std::pair<std::string, uint32_t>>;

std::vector<NtxEntry> entries_of(const Model& m) {
  std::vector<NtxEntry> out;
  for (const auto& [k, r] : m) out.push_back({k, r});
  return out;
}

class NtxTreeTest : public XbaseTest {
 protected:
  std::unique_ptr<NtxFile> build(const Model& m, int key_len, int items) {
    std::string p = path("T.NTX");
    Status st = write_ntx(posix_file_system(), p, "KEY", key_len, 0, items, entries_of(m));
    EXPECT_TRUE(st.is_ok()) << st.message();
    auto f = NtxFile::open(posix_file_system(), system_clock(), p, false, true);
    EXPECT_TRUE(f) << f.status().message();
    return f ? std::move(*f) : nullptr;
  }
};

TEST_F(NtxTreeTest, BulkLoadOfEverySizeKeepsTheInvariants) {
  for (int items : {2, 3, 4, 5}) {
    Model m;
    for (uint32_t n = 0; n <= 160; ++n) {
      if (n > 0) {
        char k[8];
        std::snprintf(k, sizeof k, "%04u", (n * 37) % 101);
        m.insert({k, n});
      }
      if (n > 40 && n % 13 != 0 && n != 160) continue;  // every small size, some larger ones
      auto f = build(m, 4, items);
      ASSERT_TRUE(f);
      IndexCheck c = f->verify(m.size());
      ASSERT_TRUE(c.ok()) << "items " << items << " n " << n << ": " << c.status.message();
      EXPECT_EQ(c.keys, m.size());
      auto all = f->all();
      ASSERT_TRUE(all);
      EXPECT_EQ(*all, entries_of(m));
    }
  }
}

TEST_F(NtxTreeTest, RandomChangesMatchTheModel) {
  std::mt19937 rng(20260101);
  const int key_len = 6;
  for (int items : {2, 3, 4, 7}) {
    Model m;
    auto f = build(m, key_len, items);
    ASSERT_TRUE(f);
    uint32_t next_rec = 1;
    int deepest = 0;
    for (int round = 0; round < 40; ++round) {
      for (int op = 0; op < 60; ++op) {
        bool add = m.empty() || rng() % 100 < 60;
        if (add) {
          // Few distinct keys: many duplicates, ordered by record number.
          char k[16];
          std::snprintf(k, sizeof k, "K%05u", static_cast<unsigned>(rng() % 40));
          uint32_t r = next_rec++;
          ASSERT_OK(f->insert({k, r}));
          m.insert({k, r});
        } else {
          auto it = m.begin();
          std::advance(it, static_cast<long>(rng() % m.size()));
          ASSERT_OK(f->remove({it->first, it->second}));
          m.erase(it);
        }
      }
      IndexCheck c = f->verify(std::nullopt);
      ASSERT_TRUE(c.ok()) << "items " << items << " round " << round << ": " << c.status.message();
      EXPECT_EQ(c.keys, m.size());
      deepest = std::max(deepest, c.depth);
      auto all = f->all();
      ASSERT_TRUE(all);
      ASSERT_EQ(*all, entries_of(m));
      // Probes: seek of a prefix, next and prev of arbitrary positions.
      for (int p = 0; p < 20; ++p) {
        char k[16];
        std::snprintf(k, sizeof k, "K%05u", static_cast<unsigned>(rng() % 42));
        std::string prefix = std::string(k).substr(0, 1 + rng() % key_len);
        auto lb = m.lower_bound({prefix, 0});
        auto s = f->seek(prefix);
        ASSERT_TRUE(s);
        if (lb == m.end()) {
          EXPECT_FALSE(s->has_value());
        } else {
          ASSERT_TRUE(s->has_value());
          EXPECT_EQ(**s, (NtxEntry{lb->first, lb->second}));
        }
        uint32_t r = static_cast<uint32_t>(rng() % (next_rec + 1));
        auto up = m.upper_bound({k, r});
        auto nx = f->next({k, r});
        ASSERT_TRUE(nx);
        EXPECT_EQ(nx->has_value(), up != m.end());
        if (up != m.end() && nx->has_value()) {
          EXPECT_EQ(**nx, (NtxEntry{up->first, up->second}));
        }
        auto low = m.lower_bound({k, r});
        auto pv = f->prev({k, r});
        ASSERT_TRUE(pv);
        EXPECT_EQ(pv->has_value(), low != m.begin());
        if (low != m.begin() && pv->has_value()) {
          --low;
          EXPECT_EQ(**pv, (NtxEntry{low->first, low->second}));
        }
      }
    }
    EXPECT_GE(deepest, items <= 4 ? 4 : 3) << "the run should force many splits";
    // Empty it completely: the root becomes an empty leaf again and pages
    // go to the free list, which later inserts reuse.
    while (!m.empty()) {
      ASSERT_OK(f->remove({m.begin()->first, m.begin()->second}));
      m.erase(m.begin());
    }
    IndexCheck c = f->verify(0);
    ASSERT_TRUE(c.ok()) << c.status.message();
    EXPECT_EQ(c.depth, 1);
    auto size_before = testkit::read_file(path("T.NTX")).size();
    for (uint32_t r = 1; r <= 50; ++r) ASSERT_OK(f->insert({"AAAAAA", r}));
    EXPECT_EQ(testkit::read_file(path("T.NTX")).size(), size_before);
    EXPECT_TRUE(f->verify(50).ok());
  }
}

TEST_F(NtxTreeTest, DuplicateInsertAndMissingRemoveAreRefused) {
  Model m{{"AB", 1}, {"AB", 2}};
  auto f = build(m, 2, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->insert({"AB", 2}).code(), Err::Invalid);
  EXPECT_EQ(f->remove({"AB", 3}).code(), Err::Invalid);
  EXPECT_EQ(f->insert({"ABC", 3}).code(), Err::Invalid);  // wrong key length
  EXPECT_TRUE(f->verify(2).ok());
}

TEST_F(NtxTreeTest, HeaderLayoutAsOtherReadersExpect) {
  Model m;
  auto f = build(m, 7, 0);
  ASSERT_TRUE(f);
  std::string bytes = testkit::read_file(path("T.NTX"));
  ASSERT_EQ(bytes.size(), 2048u);  // header and one empty root page
  auto u16 = [&](size_t o) {
    return static_cast<int>(static_cast<unsigned char>(bytes[o]) |
                            (static_cast<unsigned char>(bytes[o + 1]) << 8));
  };
  EXPECT_EQ(u16(0), 6);
  EXPECT_EQ(u16(4), 1024);  // root
  EXPECT_EQ(u16(12), 15);   // item size
  EXPECT_EQ(u16(14), 7);    // key length
  EXPECT_EQ(u16(18), 59);   // items per page for a 7-byte key
  EXPECT_EQ(u16(20), 29);
  EXPECT_EQ(bytes.substr(22, 4), std::string("KEY\0", 4));
  EXPECT_EQ(u16(1024), 0);  // the root holds no key
  EXPECT_EQ(ntx_max_items(8), 55);
  EXPECT_EQ(ntx_max_items(10), 50);
}

}  // namespace
}  // namespace kx::xbase::test
