// Integer and floating-point values to decimal text, and text to integers,
// floats and booleans, without locale, state or allocation.

#include "olvt/strings/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/numeric/int128.h"
#include "olvt/strings/ascii.h"
#include "olvt/strings/charconv.h"
#include "olvt/strings/match.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace numbers_internal {

const char kHexChar[17] = "0123456789abcdef";

const char kHexTable[513] =
    "000102030405060708090a0b0c0d0e0f"
    "101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f"
    "303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f"
    "505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f"
    "707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f"
    "909192939495969798999a9b9c9d9e9f"
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
    "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
    "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
    "d0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeef"
    "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

namespace {

// Every byte of a word of unpacked digits turned into its ASCII digit.
constexpr uint64_t kEightZeroBytes = 0x3030303030303030ull;
constexpr uint32_t kFourZeroBytes = 0x30303030u;

// The eight decimal digits of n (below 10^8), one per byte, the most
// significant digit in the lowest byte. Each step splits every lane of the
// word by a reciprocal multiplication: (x * 10486) >> 20 is x / 100 for x up
// to 9999 (10486 = ceil(2^20 / 100)), and (x * 103) >> 10 is x / 10 for x up
// to 99 (103 = ceil(2^10 / 10)).
inline uint64_t PackEightDigits(uint32_t n) {
  uint64_t w = (n / 10000) | (static_cast<uint64_t>(n % 10000) << 32);
  const uint64_t hundreds = ((w * 10486) >> 20) & 0x0000007F0000007Full;
  w = hundreds + ((w - 100 * hundreds) << 16);
  const uint64_t tens = ((w * 103) >> 10) & 0x000F000F000F000Full;
  return tens + ((w - 10 * tens) << 8);
}

// The four decimal digits of n (below 10^4), one per byte, as above.
inline uint32_t PackFourDigits(uint32_t n) {
  uint32_t w = (n / 100) | ((n % 100) << 16);
  const uint32_t tens = ((w * 103) >> 10) & 0x000F000Fu;
  return tens + ((w - 10 * tens) << 8);
}

inline void Store64(char* out, uint64_t v) { std::memcpy(out, &v, 8); }
inline void Store32(char* out, uint32_t v) { std::memcpy(out, &v, 4); }
inline void Store16(char* out, uint16_t v) { std::memcpy(out, &v, 2); }

// The digits of n (10 to 10^8 - 1) without leading zeros: a leading zero
// digit is a zero low byte, so the trailing zero bits count them.
inline char* PutVariableEight(uint32_t n, char* out) {
  const uint64_t digits = PackEightDigits(n);
  const int zeros = __builtin_ctzll(digits) / 8;
  Store64(out, (digits + kEightZeroBytes) >> (8 * zeros));
  return out + 8 - zeros;
}

// All eight digits of n (below 10^8), leading zeros kept.
inline char* PutFullEight(uint32_t n, char* out) {
  Store64(out, PackEightDigits(n) + kEightZeroBytes);
  return out + 8;
}

// The digits of a 32-bit value, no sign, no NUL.
inline char* PutUnsigned32(uint32_t n, char* out) {
  if (n < 10) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  if (n < 100000000) return PutVariableEight(n, out);
  // 9 or 10 digits: the top part is 1 to 42.
  const uint32_t top = n / 100000000;
  const uint32_t tens = (top * 103) >> 10;
  uint32_t two = 0x3030u + tens + ((top - 10 * tens) << 8);
  const int one_digit = top < 10 ? 1 : 0;
  two >>= 8 * one_digit;
  Store16(out, static_cast<uint16_t>(two));
  out += 2 - one_digit;
  return PutFullEight(n % 100000000, out);
}

// The digits of a 64-bit value, no sign, no NUL.
inline char* PutUnsigned64(uint64_t n, char* out) {
  if (n <= std::numeric_limits<uint32_t>::max()) {
    return PutUnsigned32(static_cast<uint32_t>(n), out);
  }
  constexpr uint64_t kTen8 = 100000000;
  constexpr uint64_t kTen16 = kTen8 * kTen8;
  const uint32_t low = static_cast<uint32_t>(n % kTen8);
  if (n < kTen16) {
    out = PutVariableEight(static_cast<uint32_t>(n / kTen8), out);
    return PutFullEight(low, out);
  }
  // 17 to 20 digits: the top four (1 to 1844), then two full groups.
  const uint32_t top = static_cast<uint32_t>(n / kTen16);
  const uint32_t digits = PackFourDigits(top);
  const int zeros = __builtin_ctz(digits) / 8;
  Store32(out, (digits + kFourZeroBytes) >> (8 * zeros));
  out += 4 - zeros;
  out = PutFullEight(static_cast<uint32_t>((n / kTen8) % kTen8), out);
  return PutFullEight(low, out);
}

}  // namespace

