#include "search/matcher.h"

#include <any>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kx::search {

bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

namespace {

enum class ScanResult { Found, NotFound, Abandoned };

// The lines one run of the candidate loop has read, by record number: each
// record is read from the table once, however many candidates and scans
// (key 2, then key 3) pass over it, and a line's successor in code order is
// looked up once. The loop runs within one call, so what it read a moment
// ago is what the table holds; the store is emptied when it grows large.
class LineStore {
 public:
  explicit LineStore(CodeTable& table) : table_(table) {}

  struct Line {
    std::string code, desc;
    bool deleted = false;
    bool next_known = false;
    uint32_t next = 0;  // the next line in code order; 0 past the end
  };

  // The record `rec` (the table moves there unless it was read before).
  Line& line(uint32_t rec) {
    auto it = lines_.find(rec);
    if (it != lines_.end()) return it->second;
    if (lines_.size() >= kMaxLines) lines_.clear();
    table_.go_to(rec);
    at_ = rec;
    return read_current(rec);
  }

  // True when `key` (upper case) occurs in the upper-cased DESC of the line
  // (made in one reused buffer, not kept with the line).
  bool holds(const Line& l, const std::string& key) {
    upper_.assign(l.desc);
    for (char& c : upper_) c = upper(c);
    return upper_.find(key) != std::string::npos;
  }

  // The line after `rec` in code order, 0 at the end of the table.
  uint32_t next(uint32_t rec) {
    Line& l = line(rec);
    if (l.next_known) return l.next;
    if (at_ != rec) {
      table_.go_to(rec);
      at_ = rec;
    }
    table_.skip(1);
    uint32_t n = 0;
    if (!table_.eof()) {
      n = table_.recno();
      at_ = n;
      if (lines_.find(n) == lines_.end()) read_current(n);
    } else {
      at_ = 0;
    }
    // (Reading n may have emptied the store.)
    Line& again = line(rec);
    again.next = n;
    again.next_known = true;
    return n;
  }

  // Frees the DESC of a stored line no scan of this call will test (its
  // code is ruled out); its code and mark stay for the scans that reach it
  // from the line before it. Reads nothing.
  void drop_desc(uint32_t rec) {
    auto it = lines_.find(rec);
    if (it != lines_.end()) std::string().swap(it->second.desc);
  }

  // Leaves the table on `rec`.
  void settle(uint32_t rec) {
    if (at_ != rec) table_.go_to(rec);
    at_ = rec;
  }

 private:
  static constexpr size_t kMaxLines = 8192;

  Line& read_current(uint32_t rec) {
    Line l;
    l.deleted = table_.deleted();
    l.code = table_.code();
    l.desc = table_.desc();
    return lines_.insert_or_assign(rec, std::move(l)).first->second;
  }

  CodeTable& table_;
  std::unordered_map<uint32_t, Line> lines_;
  std::string upper_;
  uint32_t at_ = 0;  // the record the table stands on (0: unknown)
};

// scan_code_lines over the store: the same lines, in the same order, with
// one Esc check before each.
ScanResult scan_stored(LineStore& store, uint32_t candidate, const std::string& code,
                       const std::string& key, const EscCheck& esc) {
  for (uint32_t rec = candidate; rec != 0;) {
    LineStore::Line& l = store.line(rec);
    if (l.code != code) break;
    if (esc()) return ScanResult::Abandoned;
    if (store.holds(l, key)) return ScanResult::Found;
    rec = store.next(rec);
  }
  return ScanResult::NotFound;
}

// The next candidate of the loop into `mrecno`; the end of the loop instead
// when Esc was pressed or the candidates are used up (the table then past
// its end).
std::optional<MatchResult> next_candidate(CodeTable& table, Candidates& cands, const EscCheck& esc,
                                          uint32_t& mrecno) {
  if (esc()) return MatchResult::Abandoned;
  mrecno = cands.next();
  if (mrecno != 0) return std::nullopt;
  table.go_past_end();
  return MatchResult::Exhausted;
}

// The codes that have a line holding a key 2 or key 3, when the index can
// name every record that may hold it: a candidate whose code is not among
// them fails that key's scan without reading its code's lines. The records
// are read once each (through the store), with an Esc check before each.
struct KeyCodes {
  bool tried = false;
  bool known = false;
  std::unordered_set<std::string> codes;

  ScanResult learn(LineStore& store, Candidates& cands, const std::string& key,
                   const EscCheck& esc) {
    std::vector<uint32_t> records;
    if (!cands.holders(key, records)) {
      tried = true;
      return ScanResult::NotFound;
    }
    codes.clear();
    for (uint32_t rec : records) {
      if (esc()) return ScanResult::Abandoned;  // tried again in the next call
      LineStore::Line& l = store.line(rec);
      // (Deleted lines too: the scan may show them when the table does.)
      if (store.holds(l, key)) codes.insert(l.code);
    }
    tried = known = true;
    return ScanResult::Found;
  }

