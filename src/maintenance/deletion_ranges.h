#pragma once
// The code ranges of the CODE DELETIONS menu as plain data. A range is one
// or two scans of the code index: each starts where a soft seek for its key
// lands (the first CODE+R_NO not less than the key) and goes on in code
// order while the record's code is within the scan's upper limit.
//
// Codes compare as the 6-character CODE field (blank-padded) in byte order;
// so "389" (blank-padded) sorts before "389.0" and is inside range 1, and the
// E codes sort between the numeric codes and the V codes.
//   '1'  "001" .. "389.99"     '2'  "390" .. "799.99"
//   '3'  "800" .. "999.99"
//   '4'  "V01" to the end; then "E800" while the first four characters are
//        not greater than "E999" (E000 to E799 stay)
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx::maint {

struct RangeScan {
  std::string seek_key;    // soft-seek value (MKEY)
  std::string upper;       // empty: no upper limit (to the end of the order)
  size_t compare_len = 6;  // characters of CODE compared with `upper`

  // True while the scan goes on at a record with this CODE value (as
  // stored, 6 characters; a shorter value is taken blank-padded).
  bool continues(std::string_view code) const;
};

// The scans of deletion key '1' .. '4'; empty for any other key.
std::vector<RangeScan> deletion_scans(char key);

}  // namespace kx::maint
