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
//
// The 32- and 64-bit parsers are inline: plain decimal text (an optional
// '-' for the signed types, then at most 19 digits, nothing around them) is
// read here without a call, and every other text goes to the general
// parser, the exported `_slow` function of the same type, which gives the
// same results for all texts.
bool safe_strto8_base(std::string_view text, int8_t* value, int base);
bool safe_strto16_base(std::string_view text, int16_t* value, int base);
bool safe_strto128_base(std::string_view text, olvt::int128* value, int base);
bool safe_strtou8_base(std::string_view text, uint8_t* value, int base);
bool safe_strtou16_base(std::string_view text, uint16_t* value, int base);
bool safe_strtou128_base(std::string_view text, olvt::uint128* value, int base);
bool safe_strto32_base_slow(std::string_view text, int32_t* value, int base);
bool safe_strto64_base_slow(std::string_view text, int64_t* value, int base);
bool safe_strtou32_base_slow(std::string_view text, uint32_t* value, int base);
bool safe_strtou64_base_slow(std::string_view text, uint64_t* value, int base);

// The largest decimal digit count that always fits uint64_t.
inline constexpr size_t kShortDecimalDigits = 19;

// Whether each of the eight bytes of w is an ASCII digit: its high nibble
// is 3, and so is the high nibble of the byte plus 6 (which is 4 from ':'
// up). A byte from 0xFA up carries into its neighbour, but its own high
// nibble already fails.
inline bool IsEightDigits(uint64_t w) {
  constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  const uint64_t high = w & kHighNibbles;
  const uint64_t high_plus_six = (w + 0x0606060606060606ull) & kHighNibbles;
  return (high | (high_plus_six >> 4)) == 0x3333333333333333ull;
}

// The value of eight ASCII digits loaded little-endian (the first digit in
// the low byte): pairs, then groups of four, then the whole, each step one
// multiplication that combines neighbouring lanes.
inline uint64_t EightDigitsValue(uint64_t w) {
  w -= 0x3030303030303030ull;
  w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
  w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
  return (w * 10000 + (w >> 32)) & 0xFFFFFFFFull;
}

// Reads text that is an optional '-' (signed T only) and 1 to 19 decimal
// digits, nothing else, whose value is in T's range: stores it and returns
// true. Returns false, with *value untouched, for every other text.
template <typename T>
inline bool ParseShortDecimal(std::string_view text, T* value) {
  const char* p = text.data();
  size_t n = text.size();
  if (n == 0) return false;
  bool negative = false;
  if constexpr (std::is_signed<T>::value) {
    negative = *p == '-';
    p += negative;
    n -= negative;
  }
  if (n == 0 || n > kShortDecimalDigits) return false;
  uint64_t v = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight digits at a time while eight remain (little-endian loads put the
  // first digit in the low byte).
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t eight;
    std::memcpy(&eight, p, 8);
    if (!IsEightDigits(eight)) return false;
    v = v * 100000000 + EightDigitsValue(eight);
  }
#endif
  for (size_t i = 0; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  // The magnitude limit: T's maximum, one more for a negative value.
  using U = std::make_unsigned_t<T>;
  const uint64_t limit = uint64_t{std::numeric_limits<U>::max()} >>
                         (std::is_signed<T>::value ? 1 : 0);
  if (v > limit + negative) return false;
  *value =
      static_cast<T>(negative ? U{0} - static_cast<U>(v) : static_cast<U>(v));
  return true;
}

inline bool safe_strto32_base(std::string_view text, int32_t* value, int base) {
  if (base == 10 && ParseShortDecimal(text, value)) return true;
  return safe_strto32_base_slow(text, value, base);
}
inline bool safe_strto64_base(std::string_view text, int64_t* value, int base) {
  if (base == 10 && ParseShortDecimal(text, value)) return true;
  return safe_strto64_base_slow(text, value, base);
}
inline bool safe_strtou32_base(std::string_view text, uint32_t* value,
                               int base) {
  if (base == 10 && ParseShortDecimal(text, value)) return true;
  return safe_strtou32_base_slow(text, value, base);
}
inline bool safe_strtou64_base(std::string_view text, uint64_t* value,
                               int base) {
  if (base == 10 && ParseShortDecimal(text, value)) return true;
  return safe_strtou64_base_slow(text, value, base);
}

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
