// An exact arbiter for decimal floating-point text: given two values of a
// float or double, which one the text's value rounds to, half to even, found
// by comparing the text's value exactly with the point halfway between them.
// glibc's strtof and strtod are a fast reference for decimal text but not an
// exact one: they round some subnormals down as if at a tie where the value
// lies above the halfway point (the full 112-digit expansion of
// (2^22 + 3/4) * 2^-149 gives 0x1p-127 as a float, not 0x1.000004p-127).
// A fuzz target keeps glibc's answer and asks the arbiter only where the
// library's answer differs; the arbiter then checks the winner against its
// own neighbours, so that its answer is the exact one even where both
// candidates were wrong.
//
// The big integers here are this file's own: a reference must not share
// code with what it checks.

#ifndef OLVT_FUZZ_EXACT_DECIMAL_ARBITER_H_
#define OLVT_FUZZ_EXACT_DECIMAL_ARBITER_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace olvt_fuzz {
namespace decimal_arbiter_internal {

// A natural number in base 2^32, least significant limb first, without
// leading zero limbs (zero has none).
class BigNatural {
 public:
  explicit BigNatural(uint64_t value) {
    while (value != 0) {
      limbs_.push_back(static_cast<uint32_t>(value));
      value >>= 32;
    }
  }

  bool IsZero() const { return limbs_.empty(); }

  // *this = *this * factor + addend.
  void MultiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : limbs_) {
      const uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
    Trim();
  }

  void MultiplyByPowerOfFive(int64_t n) {
    constexpr uint32_t kFiveTo13 = 1220703125;  // The largest below 2^32.
    for (; n >= 13; n -= 13) MultiplyAdd(kFiveTo13, 0);
    uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    MultiplyAdd(rest, 0);
  }

  void ShiftLeft(int64_t bits) {
    if (IsZero() || bits == 0) return;
    const size_t limbs = static_cast<size_t>(bits / 32);
    const int within = static_cast<int>(bits % 32);
    if (within != 0) {
      uint32_t carry = 0;
      for (uint32_t& limb : limbs_) {
        const uint32_t next = limb >> (32 - within);
        limb = (limb << within) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), limbs, 0);
  }

