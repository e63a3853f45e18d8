// Chooses the binary value of parsed floating-point text: Eisel-Lemire on
// the power-of-ten tables first, a 128-bit product when that cannot decide,
// and an exact big-integer comparison with the halfway point as the last
// resort; plus the hexadecimal conversion and the edge cases.

#include "olvt/strings/charconv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "olvt/strings/internal/charconv_bigint.h"
#include "olvt/strings/internal/charconv_parse.h"
#include "olvt/strings/internal/charconv_tables.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using strings_internal::BigUnsigned;
using strings_internal::FloatType;
using strings_internal::kPower10MantissaHighTable;
using strings_internal::kPower10MantissaLowTable;
using strings_internal::kPower10TableMaxExclusive;
using strings_internal::kPower10TableMinInclusive;
using strings_internal::ParsedFloat;
using strings_internal::ParseFloat;
using strings_internal::Power10Exponent;

using uint128_t = unsigned __int128;

// Significant decimal digits re-read for the exact comparison: the halfway
// point between two doubles has at most 767 of them.
constexpr int kExactDigits = 768;
// The capacity that holds those digits times the largest power of five the
// comparison needs.
constexpr int kExactWords = 84;

template <typename T>
struct FloatTraits;

template <>
struct FloatTraits<double> {
  using Bits = uint64_t;
  static constexpr int kTargetMantissaBits = 53;
  // The largest exponent of a 53-bit mantissa that stays finite, and the
  // exponent of the smallest denormal.
  static constexpr int kMaxExponent = 971;
  static constexpr int kMinExponent = -1074;
  static constexpr int kExponentBias = 1023;
  static constexpr int kEiselLemireShift = 9;
  static constexpr uint64_t kEiselLemireMask = uint64_t{0x1FF};
  static constexpr int kEiselLemireMinInclusiveExp10 = -342;
  static constexpr int kEiselLemireMaxExclusiveExp10 = 309;
  // Excess bits of the 58- and 63-bit kept products (see the 128-bit path).
  static constexpr int kTruncatedExcess = 58 - kTargetMantissaBits;
  static constexpr int kInexactExcess = 63 - kTargetMantissaBits;

  static double MakeNan(const char* tag) { return std::nan(tag); }
  static double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
  }
};

template <>
struct FloatTraits<float> {
  using Bits = uint32_t;
  static constexpr int kTargetMantissaBits = 24;
  static constexpr int kMaxExponent = 104;
  static constexpr int kMinExponent = -149;
  static constexpr int kExponentBias = 127;
  static constexpr int kEiselLemireShift = 38;
  static constexpr uint64_t kEiselLemireMask = uint64_t{0x3FFFFFFFFF};
  static constexpr int kEiselLemireMinInclusiveExp10 = -64;
  static constexpr int kEiselLemireMaxExclusiveExp10 = 39;
  static constexpr int kTruncatedExcess = 58 - kTargetMantissaBits;
  static constexpr int kInexactExcess = 63 - kTargetMantissaBits;

  static float MakeNan(const char* tag) { return std::nanf(tag); }
  static float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
};

// A mantissa and binary exponent before encoding, or one of the two range
// failures.
struct CalculatedFloat {
  uint64_t mantissa = 0;
  int exponent = 0;
  bool overflow = false;
};

// -v when negative, else v, by flipping the sign bit (as negation does)
// without a branch: signs of random data are random.
template <typename T>
T Signed(T v, bool negative) {
  using Bits = typename FloatTraits<T>::Bits;
  Bits bits;
  std::memcpy(&bits, &v, sizeof(bits));
  bits ^= static_cast<Bits>(Bits{negative} << (sizeof(Bits) * 8 - 1));
  return FloatTraits<T>::FromBits(bits);
}

