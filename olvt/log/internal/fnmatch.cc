// FNMatch by the standard greedy star with backtracking: on a mismatch the
// most recent star takes one more character and matching resumes after it.
// Each star only needs its latest position, so the work is bounded by
// pattern length times text length and no recursion is used.

#include "olvt/log/internal/fnmatch.h"

#include <cstddef>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

bool FNMatch(std::string_view pattern, std::string_view str) {
  size_t p = 0;
  size_t s = 0;
  // Pattern position after the latest star, and the text position that
  // star is to resume from; npos while no star has been seen.
  size_t star_p = std::string_view::npos;
  size_t star_s = 0;
  while (s < str.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_s = s;
      continue;
    }
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == str[s])) {
      ++p;
      ++s;
      continue;
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    s = ++star_s;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
