// An exact reference for hexadecimal floating-point text: the text's value
// rounded once, half to even, to a float or double, with subnormals and
// overflow to infinity as strtod gives them. glibc's strtof is not this
// reference: it returns 0 for text just above half the smallest subnormal
// float ("0x1.000001p-150"), and converting strtod's double to float rounds
// twice, which is wrong at a float tie when the text carries more bits than
// a double holds.

#ifndef OLVT_FUZZ_HEX_FLOAT_ORACLE_H_
#define OLVT_FUZZ_HEX_FLOAT_ORACLE_H_

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace olvt_fuzz {

// A hexadecimal digit's value, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `text`, which must be a whole hexadecimal float as strtod
// reads one: an optional '-', "0x" or "0X", hex digits with an optional
// point (at least one digit), then optionally 'p' or 'P', a sign and decimal
// digits. Sets *ok to false for any other text.
template <typename T>
T ExactHexFloat(const std::string& text, bool* ok) {
  static_assert(std::numeric_limits<T>::radix == 2, "binary floating point");
  // The result's significand bits, the exponent of its lowest bit at the
  // bottom of the subnormal range, and at the largest finite values.
  constexpr int kBits = std::numeric_limits<T>::digits;
  constexpr int64_t kMinLowBit = std::numeric_limits<T>::min_exponent - kBits;
  constexpr int64_t kMaxLowBit = std::numeric_limits<T>::max_exponent - kBits;
  // An exponent beyond this magnitude is infinity or zero whatever the
  // digits (at most a few thousand of them), and stays far from overflow.
  constexpr int64_t kExponentCap = int64_t{1} << 40;

  *ok = false;
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (text.compare(i, 2, "0x") != 0 && text.compare(i, 2, "0X") != 0) {
    return 0;
  }
  i += 2;

  // The value is (digits + a fraction below 1 when `sticky`) * 2^exponent.
  // Digits are kept while the next one fits below 2^60, so that once any is
  // dropped at least 57 bits are kept: more than a double's 53, with a
  // round bit and more above the dropped ones, which only `sticky` remembers.
  uint64_t digits = 0;
  bool sticky = false;
  int64_t exponent = 0;
  int digit_count = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) {
      point = true;
      continue;
    }
    const int d = HexDigitValue(text[i]);
    if (d < 0) break;
    ++digit_count;
    if (digits < (uint64_t{1} << 56)) {
      digits = digits * 16 + static_cast<uint64_t>(d);
      if (point) exponent -= 4;
    } else {
      sticky = sticky || d != 0;
      if (!point) exponent += 4;
    }
  }
  if (digit_count == 0) return 0;

  if (i < text.size() && (text[i] == 'p' || text[i] == 'P')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i == text.size() || text[i] < '0' || text[i] > '9') return 0;
    int64_t literal = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      literal = literal * 10 + (text[i] - '0');
      if (literal > kExponentCap) literal = kExponentCap;
    }
    exponent += exponent_negative ? -literal : literal;
  }
  if (i != text.size()) return 0;
  *ok = true;

  const T zero = negative ? -T(0) : T(0);
  if (digits == 0) return zero;
  int width = 0;
  while (width < 64 && (digits >> width) != 0) ++width;
  // The lowest bit the result keeps, and how many bits of `digits` go.
  int64_t low_bit = exponent + width - kBits;
  if (low_bit < kMinLowBit) low_bit = kMinLowBit;
  const int64_t shift = low_bit - exponent;
  uint64_t kept;
  if (shift <= 0) {
    // Exact: the digits fit the significand (and nothing was dropped, since
    // dropping leaves more than kBits + 2 bits).
    kept = digits << -shift;
  } else if (shift >= 64) {
    // Below half the lowest bit's weight, since digits < 2^60.
    kept = 0;
  } else {
    kept = digits >> shift;
    const uint64_t rest = digits & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  }
  if (kept == (uint64_t{1} << kBits)) {
    kept >>= 1;
    ++low_bit;
  }
  if (kept == 0) return zero;
  if (low_bit > kMaxLowBit) {
    return negative ? -std::numeric_limits<T>::infinity()
                    : std::numeric_limits<T>::infinity();
  }
  // Exact: kept < 2^kBits and low_bit is within the type's range.
  const T magnitude =
      std::ldexp(static_cast<T>(kept), static_cast<int>(low_bit));
  return negative ? -magnitude : magnitude;
}

}  // namespace olvt_fuzz

#endif  // OLVT_FUZZ_HEX_FLOAT_ORACLE_H_
