// Matching of texts: plain and ASCII case-insensitive prefix, suffix and
// containment tests, and the longest common prefix or suffix of two texts.
//
//   if (olvt::StartsWithIgnoreCase(header, "content-")) ...
//   olvt::EqualsIgnoreCase("Hello", "hELLO");                 // true
//   olvt::FindLongestCommonPrefix("flagfile", "flagname");   // "flag"

#ifndef OLVT_STRINGS_MATCH_H_
#define OLVT_STRINGS_MATCH_H_

#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

inline bool StrContains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}
inline bool StrContains(std::string_view haystack, char needle) {
  return haystack.find(needle) != std::string_view::npos;
}
inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
inline bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

// ASCII case-insensitive forms: only 'A'-'Z' and 'a'-'z' are folded, every
// other byte (including those from 0x80 up) must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
// An empty needle is found in every haystack, an empty one included.
bool StrContainsIgnoreCase(std::string_view haystack, std::string_view needle);
bool StrContainsIgnoreCase(std::string_view haystack, char needle);

// The first (last) k bytes of a, k being the length of the longest common
// prefix (suffix) of a and b.
std::string_view FindLongestCommonPrefix(std::string_view a,
                                         std::string_view b);
std::string_view FindLongestCommonSuffix(std::string_view a,
                                         std::string_view b);

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_MATCH_H_
