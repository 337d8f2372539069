#include "common/sqlite_peer.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kx::bench {
namespace {

struct Stmt {
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s); }
  sqlite3_stmt* s = nullptr;
};

std::string like_pattern(const std::string& key) { return "%" + key + "%"; }

}  // namespace

SqlitePeer::SqlitePeer(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
}

SqlitePeer::~SqlitePeer() { sqlite3_close(db_); }

void SqlitePeer::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(m);
  }
}

void SqlitePeer::load(const std::vector<CodeRow>& rows) {
  exec("CREATE TABLE codes(recno INTEGER PRIMARY KEY, code TEXT, r_no TEXT, desc TEXT)");
  exec("CREATE VIRTUAL TABLE fts USING fts5(desc, content='codes', content_rowid='recno', "
       "tokenize='trigram')");
  exec("BEGIN");
  {
    Stmt ins(db_, "INSERT INTO codes(recno, code, r_no, desc) VALUES(?,?,?,?)");
    int64_t n = 0;
    for (const auto& r : rows) {
      sqlite3_bind_int64(ins.s, 1, ++n);
      sqlite3_bind_text(ins.s, 2, r.code.data(), static_cast<int>(r.code.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins.s, 3, r.r_no.data(), static_cast<int>(r.r_no.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins.s, 4, r.desc.data(), static_cast<int>(r.desc.size()), SQLITE_STATIC);
      if (sqlite3_step(ins.s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(ins.s);
    }
  }
  exec("COMMIT");
  exec("CREATE INDEX codes_code ON codes(code, r_no)");
  exec("INSERT INTO fts(fts) VALUES('rebuild')");
}

int64_t SqlitePeer::first_match(const std::string& key) {
  Stmt q(db_, "SELECT rowid FROM fts WHERE desc LIKE ? ORDER BY rowid LIMIT 1");
  std::string pat = like_pattern(key);
  sqlite3_bind_text(q.s, 1, pat.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(q.s) == SQLITE_ROW ? sqlite3_column_int64(q.s, 0) : 0;
}

std::vector<int64_t> SqlitePeer::all_matches(const std::string& key) {
  Stmt q(db_, "SELECT rowid FROM fts WHERE desc LIKE ? ORDER BY rowid");
  std::string pat = like_pattern(key);
  sqlite3_bind_text(q.s, 1, pat.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<int64_t> out;
  while (sqlite3_step(q.s) == SQLITE_ROW) out.push_back(sqlite3_column_int64(q.s, 0));
  return out;
}

int64_t SqlitePeer::seek_code(const std::string& key) {
  Stmt q(db_, "SELECT recno FROM codes WHERE code >= ? ORDER BY code, r_no LIMIT 1");
  sqlite3_bind_text(q.s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(q.s) == SQLITE_ROW ? sqlite3_column_int64(q.s, 0) : 0;
}

}  // namespace kx::bench
