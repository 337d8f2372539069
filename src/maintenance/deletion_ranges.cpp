/*
 * Gives each deletion key its scans of the code index and tests where a scan must stop.
 */
#include "maintenance/deletion_ranges.h"

namespace kx::maint {

bool RangeScan::continues(std::string_view code) const {
  if (upper.empty()) return true;
  std::string c(code.substr(0, 6));
  c.resize(6, ' ');
  return c.substr(0, compare_len) <= upper;
}

std::vector<RangeScan> deletion_scans(char key) {
  switch (key) {
    case '1':
      return {{"001", "389.99", 6}};
    case '2':
      return {{"390", "799.99", 6}};
    case '3':
      return {{"800", "999.99", 6}};
    case '4':
      // Cut to four characters, "E999.1" still passes as "E999"; all six would sort after the
      // limit.
      return {{"V01", "", 6}, {"E800", "E999", 4}};
    default:
      return {};
  }
}

}  // namespace kx::maint
