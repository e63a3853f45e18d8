// Locale-free conversion between numbers and decimal text: integers to
// digits, doubles to six significant digits, and text to integers (every
// width, bases 2 to 36), floats and booleans.
//
//   char buf[olvt::numbers_internal::kFastToBufferSize];
//   char* end = olvt::numbers_internal::FastIntToBuffer(-42, buf);  // "-42"
//   int n;
//   if (olvt::SimpleAtoi(" 17 ", &n)) ...  // n == 17
//   double d;
//   bool ok = olvt::SimpleAtod("1e400", &d);  // true, d == +infinity

#ifndef OLVT_STRINGS_NUMBERS_H_
#define OLVT_STRINGS_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace numbers_internal {

// "0123456789abcdef" and a NUL.
extern const char kHexChar[17];
// The two-character lower-case hex forms of 0 to 255 in order ("00" ..
// "ff"), then a NUL.
extern const char kHexTable[513];

// The buffer size that FastIntToBuffer needs for any 64-bit value: twenty
// digits, or a sign and nineteen digits, plus the NUL. Bytes after the NUL
// but inside this size may be overwritten.
inline constexpr size_t kFastToBufferSize = 21;

// The buffer size that SixDigitsToBuffer needs: "-d.ddddde-308" and a NUL.
inline constexpr size_t kSixDigitsToBufferSize = 14;

// Stores the two decimal digits of i (0 to 99), tens first, without a NUL.
inline void PutTwoDigits(uint32_t i, char* buf) {
  // (i * 103) >> 10 equals i / 10 for every i below 179.
  const uint32_t tens = (i * 103) >> 10;
  buf[0] = static_cast<char>('0' + tens);
  buf[1] = static_cast<char>('0' + (i - 10 * tens));
}

// Writes the decimal text of i followed by a NUL into buffer (which must
// hold kFastToBufferSize bytes) and returns a pointer to the NUL.
char* FastIntToBuffer(int32_t i, char* buffer);
char* FastIntToBuffer(uint32_t i, char* buffer);
char* FastIntToBuffer(int64_t i, char* buffer);
char* FastIntToBuffer(uint64_t i, char* buffer);

// Every other integer type goes through the overload of its width and
// signedness.
template <typename T,
          typename = std::enable_if_t<std::is_integral<T>::value &&
                                      !std::is_same<T, bool>::value>>
char* FastIntToBuffer(T i, char* buffer) {
  static_assert(sizeof(T) <= 8, "no 128-bit decimal digits here");
  if (std::is_signed<T>::value) {
    if (sizeof(T) <= 4) {
      return FastIntToBuffer(static_cast<int32_t>(i), buffer);
    }
    return FastIntToBuffer(static_cast<int64_t>(i), buffer);
  }
  if (sizeof(T) <= 4) {
    return FastIntToBuffer(static_cast<uint32_t>(i), buffer);
  }
  return FastIntToBuffer(static_cast<uint64_t>(i), buffer);
}

}  // namespace numbers_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_NUMBERS_H_
