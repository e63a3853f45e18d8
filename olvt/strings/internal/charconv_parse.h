// Splits floating-point text into mantissa and exponent, before any binary
// value is chosen. The parser is header-level so that it inlines into
// from_chars; only the rare infinity and NaN words are out of line.

#ifndef OLVT_STRINGS_INTERNAL_CHARCONV_PARSE_H_
#define OLVT_STRINGS_INTERNAL_CHARCONV_PARSE_H_

#include <cstdint>
#include <cstring>

#include "olvt/base/attributes.h"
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

namespace parse_internal {

// Hexadecimal digit values by unsigned byte: 0-15 for digits, 16 for every
// other byte.
extern const unsigned char kHexDigitValue[256];

// "inf", "infinity" and "nan" with an optional "(payload)", in any case;
// false when the text is none of them.
bool ParseInfinityOrNan(const char* begin, const char* end, ParsedFloat* out);

template <int base>
bool IsDigit(char c);
template <>
inline bool IsDigit<10>(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}
template <>
inline bool IsDigit<16>(char c) {
  return kHexDigitValue[static_cast<unsigned char>(c)] < 16;
}

template <int base>
inline unsigned ToDigit(char c) {
  if (base == 10) return static_cast<unsigned char>(c - '0');
  return kHexDigitValue[static_cast<unsigned char>(c)];
}

template <int base>
inline bool IsExponentCharacter(char c) {
  if (base == 10) return c == 'e' || c == 'E';
  return c == 'p' || c == 'P';
}

template <int base>
constexpr int MantissaDigitsMax() {
  return base == 10 ? kDecimalMantissaDigitsMax : kHexadecimalMantissaDigitsMax;
}

template <int base>
constexpr int DigitLimit() {
  return base == 10 ? kDecimalDigitLimit : kHexadecimalDigitLimit;
}

template <int base>
constexpr int DigitMagnitude() {
  return base == 10 ? 1 : 4;
}

// Eight ASCII digits at once (the SWAR technique of Lemire's "Number Parsing
// at a Gigabyte per Second"): a word of eight bytes is all digits exactly
// when every byte is 0x30-0x39, and its value comes from three multiplies.
inline uint64_t LoadEight(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

inline bool IsEightDigits(uint64_t word) {
  return (((word & 0xF0F0F0F0F0F0F0F0u) |
           (((word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
          0x3333333333333333u);
}

inline uint32_t ParseEightDigits(uint64_t word) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the first digit is the lowest byte");
  constexpr uint64_t kMask = 0x000000FF000000FFu;
  constexpr uint64_t kMul1 = 100 + (uint64_t{1000000} << 32);
  constexpr uint64_t kMul2 = 1 + (uint64_t{10000} << 32);
  word -= 0x3030303030303030u;
  word = (word * 10) + (word >> 8);  // Pairs of digits.
  word = (((word & kMask) * kMul1) + (((word >> 16) & kMask) * kMul2)) >> 32;
  return static_cast<uint32_t>(word);
}

// Consumes the digits at [begin, end): the first `max_digits` are added to
// *mantissa, the rest only noted in *dropped_nonzero. Returns the count
// consumed, stopping early once it reaches the digit limit.
// Consumes the digits at [begin, end): the first `max_digits` are added to
// *mantissa, the rest only noted in *dropped_nonzero. Returns the count
// consumed, stopping early once it reaches the digit limit.
template <int base>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline int ConsumeDigits(const char* begin,
                                                      const char* end,
                                                      int max_digits,
                                                      uint64_t* mantissa,
                                                      bool* dropped_nonzero) {
  const char* const original_begin = begin;
  const char* const significant_end =
      (end - begin > max_digits) ? begin + max_digits : end;
  uint64_t value = *mantissa;
  if (base == 10) {
    while (significant_end - begin >= 8 && IsEightDigits(LoadEight(begin))) {
      value = value * 100000000u + ParseEightDigits(LoadEight(begin));
      begin += 8;
    }
  }
  while (begin < significant_end && IsDigit<base>(*begin)) {
    value = value * base + ToDigit<base>(*begin);
    ++begin;
  }
  *mantissa = value;
  if (OLVT_PREDICT_TRUE(begin == end || !IsDigit<base>(*begin))) {
    return static_cast<int>(begin - original_begin);
  }
  const char* const limit_end = (end - original_begin > DigitLimit<base>())
                                    ? original_begin + DigitLimit<base>()
                                    : end;
  bool nonzero = false;
  while (begin < limit_end && IsDigit<base>(*begin)) {
    nonzero |= (*begin != '0');
    ++begin;
  }
  if (nonzero) *dropped_nonzero = true;
  return static_cast<int>(begin - original_begin);
}

// The literal exponent after 'e' or 'p': an optional sign and digits, of
// which the leading zeros are skipped and at most nine significant ones are
// kept. Returns the end of the digits, or null when no digit follows.
inline const char* ParseExponent(const char* begin, const char* end, int* out) {
  bool negative = false;
  if (begin < end && (*begin == '-' || *begin == '+')) {
    negative = *begin == '-';
    ++begin;
  }
  const char* const digits_begin = begin;
  // Leading zeros add nothing, and the value has fewer than
  // kDecimalExponentDigitsMax significant digits exactly while it is below
  // 10^(kDecimalExponentDigitsMax - 1), so one comparison does both.
  constexpr int kKeepBelow = 100000000;
  static_assert(kDecimalExponentDigitsMax == 9, "kKeepBelow is 10^8");
  int value = 0;
  while (begin != end) {
    const unsigned digit = static_cast<unsigned char>(*begin - '0');
    if (digit > 9) break;
    if (value < kKeepBelow) value = value * 10 + static_cast<int>(digit);
    ++begin;
  }
  if (begin == digits_begin) return nullptr;
  *out = negative ? -value : value;
  return begin;
}

}  // namespace parse_internal

// Parses a number in base 10 or 16 (without a "0x" prefix) from [begin, end).
// Defined here so that from_chars inlines it.
template <int base>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline ParsedFloat ParseFloat(
    const char* begin, const char* end, chars_format format_flags) {
  ParsedFloat result;
  if (begin == end) return result;
  // Only texts starting with 'i' or 'n' can be an infinity or a NaN.
  if (OLVT_PREDICT_FALSE((*begin | 0x20) == 'i' || (*begin | 0x20) == 'n') &&
      parse_internal::ParseInfinityOrNan(begin, end, &result)) {
    return result;
  }

  const char* const mantissa_begin = begin;
  while (begin < end && *begin == '0') ++begin;
  uint64_t mantissa = 0;
  bool dropped_nonzero = false;
  int exponent_adjustment = 0;
  int digits_left;
  const int integer_digits = parse_internal::ConsumeDigits<base>(
      begin, end, parse_internal::MantissaDigitsMax<base>(), &mantissa,
      &dropped_nonzero);
  begin += integer_digits;
  if (integer_digits >= parse_internal::DigitLimit<base>()) return result;
  if (integer_digits > parse_internal::MantissaDigitsMax<base>()) {
    exponent_adjustment =
        integer_digits - parse_internal::MantissaDigitsMax<base>();
    digits_left = 0;
  } else {
    digits_left = parse_internal::MantissaDigitsMax<base>() - integer_digits;
  }

  if (begin < end && *begin == '.') {
    ++begin;
    if (mantissa == 0) {
      // Zeros right after the point only scale the value.
      const char* const zeros_begin = begin;
      while (begin < end && *begin == '0') ++begin;
      const auto zeros = begin - zeros_begin;
      if (zeros >= parse_internal::DigitLimit<base>()) return result;
      exponent_adjustment -= static_cast<int>(zeros);
    }
    const int fraction_digits = parse_internal::ConsumeDigits<base>(
        begin, end, digits_left, &mantissa, &dropped_nonzero);
    begin += fraction_digits;
    if (fraction_digits >= parse_internal::DigitLimit<base>()) return result;
    exponent_adjustment -=
        fraction_digits > digits_left ? digits_left : fraction_digits;
  }

  // At least one digit: an empty mantissa or a lone '.' is no number.
  const auto mantissa_size = begin - mantissa_begin;
  if (mantissa_size == 0 || (mantissa_size == 1 && *mantissa_begin == '.')) {
    return result;
  }

  if (dropped_nonzero) {
    if (base == 10) {
      result.subrange_begin = mantissa_begin;
      result.subrange_end = begin;
    } else {
      mantissa |= 1;
    }
  }

  const int format_bits = static_cast<int>(format_flags) & 3;
  const bool fixed_only = format_bits == static_cast<int>(chars_format::fixed);
  const bool exponent_required =
      format_bits == static_cast<int>(chars_format::scientific);
  bool found_exponent = false;
  if (!fixed_only && begin < end &&
      parse_internal::IsExponentCharacter<base>(*begin)) {
    const char* const exponent_end =
        parse_internal::ParseExponent(begin + 1, end, &result.literal_exponent);
    if (exponent_end != nullptr) {
      found_exponent = true;
      begin = exponent_end;
    }
  }
  if (exponent_required && !found_exponent) {
    result.literal_exponent = 0;
    result.subrange_begin = result.subrange_end = nullptr;
    return result;
  }

  result.type = FloatType::kNumber;
  result.mantissa = mantissa;
  if (mantissa != 0) {
    result.exponent =
        result.literal_exponent +
        parse_internal::DigitMagnitude<base>() * exponent_adjustment;
  }
  result.end = begin;
  return result;
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CHARCONV_PARSE_H_
