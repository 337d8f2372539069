/*
 * Collects code entries from the code table by description keys or by code prefix. Both searches
 * call ICD9_SL1, position an AreaCodeTable and let read_code gather the lines of each code found.
 * They work on the App's own table, which must already be open, and leave it at another record.
 */
#include "cli/lookup.h"

#include <set>

#include "app/app.h"
#include "data/code_table.h"
#include "search/code_table_area.h"
#include "search/matcher.h"

namespace kx::cli {

namespace {

// The lines of the code the table stands on, from its first line on; the
// table is left on the first record of the next code (or at its end).
CodeEntry read_code(search::CodeTable& table, const std::string& code) {
  CodeEntry entry{std::string(text::trim(code, text::Side::Right)), {}};
  // The match may be on a later line of the code, so the seek goes back to its first. The code is
  // passed with its stored blanks because it is compared with table.code() as it is.
  table.soft_seek(code);
  while (!table.eof() && table.code() == code) {
    entry.lines.emplace_back(text::trim(table.desc(), text::Side::Right));
    table.skip(1);
  }
  return entry;
}

}  // namespace

std::string CodeEntry::description() const {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? " " : "") + lines[i];
  return out;
}

std::string key_field(const std::string& cp437, size_t width) {
  return search::upper(cp437.substr(0, std::min(width, cp437.size())));
}

std::vector<CodeEntry> find_codes(App& app, const std::string& key1, const std::string& key2,
                                  const std::string& key3) {
  data::ICD9_SL1(app);
  search::AreaCodeTable table(app);
  search::IndexCandidates cands(app);
  const search::EscCheck never = [] { return false; };
  // open_search gets copies, and the keys of the walk are taken from them afterwards, so whatever
  // it changes in them carries over.
  std::string mkey = key1, mkey2 = key2, mkey3 = key3;
  std::vector<CodeEntry> found;
  std::set<std::string> seen;
  search::OpeningResult first =
      search::open_search(table, cands, search::kDescriptionMode, mkey, mkey2, mkey3, never);
  if (first.list_start == 0) return found;
  const search::SearchKeys keys{mkey, mkey2, mkey3};
  uint32_t mrecno = first.list_start;
  for (;;) {
    // mrecno holds the walk's place, since read_code moves the table away from the match.
    table.go_to(mrecno);
    const std::string code = table.code();
    if (seen.insert(code).second) found.push_back(read_code(table, code));
    if (search::next_match(table, cands, keys, never, mrecno) != search::MatchResult::Accepted)
      break;
  }
  return found;
}

std::vector<CodeEntry> codes_with_prefix(App& app, const std::string& prefix) {
  data::ICD9_SL1(app);
  search::AreaCodeTable table(app);
  const std::string want(text::trim(prefix, text::Side::Right));
  std::vector<CodeEntry> found;
  if (want.empty()) {
    table.go_top();
  } else {
    table.soft_seek(want);
  }
  while (!table.eof()) {
    const std::string code = table.code();
    // With 250 wanted, 250.01 passes and 251 ends the list; an empty prefix passes every code.
    // read_code has already moved to the next code, so the loop needs no skip.
    if (code.compare(0, want.size(), want) != 0) break;
    found.push_back(read_code(table, code));
  }
  return found;
}

}  // namespace kx::cli
