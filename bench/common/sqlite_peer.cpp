#include "common/sqlite_peer.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kx::bench {
namespace {

std::string like_pattern(const std::string& key) { return "%" + key + "%"; }

}  // namespace

SqlitePeer::SqlitePeer(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::string m = db_ ? sqlite3_errmsg(db_) : "sqlite open";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(m);
  }
}

SqlitePeer::~SqlitePeer() {
  for (sqlite3_stmt* s : {first_, all_, seek_, top_, insert_}) sqlite3_finalize(s);
  sqlite3_close(db_);
}

void SqlitePeer::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(m);
  }
}

sqlite3_stmt* SqlitePeer::prepared(sqlite3_stmt*& slot, const char* sql) {
  if (!slot) {
    if (sqlite3_prepare_v2(db_, sql, -1, &slot, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  } else {
    sqlite3_reset(slot);
    sqlite3_clear_bindings(slot);
  }
  return slot;
}

void SqlitePeer::load(const std::vector<CodeRow>& rows) {
  insert_rows(rows);
  build_code_index();
  build_fulltext_index();
}

void SqlitePeer::insert_rows(const std::vector<CodeRow>& rows) {
  begin_rows();
  for (const auto& r : rows) add_row(r.code, r.r_no, r.desc);
  end_rows();
}

void SqlitePeer::begin_rows() {
  exec("CREATE TABLE codes(recno INTEGER PRIMARY KEY, code TEXT, r_no TEXT, desc TEXT)");
  exec(
      "CREATE VIRTUAL TABLE fts USING fts5(desc, content='codes', content_rowid='recno', "
      "tokenize='trigram')");
  exec("BEGIN");
  next_recno_ = 0;
}

void SqlitePeer::add_row(const std::string& code, const std::string& r_no,
                         const std::string& desc) {
  sqlite3_stmt* ins =
      prepared(insert_, "INSERT INTO codes(recno, code, r_no, desc) VALUES(?,?,?,?)");
  sqlite3_bind_int64(ins, 1, ++next_recno_);
  sqlite3_bind_text(ins, 2, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
  sqlite3_bind_text(ins, 3, r_no.data(), static_cast<int>(r_no.size()), SQLITE_STATIC);
  sqlite3_bind_text(ins, 4, desc.data(), static_cast<int>(desc.size()), SQLITE_STATIC);
  if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
}

void SqlitePeer::end_rows() {
  if (insert_) sqlite3_reset(insert_);
  exec("COMMIT");
}

void SqlitePeer::build_code_index() { exec("CREATE INDEX codes_code ON codes(code, r_no)"); }

void SqlitePeer::build_fulltext_index() { exec("INSERT INTO fts(fts) VALUES('rebuild')"); }

int64_t SqlitePeer::first_match(const std::string& key) {
  sqlite3_stmt* q =
      prepared(first_, "SELECT rowid FROM fts WHERE desc LIKE ? ORDER BY rowid LIMIT 1");
  const std::string pat = like_pattern(key);
  sqlite3_bind_text(q, 1, pat.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
}

std::vector<int64_t> SqlitePeer::all_matches(const std::string& key) {
  sqlite3_stmt* q = prepared(all_, "SELECT rowid FROM fts WHERE desc LIKE ? ORDER BY rowid");
  const std::string pat = like_pattern(key);
  sqlite3_bind_text(q, 1, pat.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<int64_t> out;
  while (sqlite3_step(q) == SQLITE_ROW) out.push_back(sqlite3_column_int64(q, 0));
  return out;
}

int64_t SqlitePeer::seek_code(const std::string& key) {
  sqlite3_stmt* q =
      prepared(seek_, "SELECT recno FROM codes WHERE code >= ? ORDER BY code, r_no, recno LIMIT 1");
  sqlite3_bind_text(q, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
}

int64_t SqlitePeer::first_in_code_order() {
  sqlite3_stmt* q = prepared(top_, "SELECT recno FROM codes ORDER BY code, r_no, recno LIMIT 1");
  return sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
}

}  // namespace kx::bench
