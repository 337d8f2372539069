#pragma once
// The peer the benchmarks compare against: SQLite on the same rows, an FTS5
// trigram table queried with LIKE '%key%' for descriptions and an ordinary
// index on (code, r_no) for the code seek.
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace kx::bench {

struct CodeRow {
  std::string code;  // 6 characters
  std::string r_no;  // 1 character
  std::string desc;  // 67 characters
};

class SqlitePeer {
 public:
  explicit SqlitePeer(const std::string& path);
  ~SqlitePeer();
  SqlitePeer(const SqlitePeer&) = delete;
  SqlitePeer& operator=(const SqlitePeer&) = delete;

  // Creates the tables and loads every row in one transaction, then builds
  // the code index and the trigram index.
  void load(const std::vector<CodeRow>& rows);
  // First row id (record number) whose description contains key, 0 if none.
  int64_t first_match(const std::string& key);
  // Every row id whose description contains key, ascending.
  std::vector<int64_t> all_matches(const std::string& key);
  // Row id of the first code >= key in (code, r_no) order, 0 if none.
  int64_t seek_code(const std::string& key);

 private:
  void exec(const char* sql);
  sqlite3* db_ = nullptr;
};

}  // namespace kx::bench