  bool rules_out(const std::string& code) const { return known && codes.find(code) == codes.end(); }

  // The scan of `key` from the candidate, unless the codes rule it out.
  ScanResult scan(LineStore& store, Candidates& cands, uint32_t candidate, const std::string& code,
                  const std::string& key, const EscCheck& esc) {
    if (!tried && learn(store, cands, key, esc) == ScanResult::Abandoned)
      return ScanResult::Abandoned;
    if (rules_out(code)) return ScanResult::NotFound;
    return scan_stored(store, candidate, code, key, esc);
  }
};

// What the scans of keys 2 and 3 learnt, kept with the enumeration (when it
// lets them) for the calls after this one.
struct Learnt {
  std::string key2, key3;
  KeyCodes codes2, codes3;
};

Learnt& learnt_for(Candidates& cands, const SearchKeys& keys, Learnt& local) {
  const uint64_t e = cands.enumeration();
  if (e == 0) return local;
  Learnt* kept = std::any_cast<Learnt>(&cands.memo);
  if (cands.memo_of != e || !kept || kept->key2 != keys.key2 || kept->key3 != keys.key3) {
    cands.memo = Learnt{keys.key2, keys.key3, {}, {}};
    cands.memo_of = e;
    kept = std::any_cast<Learnt>(&cands.memo);
  }
  return *kept;
}

// The candidate loop of a search by key 1 alone: each candidate is read
// once and only its mark and DESC are looked at, so no line is kept.
MatchResult next_key1_match(CodeTable& table, Candidates& cands, const std::string& key1,
                            const EscCheck& esc, uint32_t& mrecno) {
  for (;;) {
    if (const std::optional<MatchResult> end = next_candidate(table, cands, esc, mrecno))
      return *end;
    table.go_to(mrecno);
    if (table.deleted()) continue;
    if (cands.verify(table.desc(), key1)) return MatchResult::Accepted;
  }
}

}  // namespace

MatchResult next_match(CodeTable& table, Candidates& cands, const SearchKeys& keys,
                       const EscCheck& esc, uint32_t& mrecno) {
  if (keys.key2.empty()) return next_key1_match(table, cands, keys.key1, esc, mrecno);
  LineStore store(table);
  Learnt local;
  Learnt& learnt = learnt_for(cands, keys, local);
  for (;;) {
    if (const std::optional<MatchResult> end = next_candidate(table, cands, esc, mrecno))
      return *end;
    LineStore::Line& cand = store.line(mrecno);
    if (cand.deleted) continue;
    if (!cands.verify(cand.desc, keys.key1)) continue;
    const std::string rkey = cand.code;
    if (!keys.key2.empty()) {
      ScanResult r = learnt.codes2.scan(store, cands, mrecno, rkey, keys.key2, esc);
      if (r == ScanResult::Abandoned) return MatchResult::Abandoned;
      if (r == ScanResult::NotFound) {
        // No key 2 scan of this call reads a line of a code ruled out, and
        // no key 3 scan runs for it.
        if (learnt.codes2.rules_out(rkey)) store.drop_desc(mrecno);
        continue;
      }
      if (!keys.key3.empty()) {
        r = learnt.codes3.scan(store, cands, mrecno, rkey, keys.key3, esc);
        if (r == ScanResult::Abandoned) return MatchResult::Abandoned;
        if (r == ScanResult::NotFound) continue;
      }
    }
    store.settle(mrecno);
    return MatchResult::Accepted;
  }
}

OpeningResult open_search(CodeTable& table, Candidates& cands, int mode, std::string& mkey,
                          std::string& mkey2, std::string& mkey3, const EscCheck& esc) {
  OpeningResult out;
  out.mode = all_blank(mkey) ? kCodeMode : mode;

  if (all_blank(mkey)) {
    table.go_top();
    if (!table.eof()) out.list_start = table.recno();
    return out;
  }

  if (out.mode != kDescriptionMode) {
    mkey = std::string(text::trim(mkey, text::Side::Right));
    table.soft_seek(mkey);
    if (table.eof()) {
      out.no_match = true;
    } else {
      out.list_start = table.recno();
    }
    return out;
  }

  table.go_top();
  if (table.eof()) {
    out.no_match = true;
    return out;
  }
  mkey = std::string(text::trim(mkey, text::Side::Right));
  mkey2 = std::string(text::trim(mkey2, text::Side::Right));
  mkey3 = std::string(text::trim(mkey3, text::Side::Right));
  const SearchKeys keys{mkey, mkey2, mkey3};
  cands.set(keys.key1);
  switch (next_match(table, cands, keys, esc, out.list_start)) {
    case MatchResult::Accepted:
      break;
    case MatchResult::Exhausted:
      out.no_match = true;
      break;
    case MatchResult::Abandoned:
      out.abandoned = true;
      break;
  }
  return out;
}

}  // namespace kx::search