  void Add(const BigNatural& other) {
    if (limbs_.size() < other.limbs_.size()) {
      limbs_.resize(other.limbs_.size(), 0);
    }
    uint64_t carry = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
      const uint64_t addend = i < other.limbs_.size() ? other.limbs_[i] : 0;
      const uint64_t sum = uint64_t{limbs_[i]} + addend + carry;
      limbs_[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  // -1, 0 or 1 as a is below, equal to or above b.
  friend int Compare(const BigNatural& a, const BigNatural& b) {
    if (a.limbs_.size() != b.limbs_.size()) {
      return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    }
    for (size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<uint32_t> limbs_;
};

// A decimal number as strtod reads one: the value is
// digits * 10^exponent, with neither leading nor trailing zeros in `digits`
// (empty for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// Reads `text`, which must be a whole decimal number as strtod reads one: an
// optional '-', decimal digits with an optional point (at least one digit),
// then optionally 'e' or 'E', a sign and digits. False for any other text.
inline bool ParseDecimal(const std::string& text, Decimal* out) {
  // An exponent beyond this magnitude makes any text of at most a few
  // thousand digits zero or infinite, and stays far from overflow.
  constexpr int64_t kExponentCap = int64_t{1} << 40;
  size_t i = 0;
  out->negative = i < text.size() && text[i] == '-';
  if (out->negative) ++i;
  std::string digits;
  int64_t exponent = 0;
  bool point = false;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) {
      point = true;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') break;
    any_digit = true;
    if (point) --exponent;
    if (digits.empty() && text[i] == '0') continue;
    digits.push_back(text[i]);
  }
  if (!any_digit) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
    int64_t literal = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      literal = literal * 10 + (text[i] - '0');
      if (literal > kExponentCap) literal = kExponentCap;
    }
    exponent += exponent_negative ? -literal : literal;
  }
  if (i != text.size()) return false;
  // Every digit after the point counted in the exponent, leading zeros
  // were not kept; a trailing zero dropped now is a factor of ten.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  out->digits = digits;
  out->exponent = digits.empty() ? 0 : exponent;
  return true;
}

// A non-negative value of T, or the infinity after its largest finite
// value, as significand * 2^exponent with the exponent no lower than that of
// the smallest subnormal, so that the significand's parity is that of T's
// encoding (infinity is 2^digits * 2^(max_exponent - digits): even).
struct Binary {
  uint64_t significand;
  int64_t exponent;
};

template <typename T>
Binary ToBinary(T magnitude) {
  constexpr int kDigits = std::numeric_limits<T>::digits;
  constexpr int kMinExponent = std::numeric_limits<T>::min_exponent - kDigits;
  if (std::isinf(magnitude)) {
    return {uint64_t{1} << kDigits,
            std::numeric_limits<T>::max_exponent - kDigits};
  }
  if (magnitude == 0) return {0, kMinExponent};
  int e;
  std::frexp(magnitude, &e);
  int exponent = e - kDigits;
  if (exponent < kMinExponent) exponent = kMinExponent;
  // Exact: the scaled value is an integer below 2^kDigits.
  const T scaled = std::ldexp(magnitude, -exponent);
  return {static_cast<uint64_t>(scaled), exponent};
}

// -1, 0 or 1 as the decimal's magnitude is below, equal to or above the
// point halfway between a and b (a below b), each a value of ToBinary for a
// float or double: the midpoint then lies between 2^-1075 and 2^1024, which
// bounds the decimal exponents that need any arithmetic.
inline int CompareWithMidpoint(const Decimal& decimal, Binary a, Binary b) {
  const int64_t low = a.exponent < b.exponent ? a.exponent : b.exponent;
  // midpoint = (a + b) / 2 = sum * 2^(low - 1).
  BigNatural sum(a.significand);
  sum.ShiftLeft(a.exponent - low);
  BigNatural b_part(b.significand);
  b_part.ShiftLeft(b.exponent - low);
  sum.Add(b_part);
  if (decimal.digits.empty()) return sum.IsZero() ? 0 : -1;
  // The decimal lies in [10^(top - 1), 10^top).
  const int64_t top =
      decimal.exponent + static_cast<int64_t>(decimal.digits.size());
  if (top - 1 >= 309) return 1;  // 10^309 > 2^1024.
  if (top <= -324) return -1;    // 10^-324 < 2^-1075.

  BigNatural value(0);
  for (char c : decimal.digits) {
    value.MultiplyAdd(10, static_cast<uint32_t>(c - '0'));
  }
  // Compare digits * 5^E * 2^E with sum * 2^(low - 1), both sides made
  // integers by moving each power to the side where it is non-negative.
  const int64_t e = decimal.exponent;
  if (e >= 0) {
    value.MultiplyByPowerOfFive(e);
  } else {
    sum.MultiplyByPowerOfFive(-e);
  }
  const int64_t twos = e - (low - 1);
  if (twos >= 0) {
    value.ShiftLeft(twos);
  } else {
    sum.ShiftLeft(-twos);
  }
  return Compare(value, sum);
}

// Of two adjacent or distinct magnitudes a < b of T, the one the decimal is
// nearer to; at the midpoint, the one with the even significand (of two that
// are not adjacent and both odd, b).
template <typename T>
T Nearer(const Decimal& decimal, T a, T b) {
  const Binary low = ToBinary(a);
  const Binary high = ToBinary(b);
  const int c = CompareWithMidpoint(decimal, low, high);
  if (c != 0) return c < 0 ? a : b;
  return (low.significand & 1) == 0 ? a : b;
}

}  // namespace decimal_arbiter_internal

// The value of `text` rounded to T, half to even, with overflow to infinity
// as strtod gives it, decided between two candidates (`first` and
// `second`, say glibc's answer and the library's; a NaN counts as no
// candidate) and confirmed against the winner's neighbours. `text` must be a
// whole decimal number as strtod reads one (see ParseDecimal); *ok is set to
// false for any other text.
template <typename T>
T ArbitrateDecimal(const std::string& text, T first, T second, bool* ok) {
  static_assert(std::numeric_limits<T>::radix == 2, "binary floating point");
  namespace internal = decimal_arbiter_internal;
  internal::Decimal decimal;
  *ok = internal::ParseDecimal(text, &decimal);
  if (!*ok) return 0;
  constexpr T kInfinity = std::numeric_limits<T>::infinity();
  T a = std::fabs(first);
  T b = std::fabs(second);
  if (std::isnan(a)) a = std::isnan(b) ? T(0) : b;
  if (std::isnan(b)) b = a;
  T best = a == b ? a : internal::Nearer(decimal, a < b ? a : b, a < b ? b : a);
  // Each step moves to a neighbour the decimal rounds to rather than the
  // current value, so the walk ends at the rounded value; candidates that
  // are both far off would take long, and a cap keeps the run bounded.
  for (int step = 0; step < 64; ++step) {
    if (!std::isinf(best)) {
      const T up = std::nextafter(best, kInfinity);
      if (internal::Nearer(decimal, best, up) == up) {
        best = up;
        continue;
      }
    }
    if (best != 0) {
      const T down = std::nextafter(best, T(0));
      if (internal::Nearer(decimal, down, best) == down) {
        best = down;
        continue;
      }
    }
    break;
  }
  return decimal.negative ? -best : best;
}

}  // namespace olvt_fuzz

#endif  // OLVT_FUZZ_EXACT_DECIMAL_ARBITER_H_
