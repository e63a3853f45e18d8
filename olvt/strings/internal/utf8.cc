// UTF-8 bytes of code points and wide characters (RFC 3629).

#include "olvt/strings/internal/utf8.h"

#include <cstddef>
#include <cstdint>

namespace olvt {
// Turns one character per call into UTF-8 bytes, writing to the caller's buffer without a
// terminator and returning the byte count. EncodeUTF8Char keeps no state, while WideToUtf8 also
// accepts UTF-16 surrogate halves in successive calls and carries the first half's leftover bits
// in the caller's ShiftState.
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

size_t EncodeUTF8Char(char* buffer, char32_t utf8_char) {
  const uint32_t cp = static_cast<uint32_t>(utf8_char);
  if (cp < 0x80) {
    buffer[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    buffer[0] = static_cast<char>(0xC0 | (cp >> 6));
    buffer[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  // Any bit above the low 16 needs four bytes, so the buffer must have room for that many. The
  // rest take three: 0x20AC becomes E2 82 AC.
  if ((cp & ~uint32_t{0xFFFF}) != 0) {
    buffer[0] = static_cast<char>(0xF0 | (cp >> 18));
    buffer[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buffer[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buffer[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
  }
  buffer[0] = static_cast<char>(0xE0 | (cp >> 12));
  buffer[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  buffer[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

size_t WideToUtf8(wchar_t wc, char* buf, ShiftState& s) {
  const uint32_t v = static_cast<uint32_t>(wc);
  if (v <= 0x7F) {
    s = ShiftState();
    buf[0] = static_cast<char>(v);
    return 1;
  }
  if (v <= 0x7FF) {
    s = ShiftState();
    buf[0] = static_cast<char>(0xC0 | (v >> 6));
    buf[1] = static_cast<char>(0x80 | (v & 0x3F));
    return 2;
  }
  if (v < 0xD800 || (v >= 0xE000 && v <= 0xFFFF)) {
    s = ShiftState();
    buf[0] = static_cast<char>(0xE0 | (v >> 12));
    buf[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (v & 0x3F));
    return 3;
  }
  // For the pair D83D DE00, the first call has p = 1, writes F0 9F and saves the low bits 01; the
  // second writes 98 80.
  if (v <= 0xDBFF) {
    // High surrogate: ten bits of the pair's code point minus 0x10000. The
    // plane p is the top four of them plus one.
    const uint32_t p = ((v >> 6) & 0xF) + 1;
    buf[0] = static_cast<char>(0xF0 | (p >> 2));
    buf[1] = static_cast<char>(0x80 | ((p & 3) << 4) | ((v >> 2) & 0xF));
    s.saw_high_surrogate = true;
    s.bits = static_cast<unsigned char>(v & 3);
    return 2;
  }
  if (v <= 0xDFFF) {
    // A low half without a pending high half writes nothing and leaves s as it was.
    if (!s.saw_high_surrogate) return static_cast<size_t>(-1);
    buf[0] = static_cast<char>(0x80 | ((s.bits & 3) << 4) | ((v >> 6) & 0xF));
    buf[1] = static_cast<char>(0x80 | (v & 0x3F));
    s = ShiftState();
    return 2;
  }
  if (v <= 0x10FFFF) {
    s = ShiftState();
    buf[0] = static_cast<char>(0xF0 | (v >> 18));
    buf[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (v & 0x3F));
    return 4;
  }
  // Values past the Unicode range also clear s, so a later low half cannot join an earlier high
  // one.
  s = ShiftState();
  return static_cast<size_t>(-1);
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
