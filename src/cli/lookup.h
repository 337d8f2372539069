#pragma once
// The two look-ups of the command line over the code table open in work
// area 15 (cli/station.h opens it): the description search of the search
// screen, walked to its end as the N key walks it, and the code search's
// seek and browse. Both go through the search's own code (search/matcher.h
// over search/code_table_area.h), so the rules are the screen's: key 1
// through the full-text index, keys 2 and 3 as substrings within the code,
// the same upper-casing and the same 9-character key fields.
#include <string>
#include <vector>

namespace kx {
struct App;
}

namespace kx::cli {

inline constexpr size_t kKeyWidth = 9;   // MKEY, MKEY2, MKEY3 in description mode
inline constexpr size_t kCodeWidth = 6;  // MKEY in code mode

// One code with its description lines in line order (DESC as stored, in
// code page 437, trailing blanks removed).
struct CodeEntry {
  std::string code;  // trailing blanks removed
  std::vector<std::string> lines;
  // The lines joined by one blank.
  std::string description() const;
};

// A key as its entry field of the search menu would hold it: code page 437
// text cut to `width` characters, letters a to z upper-cased.
std::string key_field(const std::string& cp437, size_t width);

// Every code the description search accepts, once each, in the order the
// next-match walk reaches them (the first acceptance of a code places it).
// Keys are key fields (key_field); key 1 must not be blank.
std::vector<CodeEntry> find_codes(App& app, const std::string& key1, const std::string& key2,
                                  const std::string& key3);

// Every code that begins with `prefix` (a key field of width 6), in code
// order, as the code search's soft seek and the browse list them. An empty
// prefix lists every code.
std::vector<CodeEntry> codes_with_prefix(App& app, const std::string& prefix);

}  // namespace kx::cli
