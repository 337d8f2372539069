#pragma once
// The peers the benchmarks compare against: SQLite on the same rows, with an
// ordinary index on (code, r_no) for the code seek and one of two FTS5
// tables for descriptions:
//   trigram   tokenize='trigram', queried with LIKE '%key%' (the same
//             substring match as the program's);
//   words     tokenize='unicode61' with prefix indexes of 2, 3 and 4
//             characters, queried with a prefix query per key ("KEY"*, a
//             phrase "OPEN WOUND"* for a key of several words): word-start
//             matches, which the stronger word index answers from its terms.
// Keys 2 and 3 of a search are plain substrings (LIKE) of the key 1 line or
// of a later line of the same code in (code, r_no) order, as the search
// screen tests them.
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

enum class FullText { Trigram, Words };

// A description search: key 1, and keys 2 and 3 (empty when not given).
struct SearchKeys3 {
  std::string k1, k2, k3;
};

class SqlitePeer {
 public:
  // Opens (creating when missing) the database file.
  SqlitePeer(const std::string& path, FullText kind);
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
  void build_fulltext_index();  // FTS5 'rebuild'

  // First row id (record number) the search accepts, 0 if none.
  int64_t first_match(const SearchKeys3& keys);
  // Every row id the search accepts, ascending.
  std::vector<int64_t> all_matches(const SearchKeys3& keys);
  // Row id of the first code >= key in (code, r_no) order (the lowest row
  // id among equal keys), 0 if none.
  int64_t seek_code(const std::string& key);
  // Row id of the first row in (code, r_no) order, 0 for an empty table.
  int64_t first_in_code_order();

 private:
  void exec(const char* sql);
  sqlite3_stmt* prepared(sqlite3_stmt*& slot, const char* sql);
  // The statement of a search with `keys` keys, limited to one row or not,
  // with its keys bound.
  sqlite3_stmt* search(const SearchKeys3& keys, bool first);
  sqlite3* db_ = nullptr;
  FullText kind_;
  sqlite3_stmt* search_[3][2] = {};  // [number of keys - 1][first]
  sqlite3_stmt* seek_ = nullptr;
  sqlite3_stmt* top_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  int64_t next_recno_ = 0;
};

}  // namespace kx::bench
