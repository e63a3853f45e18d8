// Replacing every occurrence of several patterns in one left-to-right pass.
//
// Matches never overlap; where several patterns match at one position the
// longest wins; a pattern listed twice takes its last replacement.
//
//   // "a&amp;b&lt;c"
//   std::string s =
//       olvt::StrReplaceAll("a&b<c", {{"&", "&amp;"}, {"<", "&lt;"}});
//   int n = olvt::StrReplaceAll({{"x", "y"}}, &s);  // in place, n replacements

#ifndef OLVT_STRINGS_STR_REPLACE_H_
#define OLVT_STRINGS_STR_REPLACE_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// One pending replacement: the pattern, its replacement and the offset of
// its next match in the input.
struct ViableSubstitution {
  std::string_view old;
  std::string_view replacement;
  size_t offset;

  ViableSubstitution(std::string_view old_str, std::string_view replacement_str,
                     size_t offset_val)
      : old(old_str), replacement(replacement_str), offset(offset_val) {}

  // Whether this match is applied before y: it starts earlier, or at the
  // same place and is longer.
  bool OccursBefore(const ViableSubstitution& y) const {
    if (offset != y.offset) return offset < y.offset;
    return old.size() > y.old.size();
  }
};

// Moves the entry at index i toward the front while the entry before it
// occurs before it, so that the entry to apply next stays at the back.
void SinkSubstitution(std::vector<ViableSubstitution>* subs, size_t i);

// The pairs whose pattern occurs in s, ordered with the next to apply last.
template <typename StrToStrMapping>
std::vector<ViableSubstitution> FindSubstitutions(
    std::string_view s, const StrToStrMapping& replacements) {
  std::vector<ViableSubstitution> subs;
  subs.reserve(replacements.size());
  for (const auto& rep : replacements) {
    using std::get;
    const std::string_view old(get<0>(rep));
    const size_t pos = s.find(old);
    if (pos == std::string_view::npos || old.empty()) continue;
    // A repeated pattern takes the later replacement, so that one pair
    // wins at every match rather than the pairs taking turns.
    bool repeated = false;
    for (ViableSubstitution& sub : subs) {
      if (sub.old == old) {
        sub.replacement = get<1>(rep);
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    subs.emplace_back(old, get<1>(rep), pos);
    SinkSubstitution(&subs, subs.size() - 1);
  }
  return subs;
}

// Appends the replaced text of s to *result; returns the count. s and the
// entries may view *result itself.
int ApplySubstitutions(std::string_view s,
                       std::vector<ViableSubstitution>* subs_ptr,
                       std::string* result_ptr);

}  // namespace strings_internal

// s with every pattern replaced.
std::string StrReplaceAll(
    std::string_view s,
    std::initializer_list<std::pair<std::string_view, std::string_view>>
        replacements);

template <typename StrToStrMapping>
std::string StrReplaceAll(std::string_view s,
                          const StrToStrMapping& replacements) {
  std::vector<strings_internal::ViableSubstitution> subs =
      strings_internal::FindSubstitutions(s, replacements);
  std::string result;
  result.reserve(s.size());
  strings_internal::ApplySubstitutions(s, &subs, &result);
  return result;
}

// Replaces in *target; returns the number of replacements (0 leaves *target
// untouched).
int StrReplaceAll(
    std::initializer_list<std::pair<std::string_view, std::string_view>>
        replacements,
    std::string* target);

template <typename StrToStrMapping>
int StrReplaceAll(const StrToStrMapping& replacements, std::string* target) {
  std::vector<strings_internal::ViableSubstitution> subs =
      strings_internal::FindSubstitutions(*target, replacements);
  if (subs.empty()) return 0;
  std::string result;
  result.reserve(target->size());
  const int count =
      strings_internal::ApplySubstitutions(*target, &subs, &result);
  target->swap(result);
  return count;
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_STR_REPLACE_H_
