// Whether an argument refers into the storage that a call is about to
// change. The calls that grow, shrink or shift a string, a Cord or a buffer
// ask this of their view arguments, and read such an argument first, so
// that they give what the same call on a copy would.
//
//   if (OLVT_PREDICT_FALSE(ViewOverlaps(src, *dest))) {
//     std::string copy(src);  // read before dest moves
//     ...
//   }
//
// Addresses are compared as integers: the ranges asked about usually
// belong to different objects, where comparing pointers is unspecified.

#ifndef OLVT_BASE_INTERNAL_OVERLAP_H_
#define OLVT_BASE_INTERNAL_OVERLAP_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// Whether the bytes [a, a + a_size) and [b, b + b_size) share at least one
// byte. An empty range overlaps nothing.
inline bool RangesOverlap(const void* a, size_t a_size, const void* b,
                          size_t b_size) noexcept {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a);
  const uintptr_t y = reinterpret_cast<uintptr_t>(b);
  return a_size != 0 && b_size != 0 && x < y + b_size && y < x + a_size;
}

// Whether the view shares a byte with [begin, begin + size).
inline bool ViewOverlaps(std::string_view view, const void* begin,
                         size_t size) noexcept {
  return RangesOverlap(view.data(), view.size(), begin, size);
}

// Whether the view shares a byte with the characters of a contiguous
// string (std::string, a buffer with data() and size()).
template <typename String>
bool ViewOverlaps(std::string_view view, const String& s) noexcept {
  return RangesOverlap(view.data(), view.size(), s.data(), s.size());
}

// Whether p points into [begin, begin + size], its end included: where a
// pointer one past the end still names the storage (an empty view at the
// end of a string that is about to be reallocated).
inline bool PointsInto(const void* p, const void* begin, size_t size) noexcept {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
  return at >= start && at - start <= size;
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_OVERLAP_H_