char* FastIntToBuffer(uint32_t i, char* buffer) {
  buffer = PutUnsigned32(i, buffer);
  *buffer = '\0';
  return buffer;
}

char* FastIntToBuffer(int32_t i, char* buffer) {
  uint32_t magnitude = static_cast<uint32_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    magnitude = 0u - magnitude;
  }
  // The digit helpers, not the unsigned overload: a call between exported
  // functions of a shared library goes through the PLT and is not inlined.
  buffer = PutUnsigned32(magnitude, buffer);
  *buffer = '\0';
  return buffer;
}

char* FastIntToBuffer(uint64_t i, char* buffer) {
  buffer = PutUnsigned64(i, buffer);
  *buffer = '\0';
  return buffer;
}

char* FastIntToBuffer(int64_t i, char* buffer) {
  uint64_t magnitude = static_cast<uint64_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    magnitude = 0u - magnitude;
  }
  buffer = PutUnsigned64(magnitude, buffer);
  *buffer = '\0';
  return buffer;
}

namespace {

// ---- Six significant digits ------------------------------------------------

// 5^13, the largest power of five that fits in 32 bits.
constexpr uint32_t kFiveToThe13 = 1220703125u;
constexpr uint32_t kFiveToNth[13] = {
    1,     5,      25,      125,     625,      3125,     15625,
    78125, 390625, 1953125, 9765625, 48828125, 244140625};

using u128 = unsigned __int128;

// x shifted left until its top bit is set (x is not zero).
inline u128 Normalize(u128 x) {
  const uint64_t hi = static_cast<uint64_t>(x >> 64);
  if (hi == 0) {
    x <<= 64;
  }
  const uint64_t top = static_cast<uint64_t>(x >> 64);
  return x << __builtin_clzll(top);
}

// x times a 32-bit factor, keeping the top 128 bits of the 160-bit product:
// when the product's top 32 bits are not zero it is shifted right by their
// bit width and the low bits are dropped.
inline u128 MultiplyBy32(u128 x, uint32_t factor) {
  const u128 low = static_cast<u128>(static_cast<uint64_t>(x)) * factor;
  const u128 high = static_cast<u128>(static_cast<uint64_t>(x >> 64)) * factor;
  const u128 middle = (low >> 64) + static_cast<uint64_t>(high);
  const uint32_t top = static_cast<uint32_t>((high >> 64) + (middle >> 64));
  const u128 below = (middle << 64) | static_cast<uint64_t>(low);
  if (top == 0) return below;
  const int width = 32 - __builtin_clz(top);
  return (below >> width) | (static_cast<u128>(top) << (128 - width));
}

// v (in the high 64 bits) times 5^n, normalized.
u128 TimesFiveToThe(uint64_t v, int n) {
  u128 x = static_cast<u128>(v) << 64;
  while (n >= 13) {
    x = MultiplyBy32(x, kFiveToThe13);
    n -= 13;
  }
  x = MultiplyBy32(x, kFiveToNth[n]);
  return Normalize(x);
}

// Decides the rounding of a value whose scaled form lies within 1/65536 of a
// half: digits is the value truncated to six digits, exp the decimal
// exponent, magnitude the unscaled value. Returns the rounded six digits.
uint32_t RoundNearHalfExactly(double magnitude, uint32_t digits, int exp) {
  int binary_exp;
  const double fraction = std::frexp(magnitude, &binary_exp);
  // The 64-bit mantissa with its top bit set.
  const uint64_t mantissa =
      static_cast<uint64_t>(fraction * 9223372036854775808.0) * 2;
  const uint64_t half_up = 2 * static_cast<uint64_t>(digits) + 1;
  u128 a;
  u128 b;
  if (exp >= 6) {
    a = Normalize(static_cast<u128>(mantissa) << 64);
    b = TimesFiveToThe(half_up, exp - 5);
  } else {
    a = TimesFiveToThe(mantissa, 5 - exp);
    b = Normalize(static_cast<u128>(half_up) << 64);
  }
  if (a > b) return digits + 1;
  if (a == b) return digits + (digits & 1);
  return digits;
}

// Powers of ten by which the magnitude is scaled into six digits: the
// thresholds and steps of the binary search over the exponent.
struct ScaleStep {
  double threshold;
  int step;
  double factor;
};
constexpr ScaleStep kScaleDown[] = {
    {1e261, 256, 1e-256}, {1e133, 128, 1e-128}, {1e69, 64, 1e-64},
    {1e37, 32, 1e-32},    {1e21, 16, 1e-16},    {1e13, 8, 1e-8},
    {1e9, 4, 1e-4},       {1e7, 2, 0.01},       {1e6, 1, 0.1}};
constexpr ScaleStep kScaleUp[] = {
    {1e-250, 256, 1e256}, {1e-122, 128, 1e128}, {1e-58, 64, 1e64},
    {1e-26, 32, 1e32},    {1e-10, 16, 1e16},    {1e-2, 8, 1e8},
    {1e2, 4, 1e4},        {1e4, 2, 100.0},      {1e5, 1, 10.0}};

// Drops trailing '0's before end (not past first), then a trailing '.'.
char* TrimZeros(char* first, char* end, bool drop_point) {
  while (end > first && end[-1] == '0') --end;
  if (drop_point && end > first && end[-1] == '.') --end;
  return end;
}

// The six significant digits of d (positive and finite), rounded to
// nearest, and the decimal exponent of the first: d is about
// digits * 10^(exp - 5).
struct SixDigits {
  uint32_t digits;
  int exp;
};

SixDigits RoundToSixDigits(double d) {
  const double magnitude = d;
  int exp = 5;
  if (d >= 999999.5) {
    for (const ScaleStep& s : kScaleDown) {
      if (d >= s.threshold) {
        exp += s.step;
        d *= s.factor;
      }
    }
  } else {
    for (const ScaleStep& s : kScaleUp) {
      if (d < s.threshold) {
        exp -= s.step;
        d *= s.factor;
      }
    }
  }
  const uint64_t scaled = static_cast<uint64_t>(d * 65536);
  const uint64_t below = scaled & 0xFFFF;
  uint32_t digits;
  if (below != 32767 && below != 32768) {
    digits = static_cast<uint32_t>((scaled + 32768) >> 16);
  } else {
    digits = RoundNearHalfExactly(magnitude,
                                  static_cast<uint32_t>(scaled >> 16), exp);
  }
  if (digits >= 1000000) {
    digits = 100000;
    exp += 1;
  }
  return {digits, exp};
}

// Writes the six digits with decimal exponent exp (-4 to 5) without an
// exponent, trailing zeros and point dropped; returns the end.
char* WriteFixedForm(const char (&six)[6], int exp, char* out) {
  if (exp == 5) {
    std::memcpy(out, six, 6);
    return out + 6;
  }
  if (exp == 4) {
    std::memcpy(out, six, 5);
    out += 5;
    if (six[5] != '0') {
      *out++ = '.';
      *out++ = six[5];
    }
    return out;
  }
  if (exp == 3) {
    std::memcpy(out, six, 4);
    out += 4;
    if (six[4] != '0' || six[5] != '0') {
      *out++ = '.';
      *out++ = six[4];
      if (six[5] != '0') *out++ = six[5];
    }
    return out;
  }
  if (exp >= 0) {
    char* const start = out;
    std::memcpy(out, six, exp + 1);
    out += exp + 1;
    *out++ = '.';
    std::memcpy(out, six + exp + 1, 5 - exp);
    out += 5 - exp;
    return TrimZeros(start, out, true);
  }
  *out++ = '0';
  *out++ = '.';
  for (int i = 0; i < -exp - 1; ++i) *out++ = '0';
  std::memcpy(out, six, 6);
  return TrimZeros(out, out + 6, false);
}

// Writes the six digits as d.ddddd (trailing zeros and point dropped) and
// the exponent, signed and of at least two digits; returns the end.
char* WriteExponentForm(const char (&six)[6], int exp, char* out) {
  char* const start = out;
  *out++ = six[0];
  *out++ = '.';
  std::memcpy(out, six + 1, 5);
  out = TrimZeros(start, out + 5, true);
  *out++ = 'e';
  *out++ = exp > 0 ? '+' : '-';
  int abs_exp = exp > 0 ? exp : -exp;
  if (abs_exp > 99) {
    *out++ = static_cast<char>('0' + abs_exp / 100);
    abs_exp %= 100;
  }
  PutTwoDigits(static_cast<uint32_t>(abs_exp), out);
  return out + 2;
}

}  // namespace

