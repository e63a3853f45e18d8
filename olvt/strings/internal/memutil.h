// Case-insensitive comparison of byte ranges, ASCII letters only.

#ifndef OLVT_STRINGS_INTERNAL_MEMUTIL_H_
#define OLVT_STRINGS_INTERNAL_MEMUTIL_H_

#include <cstddef>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// Compares n bytes of a and b with 'A'-'Z' read as 'a'-'z'. Returns the
// difference of the first differing pair of folded bytes (as unsigned byte
// values), or 0 when the ranges are equal.
int memcasecmp(const char* a, const char* b, size_t n);

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_MEMUTIL_H_
