// UTF-8 encoding of one code point and of wide characters, including
// UTF-16 surrogate pairs split across two calls.

#ifndef OLVT_STRINGS_INTERNAL_UTF8_H_
#define OLVT_STRINGS_INTERNAL_UTF8_H_

#include <cstddef>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// The largest number of bytes one code point takes.
inline constexpr size_t kMaxEncodedUTF8Size = 4;

// Writes code_point (up to 0x10FFFF; not validated, so surrogates encode as
// three bytes) into buf, which holds 4 bytes; returns the bytes written.
size_t EncodeUTF8Char(char* buf, char32_t code_point);

// What WideToUtf8 carries from a high surrogate to the low one.
struct ShiftState {
  bool saw_high_surrogate = false;
  unsigned char bits = 0;
};

// Writes wc into buf (4 bytes) and returns the bytes written (1 to 4), or
// (size_t)-1 for a value that is no code point or a low surrogate without a
// high one. A high surrogate writes the first two bytes of the pair's
// four-byte form and the low surrogate the last two.
size_t WideToUtf8(wchar_t wc, char* buf, ShiftState& s);

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_UTF8_H_