size_t SixDigitsToBuffer(double d, char* const buffer) {
  char* out = buffer;
  if (std::isnan(d)) {
    std::memcpy(out, "nan", 4);
    return 3;
  }
  if (d == 0) {
    if (std::signbit(d)) *out++ = '-';
    *out++ = '0';
    *out = '\0';
    return static_cast<size_t>(out - buffer);
  }
  if (d < 0) {
    *out++ = '-';
    d = -d;
  }
  if (d > std::numeric_limits<double>::max()) {
    std::memcpy(out, "inf", 4);
    return static_cast<size_t>(out + 3 - buffer);
  }
  SixDigits rounded = RoundToSixDigits(d);
  char six[6];
  for (int i = 5; i >= 0; --i) {
    six[i] = static_cast<char>('0' + rounded.digits % 10);
    rounded.digits /= 10;
  }
  out = rounded.exp >= -4 && rounded.exp <= 5
            ? WriteFixedForm(six, rounded.exp, out)
            : WriteExponentForm(six, rounded.exp, out);
  *out = '\0';
  return static_cast<size_t>(out - buffer);
}

namespace {

// ---- Integer parsing --------------------------------------------------------

// The value of a digit character in bases up to 36; 36 (never a digit) for
// every other byte, including all from 0x80 up.
constexpr int8_t DigitValue(int c) {
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A' + 10);
  return 36;
}

struct CharDigitTable {
  int8_t value[256];
};
constexpr CharDigitTable MakeCharDigitValue() {
  CharDigitTable t{};
  for (int c = 0; c < 256; ++c) t.value[c] = DigitValue(c);
  return t;
}
constexpr CharDigitTable kCharDigitValue = MakeCharDigitValue();

// Per base b (2 to 36): the type's maximum / b and minimum / b (rounded
// toward zero); entries 0 and 1 are 0.
template <typename T>
struct LimitsByBase {
  T upper[37];
  T lower[37];
};
// Limits of the native 128-bit types, which std::numeric_limits may not
// describe in strict standard mode.
template <typename T>
struct Limits {
  static constexpr T kMax = std::numeric_limits<T>::max();
  static constexpr T kMin = std::numeric_limits<T>::min();
};
template <>
struct Limits<unsigned __int128> {
  static constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
  static constexpr unsigned __int128 kMin = 0;
};
template <>
struct Limits<__int128> {
  static constexpr __int128 kMax =
      static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  static constexpr __int128 kMin = -kMax - 1;
};

template <typename T>
struct LimitTables {
  static constexpr LimitsByBase<T> Make() {
    LimitsByBase<T> t{};
    for (int b = 2; b <= 36; ++b) {
      t.upper[b] = static_cast<T>(Limits<T>::kMax / b);
      t.lower[b] = static_cast<T>(Limits<T>::kMin / b);
    }
    return t;
  }
  static constexpr LimitsByBase<T> kTables = Make();
};

template <typename T>
constexpr bool kIsSigned = static_cast<T>(-1) < static_cast<T>(0);

// The number of decimal digits that always fit T (0 for the 128-bit types,
// which then take the checked loop).
template <typename T>
constexpr size_t kSafeDecimalDigits =
    static_cast<size_t>(std::numeric_limits<T>::digits10);

// Trims, reads the sign and the base prefix. Returns false on bad text;
// *rest is then the digits, *negative the sign and *base the final base.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline bool ParsePrefix(std::string_view text,
                                                     std::string_view* rest,
                                                     bool* negative,
                                                     int* base) {
  if (text.data() == nullptr) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last && ascii_isspace(static_cast<unsigned char>(*first))) {
    ++first;
  }
  while (last > first && ascii_isspace(static_cast<unsigned char>(last[-1]))) {
    --last;
  }
  if (first == last) return false;
  text = std::string_view(first, static_cast<size_t>(last - first));
  *negative = false;
  if (text[0] == '-' || text[0] == '+') {
    *negative = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return false;
  }
  const auto is_x = [](char c) { return c == 'x' || c == 'X'; };
  if (*base == 16) {
    if (text.size() >= 2 && text[0] == '0' && is_x(text[1])) {
      text.remove_prefix(2);
      if (text.empty()) return false;
    }
  } else if (*base == 0) {
    if (text.size() == 1) {
      if (text[0] == '0') {
        *base = 8;
        text.remove_prefix(1);
      } else {
        *base = 10;
      }
    } else if (text[0] == '0') {
      *base = 8;
      text.remove_prefix(1);
      if (is_x(text[0])) {
        *base = 16;
        text.remove_prefix(1);
        if (text.empty()) return false;
      }
    } else {
      *base = 10;
    }
  } else if (*base < 2 || *base > 36) {
    return false;
  }
  *rest = text;
  return true;
}

