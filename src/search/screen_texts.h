#pragma once
// The fixed texts of the search screens (code page 437 bytes).
#include <string>

namespace kx::search {

inline const std::string kSearching = "** SEARCHING **";
inline const std::string kNoMatch = "**** NO MATCH FOUND FOR SEARCH ARGUMENT! ****";
inline const std::string kEndOfTable = "** END OF ICD-9 TABLE **";
inline const std::string kTransferHint = "< (T) = Transfer selected code to ORSAMI ICD-9 table. >";
// Row 6: the double line with T-junctions into the frame.
inline const std::string kSeparatorRow = "\xCC" + std::string(78, '\xCD') + "\xB9";
// Key legends over the bottom frame line: arrows are CP437 27, 24, 25, 26.
inline const std::string kLegendDescription =
    "< pgup  \x1B\x18  \x19\x1A  pgdn  (N)=next  <ESC>=Exit >";
inline const std::string kLegendCode = "< pgup  \x1B\x18  \x19\x1A  pgdn  <ESC>=Exit >";

}  // namespace kx::search
