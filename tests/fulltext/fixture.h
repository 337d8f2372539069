#pragma once
// A temporary directory and an engine over the real file system, with a few
// helpers for building small indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/cfts.h"
#include "platform/fs/file_system.h"
#include "testkit/temp_dir.h"

namespace kx::cfts::test {

class CftsTest : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  FileSystem& fs = posix_file_system();
  Engine engine{fs};

  std::string path(const std::string& name = "T.IA") const { return dir.file(name); }

  // A new exclusive file (class 1, fold on, filter 1) holding `texts`,
  // closed; returns its path.
  std::string build(const std::vector<std::string>& texts, const std::string& name = "T.IA",
                    int size_class = 1) {
    int h = engine.create(path(name), 20, size_class, true, 1);
    EXPECT_GE(h, 0);
    for (const auto& t : texts) EXPECT_GT(engine.add(h, t), 0);
    EXPECT_EQ(engine.close(h), 1);
    return path(name);
  }

  // Every record number the current search on h yields, until 0 or error.
  std::vector<int32_t> drain(int h) {
    std::vector<int32_t> out;
    for (;;) {
      int32_t r = engine.next(h);
      if (r <= 0) {
        if (r < 0) out.push_back(r);
        return out;
      }
      out.push_back(r);
      if (out.size() > 10'000'000) return out;
    }
  }

  std::vector<int32_t> search(int h, const std::string& q) {
    EXPECT_EQ(engine.set(h, q), 1);
    return drain(h);
  }

  uint64_t file_size(const std::string& p) {
    auto f = fs.open(p, OpenMode::Read);
    if (!f) return 0;
    auto s = (*f)->size();
    return s ? *s : 0;
  }
};

}  // namespace kx::cfts::test