// The one integer parser, over the native type T.
template <typename T>
bool SafeParse(std::string_view text, T* value, int base) {
  *value = 0;
  std::string_view digits;
  bool negative;
  if (!ParsePrefix(text, &digits, &negative, &base)) return false;
  if (!kIsSigned<T> && negative) return false;
  T v = 0;
  // The first digits10 decimal digits cannot overflow: read them without
  // the range checks, and only the rest with them.
  if (base == 10) {
    const size_t n = std::min(digits.size(), kSafeDecimalDigits<T>);
    size_t i = 0;
    if (!negative) {
      for (; i < n; ++i) {
        const unsigned digit =
            static_cast<unsigned char>(digits[i]) - unsigned{'0'};
        if (digit > 9) break;
        v = static_cast<T>(v * 10 + static_cast<T>(digit));
      }
    } else {
      for (; i < n; ++i) {
        const unsigned digit =
            static_cast<unsigned char>(digits[i]) - unsigned{'0'};
        if (digit > 9) break;
        v = static_cast<T>(v * 10 - static_cast<T>(digit));
      }
    }
    digits.remove_prefix(i);
    if (digits.empty()) {
      *value = v;
      return true;
    }
  }
  const LimitsByBase<T>& limits = LimitTables<T>::kTables;
  if (!negative) {
    const T upper = limits.upper[base];
    for (char c : digits) {
      const int digit = kCharDigitValue.value[static_cast<unsigned char>(c)];
      if (digit >= base) {
        *value = v;
        return false;
      }
      if (v > upper) {
        *value = Limits<T>::kMax;
        return false;
      }
      v = static_cast<T>(v * base);
      if (v > static_cast<T>(Limits<T>::kMax - digit)) {
        *value = Limits<T>::kMax;
        return false;
      }
      v = static_cast<T>(v + digit);
    }
  } else {
    const T lower = limits.lower[base];
    for (char c : digits) {
      const int digit = kCharDigitValue.value[static_cast<unsigned char>(c)];
      if (digit >= base) {
        *value = v;
        return false;
      }
      if (v < lower) {
        *value = Limits<T>::kMin;
        return false;
      }
      v = static_cast<T>(v * base);
      if (v < static_cast<T>(Limits<T>::kMin + digit)) {
        *value = Limits<T>::kMin;
        return false;
      }
      v = static_cast<T>(v - digit);
    }
  }
  *value = v;
  return true;
}

