/*
 * Checks which codes each deletion key removes, by replaying its scans over a sorted list in
 * memory instead of an index. Each scan gives a key to start from and a test for going on, and
 * removed() gathers what all scans of a key pass over.
 */
#include "maintenance/deletion_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kx::maint {
namespace {

// Applies the scans to a sorted code list the way the deletion loop walks
// the index: from the first code not less than the seek key while the scan
// continues.
std::vector<std::string> removed(char key, std::vector<std::string> codes) {
  // Padded before sorting, so that order and limits are those of the six-character field.
  for (auto& c : codes) c.resize(6, ' ');
  std::sort(codes.begin(), codes.end());
  std::vector<std::string> out;
  // A code covered by two scans would be listed twice, so an overlap fails the comparison.
  for (const auto& scan : deletion_scans(key)) {
    auto it = std::lower_bound(codes.begin(), codes.end(), scan.seek_key);
    for (; it != codes.end() && scan.continues(*it); ++it) {
      std::string c = *it;
      while (!c.empty() && c.back() == ' ') c.pop_back();
      out.push_back(c);
    }
  }
  // Scans need not come in code order: key 4 takes the V codes first, then the E codes.
  std::sort(out.begin(), out.end());
  return out;
}

// Holds codes on both sides of the limits, such as 389.99 and 390; E000.0, E030 and E799 fall to
// no key.
const std::vector<std::string> kSample = {"001.0", "024",    "389",    "389.0", "389.9",  "389.99",
                                          "390",   "799.9",  "800.0",  "999.9", "E000.0", "E030",
                                          "E799",  "E800.0", "E999.1", "V01.0", "V91.99"};

TEST(DeletionRanges, EachKeyRemovesItsCodes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(removed('1', kSample), (V{"001.0", "024", "389", "389.0", "389.9", "389.99"}));
  EXPECT_EQ(removed('2', kSample), (V{"390", "799.9"}));
  EXPECT_EQ(removed('3', kSample), (V{"800.0", "999.9"}));
  EXPECT_EQ(removed('4', kSample), (V{"E800.0", "E999.1", "V01.0", "V91.99"}));
  EXPECT_TRUE(deletion_scans('D').empty());
  EXPECT_TRUE(deletion_scans('R').empty());
}

TEST(DeletionRanges, LimitsCompareTheBlankPaddedField) {
  auto r1 = deletion_scans('1').at(0);
  EXPECT_TRUE(r1.continues("389.99"));
  EXPECT_TRUE(r1.continues("389   "));
  EXPECT_FALSE(r1.continues("3899  "));  // '9' sorts after '.'
  EXPECT_FALSE(r1.continues("390"));
  auto e = deletion_scans('4').at(1);
  EXPECT_TRUE(e.continues("E999.9"));
  EXPECT_FALSE(e.continues("V01.0"));
  // This scan has no upper limit: even bytes above any letter continue it.
  EXPECT_TRUE(deletion_scans('4').at(0).continues("\xff\xff"));
}

}  // namespace
}  // namespace kx::maint
