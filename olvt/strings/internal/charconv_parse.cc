// Parses decimal and hexadecimal floating-point text into a 64-bit mantissa,
// an exponent and the facts the exact paths need (dropped digits, NaN
// payload), without choosing a binary value.

#include "olvt/strings/internal/charconv_parse.h"

#include <cstdint>

#include "olvt/strings/charconv.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace {

// Digit values by unsigned byte: 0-15 for hexadecimal digits, 16 for every
// other byte.
constexpr unsigned char kNotADigit = 16;

constexpr unsigned char DigitValue(int c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return kNotADigit;
}

struct DigitTable {
  unsigned char value[256];
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = DigitValue(c);
  }
};
constexpr DigitTable kDigitTable;

template <int base>
bool IsDigit(char c);
template <>
bool IsDigit<10>(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}
template <>
bool IsDigit<16>(char c) {
  return kDigitTable.value[static_cast<unsigned char>(c)] != kNotADigit;
}

template <int base>
unsigned ToDigit(char c) {
  if (base == 10) return static_cast<unsigned char>(c - '0');
  return kDigitTable.value[static_cast<unsigned char>(c)];
}

template <int base>
bool IsExponentCharacter(char c) {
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

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// True when [begin, begin + n) equals the lower-case `word` in any case.
bool MatchesIgnoringCase(const char* begin, const char* word, int n) {
  for (int i = 0; i < n; ++i) {
    if (Lower(begin[i]) != word[i]) return false;
  }
  return true;
}

bool IsNanPayloadCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// "inf", "infinity" and "nan" with an optional "(payload)", in any case.
bool ParseInfinityOrNan(const char* begin, const char* end, ParsedFloat* out) {
  if (end - begin < 3) return false;
  if (MatchesIgnoringCase(begin, "inf", 3)) {
    out->type = FloatType::kInfinity;
    out->end = (end - begin >= 8 && MatchesIgnoringCase(begin + 3, "inity", 5))
                   ? begin + 8
                   : begin + 3;
    return true;
  }
  if (!MatchesIgnoringCase(begin, "nan", 3)) return false;
  out->type = FloatType::kNan;
  out->end = begin + 3;
  const char* p = begin + 3;
  if (p < end && *p == '(') {
    const char* const payload = ++p;
    while (p < end && IsNanPayloadCharacter(*p)) ++p;
    if (p < end && *p == ')') {
      out->subrange_begin = payload;
      out->subrange_end = p;
      out->end = p + 1;
    }
  }
  return true;
}

// Consumes the digits at [begin, end): the first `max_digits` are added to
// *mantissa, the rest only noted in *dropped_nonzero. Returns the count
// consumed, stopping early once it reaches the digit limit.
template <int base>
int ConsumeDigits(const char* begin, const char* end, int max_digits,
                  uint64_t* mantissa, bool* dropped_nonzero) {
  const char* const original_begin = begin;
  const char* const significant_end =
      (end - begin > max_digits) ? begin + max_digits : end;
  uint64_t value = *mantissa;
  while (begin < significant_end && IsDigit<base>(*begin)) {
    value = value * base + ToDigit<base>(*begin);
    ++begin;
  }
  *mantissa = value;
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
const char* ParseExponent(const char* begin, const char* end, int* out) {
  bool negative = false;
  if (begin < end && (*begin == '-' || *begin == '+')) {
    negative = *begin == '-';
    ++begin;
  }
  const char* const digits_begin = begin;
  while (begin < end && *begin == '0') ++begin;
  int value = 0;
  int kept = 0;
  while (begin < end && IsDigit<10>(*begin)) {
    if (kept < kDecimalExponentDigitsMax) {
      value = value * 10 + (*begin - '0');
      ++kept;
    }
    ++begin;
  }
  if (begin == digits_begin) return nullptr;
  *out = negative ? -value : value;
  return begin;
}

}  // namespace

template <int base>
ParsedFloat ParseFloat(const char* begin, const char* end,
                       chars_format format_flags) {
  ParsedFloat result;
  if (begin == end) return result;
  if (ParseInfinityOrNan(begin, end, &result)) return result;

  const char* const mantissa_begin = begin;
  while (begin < end && *begin == '0') ++begin;
  uint64_t mantissa = 0;
  bool dropped_nonzero = false;
  int exponent_adjustment = 0;
  int digits_left;
  const int integer_digits = ConsumeDigits<base>(
      begin, end, MantissaDigitsMax<base>(), &mantissa, &dropped_nonzero);
  begin += integer_digits;
  if (integer_digits >= DigitLimit<base>()) return result;
  if (integer_digits > MantissaDigitsMax<base>()) {
    exponent_adjustment = integer_digits - MantissaDigitsMax<base>();
    digits_left = 0;
  } else {
    digits_left = MantissaDigitsMax<base>() - integer_digits;
  }

  if (begin < end && *begin == '.') {
    ++begin;
    if (mantissa == 0) {
      // Zeros right after the point only scale the value.
      const char* const zeros_begin = begin;
      while (begin < end && *begin == '0') ++begin;
      const auto zeros = begin - zeros_begin;
      if (zeros >= DigitLimit<base>()) return result;
      exponent_adjustment -= static_cast<int>(zeros);
    }
    const int fraction_digits = ConsumeDigits<base>(
        begin, end, digits_left, &mantissa, &dropped_nonzero);
    begin += fraction_digits;
    if (fraction_digits >= DigitLimit<base>()) return result;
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
  if (!fixed_only && begin < end && IsExponentCharacter<base>(*begin)) {
    const char* const exponent_end =
        ParseExponent(begin + 1, end, &result.literal_exponent);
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
        result.literal_exponent + DigitMagnitude<base>() * exponent_adjustment;
  }
  result.end = begin;
  return result;
}

template ParsedFloat ParseFloat<10>(const char* begin, const char* end,
                                    chars_format format_flags);
template ParsedFloat ParseFloat<16>(const char* begin, const char* end,
                                    chars_format format_flags);

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
