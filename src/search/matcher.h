#pragma once
// The three ways the search screen positions the code table: the empty key
// (first code), the code search (soft seek of a code or prefix) and the
// description search (full-text candidates for key 1, verified against the
// candidate's line, keys 2 and 3 as plain substrings of that line or of a
// later line of the same code). No drawing here; the screen draws around it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/text.h"
#include "search/code_table.h"

namespace kx::search {

// Search modes as the search menu passes them.
constexpr int kDescriptionMode = 1;
constexpr int kCodeMode = 2;

// Taken once before every candidate and before every line a key 2 or key 3
// scan reads: consumes one waiting key, if any, and answers true when that
// key was Esc (the search is then abandoned at once).
using EscCheck = std::function<bool()>;

struct SearchKeys {
  std::string key1, key2, key3;  // upper case, trailing blanks removed
};

enum class MatchResult {
  Accepted,   // table on the accepted candidate; mrecno = its record number
  Exhausted,  // no more candidates; mrecno = 0, table past its last record
  Abandoned,  // Esc was taken; the table is wherever the search left it
};

// The candidate loop, continuing the enumeration where `cands` stands. A
// candidate whose line fails verification, or whose code fails the key 2 or
// key 3 scan, is dropped and the next one taken. A deleted record offered as
// a candidate is dropped too (hidden records are never listed).
//
// The key 2 / key 3 scan: from the candidate forward in code order while the
// line still belongs to the candidate's code and the table is not at its
// end, checking Esc before each line; it succeeds when the key occurs in the
// upper-cased DESC of a line. Where the index names the records that may
// hold the key (Candidates::holders), the first scan of the enumeration
// reads those records (an Esc check before each) and learns the codes that
// have a line holding it, kept with the enumeration until its next set-up
// where the candidates allow it (Candidates::enumeration), else for the
// call; a candidate of any other code fails the scan without reading its
// lines. Within one call each record is read from the table once,
// whichever candidates and scans pass over it.
MatchResult next_match(CodeTable& table, Candidates& cands, const SearchKeys& keys,
                       const EscCheck& esc, uint32_t& mrecno);

// What opening the screen found.
struct OpeningResult {
  int mode = kCodeMode;     // the mode in force (2 whenever key 1 is empty)
  uint32_t list_start = 0;  // MRECNO: record at which the list starts; 0 = nothing found
  bool no_match = false;    // the no-match message is pending
  bool abandoned = false;   // Esc during the search
};

// Positions the table for the opening of the screen by the first applicable
// rule: empty key 1 (mode forced to 2, first code in code order), code search
// (soft seek of the trimmed key), description search (a first CFTS set-up
// and the candidate loop; never a set-up on an empty table). Keys are
// trimmed in place, as the screen's callers pass them by reference.
OpeningResult open_search(CodeTable& table, Candidates& cands, int mode, std::string& mkey,
                          std::string& mkey2, std::string& mkey3, const EscCheck& esc);

// True when `s` is empty or only blanks.
bool all_blank(std::string_view s);
// Letters a to z turned to upper case; every other byte unchanged.
using text::upper;

}  // namespace kx::search
