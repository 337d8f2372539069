#pragma once
#include <filesystem>
// Shared fixture of the table engine tests: a temporary directory, an engine
// over the real file system, and helpers that build the tables the program
// uses (the code table CODE C6, R_NO C1, DESC C67).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"
#include "testkit/temp_dir.h"

namespace kx::xbase::test {

inline ::testing::AssertionResult is_ok(const Status& st) {
  if (st) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << st.message();
}
#define ASSERT_OK(expr) ASSERT_TRUE(::kx::xbase::test::is_ok(expr)) << #expr
#define EXPECT_OK(expr) EXPECT_TRUE(::kx::xbase::test::is_ok(expr)) << #expr

inline std::vector<FieldDef> code_fields() {
  return {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}};
}

class XbaseTest : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  Engine db{posix_file_system(), system_clock()};

  std::string path(const std::string& name) const { return dir.file(name); }

  // Files in the directory, apart from the stamps of checked indexes
  // (*.NTV, which any check may leave beside its index).
  long files_left() const {
    long n = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
      n += f.path().extension() != ".NTV";
    return n;
  }

  // Creates a code table with the given (CODE, R_NO) rows (DESC "desc of
  // CODE/R_NO") and opens it exclusively in area 1 without index.
  void make_codes(const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& rows) {
    ASSERT_OK(db.create_table(path(name), code_fields()));
    ASSERT_OK(db.select(1).status());
    ASSERT_OK(db.use(path(name)));
    for (const auto& [code, rno] : rows) {
      ASSERT_OK(db.append_blank());
      ASSERT_OK(db.replace("CODE", Value(code)));
      ASSERT_OK(db.replace("R_NO", Value(rno)));
      ASSERT_OK(db.replace("DESC", Value("desc of " + code + "/" + rno)));
    }
  }

  std::string code() {
    auto v = db.field("CODE");
    return v ? v->str() : "<" + v.status().message() + ">";
  }
  std::string trimmed_code() {
    std::string c = code();
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
  }
  // Record numbers visited by skipping forward from the top.
  std::vector<uint32_t> walk() {
    std::vector<uint32_t> out;
    EXPECT_OK(db.go_top());
    while (!db.eof()) {
      out.push_back(db.recno());
      EXPECT_OK(db.skip(1));
      if (out.size() > 100000) break;
    }
    return out;
  }
  std::vector<uint32_t> walk_back() {
    std::vector<uint32_t> out;
    EXPECT_OK(db.go_bottom());
    while (!db.eof() && !db.bof()) {
      out.push_back(db.recno());
      EXPECT_OK(db.skip(-1));
      if (out.size() > 100000) break;
    }
    return out;
  }
};

}  // namespace kx::xbase::test