// The text of a fatal check failure names the source file and line given
// here, so that reports do not depend on where this file happens to be
// built from.
constexpr const char kNumbersFile[] = "numbers.cc";
constexpr int kAtobNullOutLine = 113;

}  // namespace

bool safe_strto8_base(std::string_view text, int8_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strto16_base(std::string_view text, int16_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strto32_base_slow(std::string_view text, int32_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strto64_base_slow(std::string_view text, int64_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strto128_base(std::string_view text, olvt::int128* value, int base) {
  __int128 v;
  const bool ok = SafeParse(text, &v, base);
  *value = v;
  return ok;
}
bool safe_strtou8_base(std::string_view text, uint8_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strtou16_base(std::string_view text, uint16_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strtou32_base_slow(std::string_view text, uint32_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strtou64_base_slow(std::string_view text, uint64_t* value, int base) {
  return SafeParse(text, value, base);
}
bool safe_strtou128_base(std::string_view text, olvt::uint128* value,
                         int base) {
  unsigned __int128 v;
  const bool ok = SafeParse(text, &v, base);
  *value = v;
  return ok;
}

// The inline parsers of the header keep their exported definitions for
// callers built against an earlier header: taking their addresses here
// emits them into this library.
struct ExportedInlineParsers {
  bool (*strto32)(std::string_view, int32_t*, int);
  bool (*strto64)(std::string_view, int64_t*, int);
  bool (*strtou32)(std::string_view, uint32_t*, int);
  bool (*strtou64)(std::string_view, uint64_t*, int);
};
[[gnu::used]] constexpr ExportedInlineParsers kExportedInlineParsers = {
    &safe_strto32_base, &safe_strto64_base, &safe_strtou32_base,
    &safe_strtou64_base};

}  // namespace numbers_internal

namespace {

template <typename Float>
bool SimpleAtoFloat(std::string_view text, Float* out) {
  *out = 0;
  text = StripAsciiWhitespace(text);
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  const char* const end = text.data() + text.size();
  const from_chars_result res =
      olvt::from_chars(text.data(), end, *out, chars_format::general);
  if (res.ec == std::errc::invalid_argument || res.ptr != end) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow stored the largest magnitude; underflow a signed zero.
    if (*out > 1) {
      *out = std::numeric_limits<Float>::infinity();
    } else if (*out < -1) {
      *out = -std::numeric_limits<Float>::infinity();
    }
  }
  return true;
}

}  // namespace

bool SimpleAtof(std::string_view text, float* out) {
  return SimpleAtoFloat(text, out);
}

bool SimpleAtod(std::string_view text, double* out) {
  return SimpleAtoFloat(text, out);
}

bool SimpleAtob(std::string_view text, bool* out) {
  if (out == nullptr) {
    raw_log_internal::RawLog(
        LogSeverity::kFatal, numbers_internal::kNumbersFile,
        numbers_internal::kAtobNullOutLine, "Check %s failed: %s",
        "out != nullptr", "Output pointer must not be nullptr.");
  }
  for (const char* word : {"true", "t", "yes", "y", "1"}) {
    if (EqualsIgnoreCase(text, word)) {
      *out = true;
      return true;
    }
  }
  for (const char* word : {"false", "f", "no", "n", "0"}) {
    if (EqualsIgnoreCase(text, word)) {
      *out = false;
      return true;
    }
  }
  return false;
}

OLVT_NAMESPACE_END
}  // namespace olvt
