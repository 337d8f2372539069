#pragma once
// Distribution files (.ASC) for the benchmarks: the real ICD-9-CM files,
// and a synthetic set of any size written in the same quoted 67-column
// layout, so that both go through the program's own loader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maintenance/asc_rows.h"

namespace kx::bench {

// The bytes of a file (std::runtime_error when it cannot be read).
std::string read_file_bytes(const std::string& path);

// The .ASC files of a directory, by name.
std::vector<std::string> asc_files(const std::string& dir);

// The records the loader makes of every .ASC file of `dir`, in load order
// (file by file, by name), with the load's own row rules (maintenance/
// asc_rows.h). Record n of the list is record n + 1 of a freshly loaded
// ICD9.DBF.
std::vector<maint::CodeRecord> read_records(const std::string& dir);

// The synthetic set. Generated deterministically from the real records
// with a fixed seed (splitmix64, no library distribution, so every machine
// writes the same bytes):
//   - lines per code drawn from the real codes' line counts;
//   - words per line drawn from the real lines' word counts (code lines
//     and continuation lines separately);
//   - every word drawn from the multiset of the real description words
//     (blank-separated, as written), so each word, and thus each search
//     key, keeps its real frequency per line;
//   - codes: six characters "xxx.xx" over 0-9 and A-Z, strictly ascending
//     through the files (as the real files are in code order).
// Each row fits the 67 columns with its quotes. Exactly `lines`
// description lines (records) are written, over `files` files
// SYN1.ASC ... SYNn.ASC, each ended by CR LF rows and a 0x1A row.
struct SyntheticShape {
  size_t lines = 1'000'000;
  int files = 4;
  uint64_t seed = 0x4B5658'31'2026ULL;
};
// Returns the number of records the files define.
size_t write_synthetic(const std::vector<maint::CodeRecord>& real, const std::string& dir,
                       const SyntheticShape& shape);

// Number of records whose DESC contains `key` (ASCII letters compared
// without case), the way both sides of the comparison match a key.
size_t count_matches(const std::vector<maint::CodeRecord>& records, const std::string& key);
// Number of records the search screen accepts for keys 1 to 3 (key 2 or 3
// empty when not given): DESC contains key 1, and keys 2 and 3 each occur
// in that line or in a later line of the same code in (code, r_no) order.
size_t count_matches(const std::vector<maint::CodeRecord>& records, const std::string& key1,
                     const std::string& key2, const std::string& key3);

// A rare search key: among the words of 6 to 9 letters of `records`
// (upper-cased) that occur as words at least `min_matches` times, the 30
// least frequent are counted as substrings of the lines; the one with the
// fewest matching lines wins (alphabetical on a tie).
std::string pick_rare_key(const std::vector<maint::CodeRecord>& records, size_t min_matches);

// Code seek keys: `n` keys drawn with a fixed seed from the records'
// codes: a third whole codes, a third their first 3 characters, a third
// a whole code with its last character raised by one (usually between two
// codes, so the soft seek lands on the next one).
std::vector<std::string> seek_keys(const std::vector<maint::CodeRecord>& records, size_t n,
                                   uint64_t seed);

// Keys one per line (written and read back as they are).
void write_keys(const std::string& path, const std::vector<std::string>& keys);
std::vector<std::string> read_keys(const std::string& path);

// splitmix64 step.
uint64_t next_random(uint64_t& state);

}  // namespace kx::bench
