// The capped optimal-string-alignment distance, computed in a diagonal band
// of a fixed table on the stack.

#include "olvt/strings/internal/damerau_levenshtein_distance.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace {

// The longest input measured at all, and the largest useful cap.
constexpr uint32_t kMaxSize = 100;
// Rows and columns of the table: the sizes 0..kMaxSize plus the one cell
// past the band's end that holds the "too far" sentinel.
constexpr uint32_t kTableSize = kMaxSize + 2;

}  // namespace

uint8_t CappedDamerauLevenshteinDistance(std::string_view s1,
                                         std::string_view s2, uint8_t cutoff) {
  const uint32_t cap = std::min<uint32_t>(cutoff, kMaxSize);
  const std::string_view a = s1.size() <= s2.size() ? s1 : s2;
  const std::string_view b = s1.size() <= s2.size() ? s2 : s1;
  const uint32_t a_size =
      static_cast<uint32_t>(std::min<size_t>(a.size(), kTableSize));
  if (b.size() > kMaxSize || a_size + cap < b.size()) {
    return static_cast<uint8_t>(cap + 1);
  }
  const uint32_t b_size = static_cast<uint32_t>(b.size());
  if (a_size == 0) return static_cast<uint8_t>(b_size);

  const uint8_t too_far = static_cast<uint8_t>(cap + 1);
  uint8_t d[kTableSize][kTableSize];
  // The band runs from `lower` cells below the diagonal to `upper` above it.
  const uint32_t lower = cap - (b_size - a_size);
  const uint32_t upper = cap;
  for (uint32_t j = 0; j <= upper; ++j) d[0][j] = static_cast<uint8_t>(j);
  d[0][upper + 1] = too_far;

  for (uint32_t i = 1; i <= a_size; ++i) {
    uint32_t j_begin = 1;
    if (i > lower) {
      j_begin = i - lower;
      d[i][j_begin - 1] = too_far;
    } else {
      d[i][0] = static_cast<uint8_t>(i);
    }
    uint32_t j_end = i + upper;
    if (j_end > b_size) {
      j_end = b_size;
    } else {
      d[i][j_end + 1] = too_far;
    }
    for (uint32_t j = j_begin; j <= j_end; ++j) {
      uint32_t best = too_far;
      best = std::min<uint32_t>(best, d[i - 1][j] + 1u);
      best = std::min<uint32_t>(best, d[i][j - 1] + 1u);
      best = std::min<uint32_t>(
          best, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u));
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min<uint32_t>(best, d[i - 2][j - 2] + 1u);
      }
      d[i][j] = static_cast<uint8_t>(best);
    }
  }
  return d[a_size][b_size];
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
