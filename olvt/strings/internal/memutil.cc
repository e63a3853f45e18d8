// Case-insensitive byte comparison on the locale-free lower-case table.

#include "olvt/strings/internal/memutil.h"

#include <cstddef>

#include "olvt/strings/ascii.h"

namespace olvt {
// Folds and compares the two ranges in step, stopping at the first mismatch. A NUL is compared
// like any other byte, and n == 0 gives 0.
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

int memcasecmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char fa = static_cast<unsigned char>(
        ascii_tolower(static_cast<unsigned char>(a[i])));
    const unsigned char fb = static_cast<unsigned char>(
        ascii_tolower(static_cast<unsigned char>(b[i])));
    // Unsigned values put bytes from 0x80 up after ASCII: 'a' against 0xE9 gives 97 - 233 = -136.
    if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
  }
  return 0;
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
