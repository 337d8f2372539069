/*
 * Keeps the code table in SQLite with a full-text index on the descriptions, and answers searches
 * for up to three keys as well as code seeks. A load runs begin_rows(), add_row() for each row and
 * end_rows(), then builds the two indexes; load() does this in one call. Queries go through
 * prepared(), which keeps compiled statements in member slots for reuse. Record numbers start at
 * 1, so the single-row queries return 0 for no match.
 */
#include "common/sqlite_peer.h"

#include <sqlite3.h>

#include <stdexcept>

namespace kx::bench {
namespace {

std::string like_pattern(const std::string& key) { return "%" + key + "%"; }

// The prefix query of key 1 for the word index: its words as one quoted
// phrase whose last word is a prefix.
std::string word_query(const std::string& key) {
  // A quote inside the key is doubled, as FTS5 strings require; otherwise it would end the phrase
  // early.
  std::string q = "\"";
  for (char c : key) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"*";
}

// The lines of the same code from the candidate line on, in (code, r_no)
// order, one of which must contain the key bound as `param`.
std::string later_line_has(int param) {
  // The recno test lets the candidate line itself qualify, and orders lines that share one r_no.
  return " AND EXISTS(SELECT 1 FROM codes s WHERE s.code = c.code AND (s.r_no > c.r_no OR "
         "(s.r_no = c.r_no AND s.recno >= c.recno)) AND s.desc LIKE ?" +
         std::to_string(param) + ")";
}

}  // namespace

SqlitePeer::SqlitePeer(const std::string& path, FullText kind) : kind_(kind) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    // A failed open usually still leaves a handle, which has to be closed here because the
    // destructor does not run after a throwing constructor. The message belongs to the handle, so
    // it is copied first.
    std::string m = db_ ? sqlite3_errmsg(db_) : "sqlite open";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(m);
  }
}

SqlitePeer::~SqlitePeer() {
  // Statements go before the connection, since sqlite3_close refuses to close while one is left.
  // Finalizing an unused null slot does nothing.
  for (auto& by_keys : search_)
    for (sqlite3_stmt* s : by_keys) sqlite3_finalize(s);
  for (sqlite3_stmt* s : {seek_, top_, insert_}) sqlite3_finalize(s);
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
  // The SQL text counts only on a slot's first use; later calls reuse the compiled statement, so a
  // slot must be given the same text each time. The reset has to come before new values are bound.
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
  if (kind_ == FullText::Trigram)
    exec(
        "CREATE VIRTUAL TABLE fts USING fts5(desc, content='codes', content_rowid='recno', "
        "tokenize='trigram')");
  else
    exec(
        "CREATE VIRTUAL TABLE fts USING fts5(desc, content='codes', content_rowid='recno', "
        "tokenize='unicode61', prefix='2 3 4')");
  // One transaction for all rows; without it each insert would be committed by itself.
  exec("BEGIN");
  next_recno_ = 0;
}

void SqlitePeer::add_row(const std::string& code, const std::string& r_no,
                         const std::string& desc) {
  sqlite3_stmt* ins =
      prepared(insert_, "INSERT INTO codes(recno, code, r_no, desc) VALUES(?,?,?,?)");
  sqlite3_bind_int64(ins, 1, ++next_recno_);
  // SQLITE_STATIC makes no copy, so the strings must outlive the step below. The next use clears
  // these bindings before the statement runs again.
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

// The fts table takes its text from codes, and inserts into codes do not reach it. The rebuild
// fills it, so it must follow the last row.
void SqlitePeer::build_fulltext_index() { exec("INSERT INTO fts(fts) VALUES('rebuild')"); }

sqlite3_stmt* SqlitePeer::search(const SearchKeys3& keys, bool first) {
  // Key 3 counts only when key 2 is given. The SQL depends on this number, on first and on the
  // fixed kind_, so each combination has its own slot: two keys with all rows use search_[1][0].
  const int n = keys.k2.empty() ? 1 : keys.k3.empty() ? 2 : 3;
  sqlite3_stmt*& slot = search_[n - 1][first ? 1 : 0];
  std::string sql = "SELECT c.recno FROM fts JOIN codes c ON c.recno = fts.rowid WHERE ";
  sql += kind_ == FullText::Trigram ? "fts.desc LIKE ?1" : "fts MATCH ?1";
  for (int k = 2; k <= n; ++k) sql += later_line_has(k);
  sql += " ORDER BY c.recno";
  if (first) sql += " LIMIT 1";
  sqlite3_stmt* q = prepared(slot, sql.c_str());
  const std::string k1 = kind_ == FullText::Trigram ? like_pattern(keys.k1) : word_query(keys.k1);
  // SQLITE_TRANSIENT makes SQLite copy the text, as k1 and the temporary patterns below are gone
  // before the caller steps the statement.
  sqlite3_bind_text(q, 1, k1.c_str(), -1, SQLITE_TRANSIENT);
  if (n >= 2) sqlite3_bind_text(q, 2, like_pattern(keys.k2).c_str(), -1, SQLITE_TRANSIENT);
  if (n >= 3) sqlite3_bind_text(q, 3, like_pattern(keys.k3).c_str(), -1, SQLITE_TRANSIENT);
  return q;
}

int64_t SqlitePeer::first_match(const SearchKeys3& keys) {
  sqlite3_stmt* q = search(keys, true);
  return sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
}

std::vector<int64_t> SqlitePeer::all_matches(const SearchKeys3& keys) {
  sqlite3_stmt* q = search(keys, false);
  std::vector<int64_t> out;
  while (sqlite3_step(q) == SQLITE_ROW) out.push_back(sqlite3_column_int64(q, 0));
  return out;
}

int64_t SqlitePeer::seek_code(const std::string& key) {
  // A key between two codes lands on the next one, and a key past the last code gives 0. Ordering
  // by r_no and recno as well makes the row chosen within a code definite.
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
