// Encodes one Unicode code point as UTF-8 into a fixed four-byte array, for
// code that may not allocate (the Rust demangler's punycode decoder).

#ifndef OLVT_DEBUGGING_INTERNAL_UTF8_FOR_CODE_POINT_H_
#define OLVT_DEBUGGING_INTERNAL_UTF8_FOR_CODE_POINT_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// The UTF-8 form of a code point: `octet_count` bytes of `octets` (1 to 4),
// or no bytes at all for surrogates (0xD800 to 0xDFFF) and values above
// 0x10FFFF, which have no UTF-8 form.
//
//   Utf8ForCodePoint utf8(0xFC);  // u with diaeresis
//   if (utf8.ok()) Append(utf8.octets, utf8.octet_count);
struct Utf8ForCodePoint {
  explicit Utf8ForCodePoint(uint64_t code_point);

  bool ok() const { return octet_count != 0; }

  char octets[4] = {0, 0, 0, 0};
  uint32_t octet_count = 0;
};

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_UTF8_FOR_CODE_POINT_H_
