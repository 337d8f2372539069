#pragma once
// The peer the benchmarks compare against: SQLite on the same rows, an FTS5
// trigram table queried with LIKE '%key%' for descriptions and an ordinary
// index on (code, r_no) for the code seek.
//
// Settings are SQLite's defaults (rollback journal, synchronous FULL, 2 MB
// page cache); the loads run in one transaction. Queries use statements
// prepared once per peer and reset between calls.
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kx::bench {

struct CodeRow {
  std::string code;  // 6 characters
  std::string r_no;  // 1 character
  std::string desc;  // 67 characters
};

class SqlitePeer {
 public:
  // Opens (creating when missing) the database file.
  explicit SqlitePeer(const std::string& path);
  ~SqlitePeer();
  SqlitePeer(const SqlitePeer&) = delete;
  SqlitePeer& operator=(const SqlitePeer&) = delete;

  // Creates the tables and loads every row in one transaction, then builds
  // the code index and the trigram index.
  void load(const std::vector<CodeRow>& rows);
  // The three steps of load(), for timing them one by one.
  void insert_rows(const std::vector<CodeRow>& rows);  // tables created, rows in one transaction
  // insert_rows() a row at a time: begin_rows() creates the tables and
  // starts the transaction, add_row() inserts the next record number,
  // end_rows() commits.
  void begin_rows();
  void add_row(const std::string& code, const std::string& r_no, const std::string& desc);
  void end_rows();
  void build_code_index();      // CREATE INDEX on (code, r_no)
  void build_fulltext_index();  // FTS5 trigram 'rebuild'

  // First row id (record number) whose description contains key, 0 if none.
  int64_t first_match(const std::string& key);
  // Every row id whose description contains key, ascending.
  std::vector<int64_t> all_matches(const std::string& key);
  // Row id of the first code >= key in (code, r_no) order (the lowest row
  // id among equal keys), 0 if none.
  int64_t seek_code(const std::string& key);
  // Row id of the first row in (code, r_no) order, 0 for an empty table.
  int64_t first_in_code_order();

 private:
  void exec(const char* sql);
  sqlite3_stmt* prepared(sqlite3_stmt*& slot, const char* sql);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* first_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* seek_ = nullptr;
  sqlite3_stmt* top_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  int64_t next_recno_ = 0;
};

}  // namespace kx::bench