// mantissa * 2^exponent with mantissa below 2^kTargetMantissaBits, which
// is normalised unless exponent is the denormal exponent.
template <typename T>
T MakeFloat(uint64_t mantissa, int exponent, bool negative) {
  using Traits = FloatTraits<T>;
  using Bits = typename Traits::Bits;
  constexpr int kFractionBits = Traits::kTargetMantissaBits - 1;
  constexpr Bits kFractionMask = (Bits{1} << kFractionBits) - 1;
  Bits bits;
  if (mantissa < (uint64_t{1} << kFractionBits)) {
    bits = static_cast<Bits>(mantissa);
  } else {
    const Bits biased =
        static_cast<Bits>(exponent + kFractionBits + Traits::kExponentBias);
    bits = static_cast<Bits>((biased << kFractionBits) |
                             (static_cast<Bits>(mantissa) & kFractionMask));
  }
  if (negative) bits |= Bits{1} << (sizeof(Bits) * 8 - 1);
  return Traits::FromBits(bits);
}

int BitWidth(uint128_t v) {
  const uint64_t high = static_cast<uint64_t>(v >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const uint64_t low = static_cast<uint64_t>(v);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// Rounds v right by `shift` bits, ties to even. An inexact input stands for
// a true value somewhat above v (never a whole unit of v's last bit), so a
// tie rounds up and a dropped part one below half cannot be decided: then
// *undecided is set and the value rounded down is returned.
uint128_t ShiftRightAndRound(uint128_t v, int shift, bool input_exact,
                             bool* undecided) {
  if (shift <= 0) return v << -shift;
  if (shift >= 128) return 0;
  const uint128_t mask = (uint128_t{1} << shift) - 1;
  const uint128_t half = uint128_t{1} << (shift - 1);
  const uint128_t dropped = v & mask;
  const uint128_t kept = v >> shift;
  if (dropped > half) return kept + 1;
  if (dropped == half) return (!input_exact || (kept & 1)) ? kept + 1 : kept;
  if (!input_exact && dropped == half - 1) *undecided = true;
  return kept;
}

// True when the decimal value of `parsed` lies above the halfway point
// between guess * 2^exponent and the next value, or on it with guess odd.
bool MustRoundUp(uint64_t guess_mantissa, int guess_exponent,
                 const ParsedFloat& parsed) {
  BigUnsigned<kExactWords> exact_mantissa;
  const int exact_exponent =
      exact_mantissa.ReadFloatMantissa(parsed, kExactDigits);
  // The halfway point is (2 guess + 1) * 2^(guess_exponent - 1).
  const uint64_t halfway_mantissa = 2 * guess_mantissa + 1;
  const int halfway_exponent = guess_exponent - 1;
  BigUnsigned<kExactWords> halfway;
  if (exact_exponent >= 0) {
    // M * 5^E * 2^E against (2g + 1) * 2^(p - 1).
    exact_mantissa.MultiplyByFiveToTheNth(exact_exponent);
    halfway = BigUnsigned<kExactWords>(halfway_mantissa);
  } else {
    // M * 2^E against (2g + 1) * 5^-E * 2^(p - 1).
    halfway = BigUnsigned<kExactWords>::FiveToTheNth(-exact_exponent);
    halfway.MultiplyBy(halfway_mantissa);
  }
  // Move the powers of two to one side.
  if (exact_exponent > halfway_exponent) {
    exact_mantissa.ShiftLeft(exact_exponent - halfway_exponent);
  } else {
    halfway.ShiftLeft(halfway_exponent - exact_exponent);
  }
  const int comparison = strings_internal::Compare(exact_mantissa, halfway);
  if (comparison != 0) return comparison > 0;
  return (guess_mantissa & 1) != 0;
}

// Brings a rounded mantissa of kTargetMantissaBits + 1 bits back into range
// and checks the exponent.
template <typename T>
CalculatedFloat Finish(uint64_t mantissa, int exponent) {
  using Traits = FloatTraits<T>;
  CalculatedFloat result;
  if (mantissa == uint64_t{1} << Traits::kTargetMantissaBits) {
    mantissa >>= 1;
    exponent += 1;
  }
  if (exponent > Traits::kMaxExponent) {
    result.overflow = true;
    return result;
  }
  result.mantissa = mantissa;
  result.exponent = exponent;
  return result;
}

template <typename T>
CalculatedFloat CalculateFromParsedHexadecimal(const ParsedFloat& parsed) {
  using Traits = FloatTraits<T>;
  const uint64_t mantissa = parsed.mantissa;
  int exponent = parsed.exponent;
  const int width = BitWidth(mantissa);
  const int shift = std::max(width - Traits::kTargetMantissaBits,
                             Traits::kMinExponent - exponent);
  bool undecided = false;
  const uint128_t rounded =
      ShiftRightAndRound(mantissa, shift, /*input_exact=*/true, &undecided);
  exponent += shift;
  return Finish<T>(static_cast<uint64_t>(rounded), exponent);
}

// The 128-bit path for a decimal mantissa whose exponent is within the
// tables.
template <typename T>
CalculatedFloat CalculateFromParsedDecimal(const ParsedFloat& parsed) {
  using Traits = FloatTraits<T>;
  const int exp10 = parsed.exponent;
  const int index = exp10 - kPower10TableMinInclusive;
  uint128_t wide = static_cast<uint128_t>(parsed.mantissa) *
                   kPower10MantissaHighTable[index];
  const int floor_log2 = Power10Exponent(exp10) + 63;
  const int width = BitWidth(wide);
  int binary_exponent;
  int excess;
  bool exact;
  if (parsed.subrange_begin != nullptr) {
    // Digits were dropped: 58 bits of the product are trustworthy.
    wide >>= width - 58;
    binary_exponent = floor_log2 + width - 121;
    exact = false;
    excess = Traits::kTruncatedExcess;
  } else if (exp10 < 0 || exp10 > 27) {
    // 10^exp10 is not exact in 64 bits: 63 bits are.
    wide >>= width - 63;
    binary_exponent = floor_log2 + width - 126;
    exact = false;
    excess = Traits::kInexactExcess;
  } else {
    binary_exponent = floor_log2 - 63;
    exact = true;
    excess = width - Traits::kTargetMantissaBits;
  }
  const int shift = std::max(excess, Traits::kMinExponent - binary_exponent);
  bool undecided = false;
  uint64_t mantissa =
      static_cast<uint64_t>(ShiftRightAndRound(wide, shift, exact, &undecided));
  binary_exponent += shift;
  if (undecided && MustRoundUp(mantissa, binary_exponent, parsed)) {
    ++mantissa;
  }
  return Finish<T>(mantissa, binary_exponent);
}

// Eisel-Lemire: decides most inputs with one or two 64 x 64-bit products.
// Returns false when it cannot decide the rounding or the result is denormal
// or out of range.
template <typename T>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline bool EiselLemire(uint64_t mantissa,
                                                     int exp10, bool negative,
                                                     T* value) {
  using Traits = FloatTraits<T>;
  const int index = exp10 - kPower10TableMinInclusive;
  const int clz = __builtin_clzll(mantissa);
  mantissa <<= clz;
  int biased_exponent =
      Power10Exponent(exp10) + 63 + 64 + Traits::kExponentBias - clz;

  const uint128_t x =
      static_cast<uint128_t>(mantissa) * kPower10MantissaHighTable[index];
  uint64_t x_hi = static_cast<uint64_t>(x >> 64);
  uint64_t x_lo = static_cast<uint64_t>(x);
  constexpr uint64_t kMask = Traits::kEiselLemireMask;
  if ((x_hi & kMask) == kMask && mantissa > ~x_lo) {
    // The truncated table entry may hide a carry into the result bits:
    // bring in the low half of the power.
    const uint128_t y =
        static_cast<uint128_t>(mantissa) * kPower10MantissaLowTable[index];
    const uint64_t y_hi = static_cast<uint64_t>(y >> 64);
    const uint64_t y_lo = static_cast<uint64_t>(y);
    const uint64_t merged_lo = x_lo + y_hi;
    const uint64_t merged_hi = x_hi + (merged_lo < x_lo ? 1 : 0);
    if ((merged_hi & kMask) == kMask && merged_lo == ~uint64_t{0} &&
        mantissa > ~y_lo) {
      return false;
    }
    x_hi = merged_hi;
    x_lo = merged_lo;
  }

  const int msb = static_cast<int>(x_hi >> 63);
  uint64_t result_mantissa = x_hi >> (msb + Traits::kEiselLemireShift);
  biased_exponent -= 1 ^ msb;
  // Exactly halfway: the tie needs the exact paths.
  if (x_lo == 0 && (x_hi & kMask) == 0 && (result_mantissa & 3) == 1) {
    return false;
  }
  result_mantissa += result_mantissa & 1;
  result_mantissa >>= 1;
  if (result_mantissa >> Traits::kTargetMantissaBits) biased_exponent += 1;
  constexpr int kMaxBiased = 2 * Traits::kExponentBias + 1;
  if (biased_exponent <= 0 || biased_exponent >= kMaxBiased) return false;

  using Bits = typename Traits::Bits;
  constexpr int kFractionBits = Traits::kTargetMantissaBits - 1;
  const Bits fraction =
      static_cast<Bits>(result_mantissa) & ((Bits{1} << kFractionBits) - 1);
  Bits bits =
      static_cast<Bits>(static_cast<Bits>(biased_exponent) << kFractionBits) |
      fraction;
  if (negative) bits |= Bits{1} << (sizeof(Bits) * 8 - 1);
  *value = Traits::FromBits(bits);
  return true;
}

template <typename T>
void StoreOutOfRange(bool overflow, bool negative, T* value,
                     from_chars_result* result) {
  // The largest finite value or zero, chosen on the bits without a branch.
  using Bits = typename FloatTraits<T>::Bits;
  const T largest = std::numeric_limits<T>::max();
  Bits largest_bits;
  std::memcpy(&largest_bits, &largest, sizeof(largest_bits));
  const Bits magnitude = static_cast<Bits>(
      static_cast<Bits>(Bits{0} - Bits{overflow}) & largest_bits);
  *value = Signed(FloatTraits<T>::FromBits(magnitude), negative);
  result->ec = std::errc::result_out_of_range;
}

template <typename T>
void EncodeResult(const CalculatedFloat& calculated, bool negative, T* value,
                  from_chars_result* result) {
  if (calculated.overflow) {
    StoreOutOfRange(true, negative, value, result);
  } else if (calculated.mantissa == 0) {
    StoreOutOfRange(false, negative, value, result);
  } else {
    *value = MakeFloat<T>(calculated.mantissa, calculated.exponent, negative);
  }
}

// Infinity, NaN and a zero mantissa, none of which is an error. Returns
// false for every other input.
template <typename T>
bool HandleEdgeCase(const ParsedFloat& parsed, bool negative, T* value) {
  if (parsed.type == FloatType::kInfinity) {
    *value = Signed(std::numeric_limits<T>::infinity(), negative);
    return true;
  }
  if (parsed.type == FloatType::kNan) {
    // The payload text, at most 127 characters, NUL-terminated.
    char tag[128];
    size_t length = 0;
    if (parsed.subrange_begin != nullptr) {
      length = std::min<size_t>(
          static_cast<size_t>(parsed.subrange_end - parsed.subrange_begin),
          sizeof(tag) - 1);
      std::memcpy(tag, parsed.subrange_begin, length);
    }
    tag[length] = '\0';
    // glibc declares nan() and nanf() const, which lets the compiler drop
    // the stores into tag as unread: this barrier keeps them.
    asm volatile("" : : "r"(tag) : "memory");
    *value = Signed(FloatTraits<T>::MakeNan(tag), negative);
    return true;
  }
  if (parsed.mantissa == 0) {
    *value = Signed(T(0), negative);
    return true;
  }
  return false;
}

// Exact powers of ten in each type: 10^22 is the largest with a 53-bit
// mantissa (5^22 < 2^53), 10^10 the largest in 24 bits.
constexpr double kExactPowersOfTenDouble[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kExactPowersOfTenFloat[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                            1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

template <typename T>
struct ExactPowers;
template <>
struct ExactPowers<double> {
  static constexpr int kMaxExponent = 22;
  static constexpr uint64_t kMaxMantissa = uint64_t{1} << 53;
  static double Get(int e) { return kExactPowersOfTenDouble[e]; }
};
template <>
struct ExactPowers<float> {
  static constexpr int kMaxExponent = 10;
  static constexpr uint64_t kMaxMantissa = uint64_t{1} << 24;
  static float Get(int e) { return kExactPowersOfTenFloat[e]; }
};

// A shortcut with the same result as Eisel-Lemire: when the mantissa and
// the power of ten are both exact in T, one correctly rounded IEEE multiply
// or divide gives the nearest value (Clinger's fast path).
template <typename T>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline bool ExactFastPath(uint64_t mantissa,
                                                       int exp10, bool negative,
                                                       T* value) {
  using Powers = ExactPowers<T>;
  if (mantissa > Powers::kMaxMantissa) return false;
  if (exp10 < -Powers::kMaxExponent || exp10 > Powers::kMaxExponent) {
    return false;
  }
  const T m = static_cast<T>(mantissa);
  const T v = exp10 >= 0 ? m * Powers::Get(exp10) : m / Powers::Get(-exp10);
  *value = Signed(v, negative);
  return true;
}

template <typename T>
void ConvertDecimal(const ParsedFloat& parsed, bool negative, T* value,
                    from_chars_result* result) {
  using Traits = FloatTraits<T>;
  if (parsed.subrange_begin == nullptr) {
    if (ExactFastPath(parsed.mantissa, parsed.exponent, negative, value)) {
      return;
    }
    if (parsed.exponent < Traits::kEiselLemireMinInclusiveExp10) {
      StoreOutOfRange(false, negative, value, result);
      return;
    }
    if (parsed.exponent >= Traits::kEiselLemireMaxExclusiveExp10) {
      StoreOutOfRange(true, negative, value, result);
      return;
    }
    if (EiselLemire<T>(parsed.mantissa, parsed.exponent, negative, value)) {
      return;
    }
  } else {
    if (parsed.exponent < kPower10TableMinInclusive) {
      StoreOutOfRange(false, negative, value, result);
      return;
    }
    if (parsed.exponent >= kPower10TableMaxExclusive) {
      StoreOutOfRange(true, negative, value, result);
      return;
    }
  }
  EncodeResult(CalculateFromParsedDecimal<T>(parsed), negative, value, result);
}

// Every form of text: hexadecimal, infinity, NaN, long mantissas and
// malformed text, besides what the short path below reads.
template <typename T>
OLVT_ATTRIBUTE_NOINLINE from_chars_result
FromCharsImpl(const char* first, const char* last, T& value, chars_format fmt) {
  from_chars_result result{first, std::errc::invalid_argument};
  const char* begin = first;
  bool negative = false;
  if (begin != last && *begin == '-') {
    ++begin;
    negative = true;
  }
  const bool hex_format = (fmt & chars_format::hex) == chars_format::hex;
  if (!hex_format && last - begin >= 2 && begin[0] == '0' &&
      (begin[1] == 'x' || begin[1] == 'X')) {
    const ParsedFloat parsed = ParseFloat<16>(begin + 2, last, fmt);
    if (parsed.end == nullptr || parsed.type != FloatType::kNumber) {
      if (fmt == chars_format::scientific) return result;
      // No hexadecimal number follows: the text is the zero before 'x'.
      result.ptr = begin + 1;
      result.ec = std::errc();
      value = Signed(T(0), negative);
      return result;
    }
    result.ptr = parsed.end;
    result.ec = std::errc();
    if (HandleEdgeCase(parsed, negative, &value)) return result;
    EncodeResult(CalculateFromParsedHexadecimal<T>(parsed), negative, &value,
                 &result);
    return result;
  }
  if (hex_format) {
    const ParsedFloat parsed = ParseFloat<16>(begin, last, fmt);
    if (parsed.end == nullptr) return result;
    result.ptr = parsed.end;
    result.ec = std::errc();
    if (HandleEdgeCase(parsed, negative, &value)) return result;
    EncodeResult(CalculateFromParsedHexadecimal<T>(parsed), negative, &value,
                 &result);
    return result;
  }
  const ParsedFloat parsed = ParseFloat<10>(begin, last, fmt);
  if (parsed.end == nullptr) return result;
  result.ptr = parsed.end;
  result.ec = std::errc();
  if (HandleEdgeCase(parsed, negative, &value)) return result;
  ConvertDecimal(parsed, negative, &value, &result);
  return result;
}

// The 128-bit path and the exact fallback for a mantissa read by
// ParseShortDecimal.
template <typename T>
OLVT_ATTRIBUTE_NOINLINE void ConvertShortDecimalSlow(
    uint64_t mantissa, int exp10, bool negative, T* value,
    from_chars_result* result) {
  ParsedFloat parsed;
  parsed.mantissa = mantissa;
  parsed.exponent = exp10;
  EncodeResult(CalculateFromParsedDecimal<T>(parsed), negative, value, result);
}

// The four-byte forms of the eight-digit word tests of the parser: all
// four bytes are digits exactly when each is 0x30-0x39 (a carry between
// bytes needs a byte of 0xFA or more, which fails by itself), and the value
// comes from pairs of digits.
inline bool IsFourDigits(uint32_t word) {
  return ((word & 0xF0F0F0F0u) | (((word + 0x06060606u) & 0xF0F0F0F0u) >> 4)) ==
         0x33333333u;
}

inline uint32_t ParseFourDigits(uint32_t word) {
  word -= 0x30303030u;
  word = (word * 10) + (word >> 8);  // Pairs of digits in bytes 0 and 2.
  return (word & 0xFF) * 100 + ((word >> 16) & 0xFF);
}

// Adds the digits at [begin, end) to *mantissa, eight at a time while eight
// are there, then four when kTryFour (integer parts, where a run of four to
// seven is common; fractions are mostly short or long), and returns the end
// of the digits. The mantissa wraps past 19 digits; callers that read more
// discard it.
template <bool kTryFour>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline const char* ReadDigitRun(
    const char* begin, const char* end, uint64_t* mantissa) {
  using strings_internal::parse_internal::IsEightDigits;
  using strings_internal::parse_internal::LoadEight;
  using strings_internal::parse_internal::ParseEightDigits;
  uint64_t value = *mantissa;
  while (end - begin >= 8) {
    const uint64_t word = LoadEight(begin);
    if (!IsEightDigits(word)) break;
    value = value * 100000000u + ParseEightDigits(word);
    begin += 8;
  }
  if (kTryFour && end - begin >= 4) {
    uint32_t word;
    std::memcpy(&word, begin, sizeof(word));
    if (IsFourDigits(word)) {
      value = value * 10000u + ParseFourDigits(word);
      begin += 4;
    }
  }
  while (begin != end) {
    const unsigned digit = static_cast<unsigned char>(*begin - '0');
    if (digit > 9) break;
    value = value * 10 + digit;
    ++begin;
  }
  *mantissa = value;
  return begin;
}

// A decimal number of at most 19 significant digits, whose mantissa is
// therefore exact.
struct ShortDecimal {
  uint64_t mantissa;
  int exponent;  // 0 when mantissa is 0
  const char* end;
};

// Reads the common decimal text in one pass, with the same mantissa,
// exponent and end as ParseFloat<10>. Returns false for every other text
// (no digit, more than 19 significant digits, a missing required exponent,
// infinity, NaN), which the general parser then reads from the start.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline bool ParseShortDecimal(const char* begin,
                                                           const char* end,
                                                           chars_format fmt,
                                                           ShortDecimal* out) {
  const char* p = begin;
  while (p != end && *p == '0') ++p;
  const char* const integer_begin = p;
  uint64_t mantissa = 0;
  if (end - p >= 2 && p[1] == '.' &&
      static_cast<unsigned char>(p[0] - '0') <= 9) {
    // One digit before the point, as in every exponential form.
    mantissa = static_cast<unsigned char>(p[0] - '0');
    ++p;
  } else {
    p = ReadDigitRun<true>(p, end, &mantissa);
  }
  ptrdiff_t significant = p - integer_begin;
  ptrdiff_t fraction = 0;
  bool any_digit = p != begin;
  if (p != end && *p == '.') {
    ++p;
    const char* const fraction_begin = p;
    // Zeros right after the point only scale the value.
    if (significant == 0) {
      while (p != end && *p == '0') ++p;
    }
    const char* const digits_begin = p;
    p = ReadDigitRun<false>(p, end, &mantissa);
    significant += p - digits_begin;
    fraction = p - fraction_begin;
    any_digit |= fraction != 0;
  }
  if (OLVT_PREDICT_FALSE(!any_digit ||
                         significant >
                             strings_internal::kDecimalMantissaDigitsMax ||
                         fraction >= strings_internal::kDecimalDigitLimit)) {
    return false;
  }
  const int format_bits = static_cast<int>(fmt) & 3;
  int literal_exponent = 0;
  if (format_bits != static_cast<int>(chars_format::fixed) && p != end &&
      (*p | 0x20) == 'e') {
    const char* const exponent_end =
        strings_internal::parse_internal::ParseExponent(p + 1, end,
                                                        &literal_exponent);
    if (exponent_end != nullptr) {
      p = exponent_end;
    } else if (format_bits == static_cast<int>(chars_format::scientific)) {
      return false;
    }
  } else if (format_bits == static_cast<int>(chars_format::scientific)) {
    return false;
  }
  out->mantissa = mantissa;
  out->exponent =
      mantissa != 0 ? literal_exponent - static_cast<int>(fraction) : 0;
  out->end = p;
  return true;
}

// The whole of from_chars for the common decimal text, small enough to
// keep in registers; everything else goes to FromCharsImpl.
template <typename T>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline from_chars_result FromChars(
    const char* first, const char* last, T& value, chars_format fmt) {
  using Traits = FloatTraits<T>;
  // Signs of random data are random: step over a '-' without a branch.
  const bool negative = first != last && *first == '-';
  const char* const begin = first + (negative ? 1 : 0);
  const bool hex_format = (fmt & chars_format::hex) == chars_format::hex;
  const bool hex_prefix =
      last - begin >= 2 && begin[0] == '0' && (begin[1] | 0x20) == 'x';
  ShortDecimal decimal;
  if (OLVT_PREDICT_FALSE(hex_format || hex_prefix ||
                         !ParseShortDecimal(begin, last, fmt, &decimal))) {
    return FromCharsImpl(first, last, value, fmt);
  }
  from_chars_result result{decimal.end, std::errc()};
  if (OLVT_PREDICT_FALSE(decimal.mantissa == 0)) {
    value = Signed(T(0), negative);
    return result;
  }
  if (ExactFastPath(decimal.mantissa, decimal.exponent, negative, &value)) {
    return result;
  }
  // Out of range on either side in one test; the side is data.
  constexpr int kRange = Traits::kEiselLemireMaxExclusiveExp10 -
                         Traits::kEiselLemireMinInclusiveExp10;
  if (OLVT_PREDICT_FALSE(
          static_cast<unsigned>(decimal.exponent -
                                Traits::kEiselLemireMinInclusiveExp10) >=
          static_cast<unsigned>(kRange))) {
    StoreOutOfRange(decimal.exponent > 0, negative, &value, &result);
    return result;
  }
  if (OLVT_PREDICT_TRUE(EiselLemire<T>(decimal.mantissa, decimal.exponent,
                                       negative, &value))) {
    return result;
  }
  ConvertShortDecimalSlow(decimal.mantissa, decimal.exponent, negative, &value,
                          &result);
  return result;
}

}  // namespace

from_chars_result from_chars(const char* first, const char* last, double& value,
                             chars_format fmt) {
  return FromChars(first, last, value, fmt);
}

from_chars_result from_chars(const char* first, const char* last, float& value,
                             chars_format fmt) {
  return FromChars(first, last, value, fmt);
}

OLVT_NAMESPACE_END
}  // namespace olvt
