// Splits floating-point text into mantissa and exponent, before any binary
// value is chosen.

#ifndef OLVT_STRINGS_INTERNAL_CHARCONV_PARSE_H_
#define OLVT_STRINGS_INTERNAL_CHARCONV_PARSE_H_

#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/strings/charconv.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// Significant digits that fit the 64-bit mantissa: 19 decimal (10^19 - 1 <
// 2^64) or 15 hexadecimal (a 16th would not leave room to fold in a dropped
// digit's bit).
inline constexpr int kDecimalMantissaDigitsMax = 19;
inline constexpr int kHexadecimalMantissaDigitsMax = 15;

// Mantissas of this many digits or more are rejected, which keeps every
// exponent sum far from int overflow.
inline constexpr int kDecimalDigitLimit = 50000000;
inline constexpr int kHexadecimalDigitLimit = kDecimalDigitLimit / 4;

// Significant digits kept of a literal exponent; later ones are consumed and
// ignored (any exponent that large is out of range anyway).
inline constexpr int kDecimalExponentDigitsMax = 9;

enum class FloatType { kNumber, kInfinity, kNan };

struct ParsedFloat {
  // The significant digits read. For hexadecimal input a dropped non-zero
  // digit is folded into bit 0.
  uint64_t mantissa = 0;
  // The power of ten (decimal) or two (hexadecimal) applied to mantissa; 0
  // when mantissa is 0.
  int exponent = 0;
  // The exponent as written after 'e' or 'p'.
  int literal_exponent = 0;
  FloatType type = FloatType::kNumber;
  // For a NaN, the characters between the parentheses; for a decimal number
  // whose significant digits did not all fit, its whole mantissa text. Both
  // null when unused.
  const char* subrange_begin = nullptr;
  const char* subrange_end = nullptr;
  // One past the parsed text; null when parsing failed.
  const char* end = nullptr;
};

// Parses a number in base 10 or 16 (without a "0x" prefix) from [begin, end).
template <int base>
ParsedFloat ParseFloat(const char* begin, const char* end,
                       chars_format format_flags);

extern template ParsedFloat ParseFloat<10>(const char* begin, const char* end,
                                           chars_format format_flags);
extern template ParsedFloat ParseFloat<16>(const char* begin, const char* end,
                                           chars_format format_flags);

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CHARCONV_PARSE_H_
