// The capped distance against a full optimal-string-alignment table on
// random short strings, plus the documented cases.

#include "olvt/strings/internal/damerau_levenshtein_distance.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
// Checks the capped, banded distance against a plain reference that fills the whole table and
// knows no cap. Fixed cases pin the edges: empty inputs, a zero cutoff, the 100-byte limit. Two
// seeded random tests then clamp the reference result to cap + 1 before comparing, once for short
// strings and once for lengths just under the limit.
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace {

// The textbook optimal-string-alignment recurrence over the whole table.
int FullOsaDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of the last two characters costs one edit on top of the prefixes before both. For
      // "ab" and "ba", d[2][2] drops from 2 to d[0][0] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST(CappedDamerauLevenshteinDistance, DocumentedCases) {
  EXPECT_EQ(CappedDamerauLevenshteinDistance("kitten", "sitting", 10), 3);
  EXPECT_EQ(CappedDamerauLevenshteinDistance("ab", "ba", 10), 1);
  // Swapping to "ac" and inserting "b" would take two edits, but the insertion splits the swapped
  // pair, which this distance forbids, hence 3.
  EXPECT_EQ(CappedDamerauLevenshteinDistance("ca", "abc", 10), 3);
  EXPECT_EQ(CappedDamerauLevenshteinDistance("abcde", "vwxyz", 2), 3);
  EXPECT_EQ(CappedDamerauLevenshteinDistance(std::string(101, 'a'),
                                             std::string(101, 'a'), 10),
            11);
  // The cutoff of 255 is first lowered to 100, so the result is 101.
  EXPECT_EQ(CappedDamerauLevenshteinDistance(std::string(101, 'a'), "", 255),
            101);
  EXPECT_EQ(CappedDamerauLevenshteinDistance("", "abc", 5), 3);
  // The length gap of 3 exceeds the cap of 2, so this 3 is cap + 1, not a measured distance.
  EXPECT_EQ(CappedDamerauLevenshteinDistance("", "abc", 2), 3);
  EXPECT_EQ(CappedDamerauLevenshteinDistance("", "", 0), 0);
  EXPECT_EQ(CappedDamerauLevenshteinDistance("abc", "abc", 0), 0);
  EXPECT_EQ(CappedDamerauLevenshteinDistance("abc", "abd", 0), 1);
  // One hundred substitutions exactly meet the lowered cap, so the result is still exact.
  EXPECT_EQ(CappedDamerauLevenshteinDistance(std::string(100, 'a'),
                                             std::string(100, 'b'), 200),
            100);
}

TEST(CappedDamerauLevenshteinDistance, MatchesTheFullTableOnRandomStrings) {
  std::mt19937 rng(4);
  for (int iter = 0; iter < 100000; ++iter) {
    // A small alphabet makes transpositions and repeats common.
    std::string a(rng() % 9, 'a'), b(rng() % 9, 'a');
    for (char& c : a) c = static_cast<char>('a' + rng() % 3);
    for (char& c : b) c = static_cast<char>('a' + rng() % 3);
    const uint8_t cutoff = static_cast<uint8_t>(rng() % 10);
    const int full = FullOsaDistance(a, b);
    // Lengths stop at 8 and cutoffs run from 0 to 9, so both capped and exact results occur.
    const int expected = std::min(full, cutoff + 1);
    ASSERT_EQ(CappedDamerauLevenshteinDistance(a, b, cutoff), expected)
        << a << " / " << b << " cutoff " << int{cutoff};
    // The arguments are swapped because the function reorders them by length, and the result must
    // not depend on their order.
    ASSERT_EQ(CappedDamerauLevenshteinDistance(b, a, cutoff), expected);
  }
}

TEST(CappedDamerauLevenshteinDistance, LongInputsNearTheLimit) {
  std::mt19937 rng(5);
  for (int iter = 0; iter < 300; ++iter) {
    // Lengths run from 90 to 100, so no input is rejected for its size alone.
    std::string a(90 + rng() % 11, 'a'), b(90 + rng() % 11, 'a');
    for (char& c : a) c = static_cast<char>('a' + rng() % 2);
    for (char& c : b) c = static_cast<char>('a' + rng() % 2);
    const uint8_t cutoff = static_cast<uint8_t>(rng() % 120);
    const int cap = std::min<int>(cutoff, 100);
    const int expected = std::min(FullOsaDistance(a, b), cap + 1);
    ASSERT_EQ(CappedDamerauLevenshteinDistance(a, b, cutoff), expected);
  }
}

}  // namespace
}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
