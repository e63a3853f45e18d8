// Growth helpers for std::string that are meant to leave the new bytes
// uninitialised. C++17's std::string has no such operation, so they use the
// plain resize, which zero-fills: the observable result is the same, since
// callers overwrite every new byte.

#ifndef OLVT_STRINGS_INTERNAL_RESIZE_UNINITIALIZED_H_
#define OLVT_STRINGS_INTERNAL_RESIZE_UNINITIALIZED_H_

#include <cstddef>
#include <string>

#include "olvt/base/config.h"
#include "olvt/base/internal/overlap.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// Grows *s by n bytes.
struct AppendUninitializedTraits {
  static void Append(std::string* s, size_t n) { s->append(n, '\0'); }
};

// Sets the size of *s to n, truncating when n is smaller.
struct ResizeUninitializedTraits {
  static void Resize(std::string* s, size_t n) { s->resize(n); }
};

inline void STLStringResizeUninitialized(std::string* s, size_t n) {
  ResizeUninitializedTraits::Resize(s, n);
}

// Sets the size of *s to n. Growth goes through append, so the string's own
// geometric capacity policy applies and repeated calls stay amortised.
inline void STLStringResizeUninitializedAmortized(std::string* s, size_t n) {
  const size_t size = s->size();
  if (n > size) {
    AppendUninitializedTraits::Append(s, n - size);
  } else {
    s->erase(n);
  }
}

// Whether p points at a character of s or at its terminating NUL: text read
// there would move or change when s grows, shrinks or shifts. Calls that
// change a string check their text arguments with this on the path that
// resizes, so that they give what the same call on a copy would.
template <typename String>
bool PointsInto(const char* p, const String& s) {
  return base_internal::PointsInto(p, s.data(), s.size());
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_RESIZE_UNINITIALIZED_H_
