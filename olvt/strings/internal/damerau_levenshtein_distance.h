// A capped optimal-string-alignment edit distance, used to suggest a known
// name for a misspelled one.
//
//   CappedDamerauLevenshteinDistance("kitten", "sitting", 10);  // 3
//   CappedDamerauLevenshteinDistance("ab", "ba", 10);           // 1

#ifndef OLVT_STRINGS_INTERNAL_DAMERAU_LEVENSHTEIN_DISTANCE_H_
#define OLVT_STRINGS_INTERNAL_DAMERAU_LEVENSHTEIN_DISTANCE_H_

#include <cstdint>
#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// The number of insertions, deletions, substitutions and transpositions of
// adjacent characters that turn s1 into s2, no substring being edited twice.
// With cap = min(cutoff, 100), any result above cap (at most cap + 1) means
// "farther than the cutoff"; inputs longer than 100 bytes always give cap + 1.
uint8_t CappedDamerauLevenshteinDistance(std::string_view s1,
                                         std::string_view s2, uint8_t cutoff);

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_DAMERAU_LEVENSHTEIN_DISTANCE_H_
