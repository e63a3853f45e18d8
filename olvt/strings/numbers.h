// Locale-free conversion between numbers and decimal text: text to
// integers of every width, floats, doubles and booleans, with white space
// around the number allowed and range errors reported. (Integers become
// text through olvt::StrCat, olvt/strings/str_cat.h.)
//
//   int n;
//   if (olvt::SimpleAtoi(" 17 ", &n)) n += 1;  // n == 18
//   double d;
//   bool ok = olvt::SimpleAtod("1e400", &d);  // true, d == +infinity
//   bool flag = false;
//   ok = ok && olvt::SimpleAtob("yes", &flag);  // flag == true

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

// The 128-bit parsers take these by pointer (olvt/numeric/int128.h).
class int128;
class uint128;

namespace numbers_internal {
// The parsers behind SimpleParseInt, defined with the internals at the end
// of this header.
template <typename T>
bool SafeStrtoBase(std::string_view text, T* value, int base);
bool safe_strto128_base(std::string_view text, olvt::int128* value, int base);
bool safe_strtou128_base(std::string_view text, olvt::uint128* value, int base);
}  // namespace numbers_internal

// Parses decimal text into any integer type, 128-bit ones included.
// Leading and trailing ASCII white space and one sign are accepted; the
// result is true only when the whole trimmed text is a number in T's
// range. On failure *out holds 0 (bad text before the digits), the value
// read before a bad digit, or T's limit on overflow.
template <typename T>
bool SimpleParseInt(std::string_view text, T* out) {
  return numbers_internal::SafeStrtoBase(text, out, 10);
}
inline bool SimpleParseInt(std::string_view text, olvt::int128* out) {
  return numbers_internal::safe_strto128_base(text, out, 10);
}
inline bool SimpleParseInt(std::string_view text, olvt::uint128* out) {
  return numbers_internal::safe_strtou128_base(text, out, 10);
}

// The usual spelling of SimpleParseInt.
template <typename T>
bool SimpleAtoi(std::string_view text, T* out) {
  return SimpleParseInt(text, out);
}

// Parses a float or double: white space around it is skipped, one leading
// '+' is allowed, and "inf", "infinity", "nan" (any case) are accepted.
// Values too large become +-infinity (and still return true); values too
// small become a signed zero. *out is 0 on failure.
bool SimpleAtof(std::string_view text, float* out);
bool SimpleAtod(std::string_view text, double* out);

// Parses "true", "t", "yes", "y", "1" and "false", "f", "no", "n", "0" in
// any case, without trimming. Any other text returns false and leaves *out
// unchanged. A null out is a fatal error.
bool SimpleAtob(std::string_view text, bool* out);

// Internals: digit writers and the parsers of every width, shared by the
// strings and formatting libraries.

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

// Writes d with six significant digits, NUL-terminated, into buffer (which
// must hold kSixDigitsToBufferSize bytes) and returns the length without the
// NUL: "1", "0.5", "1.23457e+06", "1e-05", "-0", "inf", "nan".
size_t SixDigitsToBuffer(double d, char* buffer);

// Integer parsers for bases 2 to 36, or base 0 (a "0x" prefix means 16, a
// leading '0' means 8, otherwise 10). Leading and trailing ASCII white space
// and one sign are accepted; base 16 also takes a "0x" prefix. The result is
// true only when the whole trimmed text is a number in range. On failure
// *value holds 0 (bad text before the digits), the value read before a bad
// digit, or the type's limit on overflow.
bool safe_strto8_base(std::string_view text, int8_t* value, int base);
bool safe_strto16_base(std::string_view text, int16_t* value, int base);
bool safe_strto32_base(std::string_view text, int32_t* value, int base);
bool safe_strto64_base(std::string_view text, int64_t* value, int base);
bool safe_strto128_base(std::string_view text, olvt::int128* value, int base);
bool safe_strtou8_base(std::string_view text, uint8_t* value, int base);
bool safe_strtou16_base(std::string_view text, uint16_t* value, int base);
bool safe_strtou32_base(std::string_view text, uint32_t* value, int base);
bool safe_strtou64_base(std::string_view text, uint64_t* value, int base);
bool safe_strtou128_base(std::string_view text, olvt::uint128* value, int base);

// The parser of T's width and signedness. The value goes through a local of
// the exact parser type, so that types of equal width but different
// identity (long and long long) never alias.
template <typename T>
bool SafeStrtoBase(std::string_view text, T* value, int base) {
  static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value,
                "an integer type is required");
  static_assert(sizeof(T) <= 8, "use safe_strto128_base");
  bool ok = false;
  if constexpr (std::is_signed<T>::value) {
    if constexpr (sizeof(T) == 1) {
      int8_t v;
      ok = safe_strto8_base(text, &v, base);
      *value = static_cast<T>(v);
    } else if constexpr (sizeof(T) == 2) {
      int16_t v;
      ok = safe_strto16_base(text, &v, base);
      *value = static_cast<T>(v);
    } else if constexpr (sizeof(T) == 4) {
      int32_t v;
      ok = safe_strto32_base(text, &v, base);
      *value = static_cast<T>(v);
    } else {
      int64_t v;
      ok = safe_strto64_base(text, &v, base);
      *value = static_cast<T>(v);
    }
  } else {
    if constexpr (sizeof(T) == 1) {
      uint8_t v;
      ok = safe_strtou8_base(text, &v, base);
      *value = static_cast<T>(v);
    } else if constexpr (sizeof(T) == 2) {
      uint16_t v;
      ok = safe_strtou16_base(text, &v, base);
      *value = static_cast<T>(v);
    } else if constexpr (sizeof(T) == 4) {
      uint32_t v;
      ok = safe_strtou32_base(text, &v, base);
      *value = static_cast<T>(v);
    } else {
      uint64_t v;
      ok = safe_strtou64_base(text, &v, base);
      *value = static_cast<T>(v);
    }
  }
  return ok;
}

}  // namespace numbers_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_NUMBERS_H_
