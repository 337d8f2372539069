#include "search/matcher.h"

namespace kx::search {

std::string trim_right(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

ScanResult scan_code_lines(CodeTable& table, uint32_t candidate, const std::string& code,
                           const std::string& key, const EscCheck& esc) {
  table.go_to(candidate);
  while (!table.eof() && table.code() == code) {
    if (esc()) return ScanResult::Abandoned;
    if (upper(table.desc()).find(key) != std::string::npos) {
      table.go_to(candidate);
      return ScanResult::Found;
    }
    table.skip(1);
  }
  return ScanResult::NotFound;
}

MatchResult next_match(CodeTable& table, Candidates& cands, const SearchKeys& keys,
                       const EscCheck& esc, uint32_t& mrecno) {
  for (;;) {
    if (esc()) return MatchResult::Abandoned;
    mrecno = cands.next();
    if (mrecno == 0) {
      table.go_past_end();
      return MatchResult::Exhausted;
    }
    table.go_to(mrecno);
    if (table.deleted()) continue;
    if (!cands.verify(table.desc(), keys.key1)) continue;
    const std::string rkey = table.code();
    if (keys.key2.empty()) return MatchResult::Accepted;
    ScanResult r = scan_code_lines(table, mrecno, rkey, keys.key2, esc);
    if (r == ScanResult::Abandoned) return MatchResult::Abandoned;
    if (r == ScanResult::NotFound) continue;
    if (keys.key3.empty()) return MatchResult::Accepted;
    r = scan_code_lines(table, mrecno, rkey, keys.key3, esc);
    if (r == ScanResult::Abandoned) return MatchResult::Abandoned;
    if (r == ScanResult::NotFound) continue;
    return MatchResult::Accepted;
  }
}

OpeningResult open_search(CodeTable& table, Candidates& cands, int mode, std::string& mkey,
                          std::string& mkey2, std::string& mkey3, const EscCheck& esc) {
  OpeningResult out;
  out.mode = all_blank(mkey) ? kCodeMode : mode;

  if (all_blank(mkey)) {
    table.go_top();
    if (!table.eof()) out.mrecno = table.recno();
    return out;
  }

  if (out.mode != kDescriptionMode) {
    mkey = trim_right(mkey);
    table.soft_seek(mkey);
    if (table.eof()) {
      out.no_match = true;
    } else {
      out.mrecno = table.recno();
    }
    return out;
  }

  table.go_top();
  if (table.eof()) {
    out.no_match = true;
    return out;
  }
  mkey = trim_right(mkey);
  mkey2 = trim_right(mkey2);
  mkey3 = trim_right(mkey3);
  const SearchKeys keys{mkey, mkey2, mkey3};
  cands.set(keys.key1);
  switch (next_match(table, cands, keys, esc, out.mrecno)) {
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
