// Joining a range of strings with a separator, in one allocation.
//
//   std::vector<std::string> v = {"a", "", "b"};
//   std::string s = olvt::StrJoin(v, ",");  // "a,,b"
//   std::string t = olvt::JoinStrings({"x", "y"}, "::");  // "x::y"

#ifndef OLVT_STRINGS_STR_JOIN_H_
#define OLVT_STRINGS_STR_JOIN_H_

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/strings/internal/resize_uninitialized.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// Elements are joined as they are (each converts to std::string_view).
struct NoFormatter {};

// The elements of [first, last) with separator between each two: the total
// size is computed first and the result created once at that size.
template <typename Iterator>
std::string JoinAlgorithm(Iterator first, Iterator last,
                          std::string_view separator, NoFormatter) {
  std::string result;
  if (first == last) return result;
  // A range may name more text than fits size_t (one separator per
  // element, or one view many times). The total then saturates, and the
  // string refuses that size as it refuses any beyond its max_size().
  size_t total = std::string_view(*first).size();
  for (Iterator it = std::next(first); it != last; ++it) {
    if (__builtin_add_overflow(total, separator.size(), &total) ||
        __builtin_add_overflow(total, std::string_view(*it).size(), &total)) {
      total = std::numeric_limits<size_t>::max();
      break;
    }
  }
  if (total == 0) return result;
  STLStringResizeUninitialized(&result, total);
  char* out = &result[0];
  const std::string_view head(*first);
  if (!head.empty()) std::memcpy(out, head.data(), head.size());
  out += head.size();
  for (Iterator it = std::next(first); it != last; ++it) {
    if (!separator.empty()) {
      std::memcpy(out, separator.data(), separator.size());
    }
    out += separator.size();
    const std::string_view piece(*it);
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  return result;
}

}  // namespace strings_internal

// Joins a range of strings (or of anything convertible to std::string_view).
template <typename Range>
std::string JoinStrings(const Range& range, std::string_view separator) {
  using std::begin;
  using std::end;
  return strings_internal::JoinAlgorithm(begin(range), end(range), separator,
                                         strings_internal::NoFormatter());
}
inline std::string JoinStrings(std::initializer_list<std::string_view> il,
                               std::string_view separator) {
  return strings_internal::JoinAlgorithm(il.begin(), il.end(), separator,
                                         strings_internal::NoFormatter());
}

// The usual spelling of JoinStrings.
template <typename Range>
std::string StrJoin(const Range& range, std::string_view separator) {
  return JoinStrings(range, separator);
}
inline std::string StrJoin(std::initializer_list<std::string_view> il,
                           std::string_view separator) {
  return JoinStrings(il, separator);
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_STR_JOIN_H_
