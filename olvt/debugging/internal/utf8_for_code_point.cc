// UTF-8 encoding of a single code point (RFC 3629, section 3).

#include "olvt/debugging/internal/utf8_for_code_point.h"

#include <cstdint>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// Upper bounds of the one-, two-, three- and four-byte forms, and the
// surrogate range that UTF-8 may not encode (RFC 3629, section 3).
constexpr uint64_t kMaxOneByte = 0x7F;
constexpr uint64_t kMaxTwoBytes = 0x7FF;
constexpr uint64_t kMinSurrogate = 0xD800;
constexpr uint64_t kMaxSurrogate = 0xDFFF;
constexpr uint64_t kMaxThreeBytes = 0xFFFF;
constexpr uint64_t kMaxCodePoint = 0x10FFFF;

// A continuation byte: 10xxxxxx holding six bits of the code point.
char Continuation(uint64_t code_point, int shift) {
  return static_cast<char>(0x80 | ((code_point >> shift) & 0x3F));
}

}  // namespace

Utf8ForCodePoint::Utf8ForCodePoint(uint64_t code_point) {
  if (code_point <= kMaxOneByte) {
    octets[0] = static_cast<char>(code_point);
    octet_count = 1;
    return;
  }
  if (code_point <= kMaxTwoBytes) {
    octets[0] = static_cast<char>(0xC0 | (code_point >> 6));
    octets[1] = Continuation(code_point, 0);
    octet_count = 2;
    return;
  }
  if (code_point >= kMinSurrogate && code_point <= kMaxSurrogate) return;
  if (code_point <= kMaxThreeBytes) {
    octets[0] = static_cast<char>(0xE0 | (code_point >> 12));
    octets[1] = Continuation(code_point, 6);
    octets[2] = Continuation(code_point, 0);
    octet_count = 3;
    return;
  }
  if (code_point <= kMaxCodePoint) {
    octets[0] = static_cast<char>(0xF0 | (code_point >> 18));
    octets[1] = Continuation(code_point, 12);
    octets[2] = Continuation(code_point, 6);
    octets[3] = Continuation(code_point, 0);
    octet_count = 4;
  }
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
