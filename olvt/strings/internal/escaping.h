// The base64 alphabets, the escaped length and the encoder core, shared by
// the public base64 functions and by components that encode into buffers of
// their own.

#ifndef OLVT_STRINGS_INTERNAL_ESCAPING_H_
#define OLVT_STRINGS_INTERNAL_ESCAPING_H_

#include <cstddef>
#include <string>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/strings/internal/resize_uninitialized.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// The standard alphabet (RFC 4648 section 4) and a NUL.
extern const char kBase64Chars[65];
// The URL- and file-name-safe alphabet (RFC 4648 section 5) and a NUL.
extern const char kWebSafeBase64Chars[65];

// The number of characters that input_len bytes encode to. A length above
// the largest encodable one is a fatal error.
size_t CalculateBase64EscapedLenInternal(size_t input_len, bool do_padding);

// Encodes szsrc bytes into dest (szdest bytes) with the given alphabet and
// returns the characters written, or 0 when dest is too small.
size_t Base64EscapeInternal(const unsigned char* src, size_t szsrc, char* dest,
                            size_t szdest, const char* base64, bool do_padding);

// Encodes into a string, sized to the escaped length. The source may view
// *dest itself.
template <typename String>
void Base64EscapeInternal(const unsigned char* src, size_t szsrc, String* dest,
                          bool do_padding, const char* base64_chars) {
  const size_t calc_escaped_size =
      CalculateBase64EscapedLenInternal(szsrc, do_padding);
  if (szsrc != 0 && PointsInto(reinterpret_cast<const char*>(src), *dest)) {
    // The resize below would move or cut the source, and the output runs
    // ahead of the input: encode aside.
    String escaped;
    Base64EscapeInternal(src, szsrc, &escaped, do_padding, base64_chars);
    *dest = std::move(escaped);
    return;
  }
  dest->resize(calc_escaped_size);
  const size_t escaped_len = Base64EscapeInternal(
      src, szsrc, &(*dest)[0], dest->size(), base64_chars, do_padding);
  dest->erase(escaped_len);
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_ESCAPING_H_
