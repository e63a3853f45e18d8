// Number text conversion checked against the standard library (to_chars,
// from_chars, strtoll, strtoull, strtod, strtof) and glibc snprintf("%g").

#include "olvt/strings/numbers.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/numeric/int128.h"

namespace olvt {
// Checks the digit writers and the parsers with fixed edge values, with sweeps over powers of ten,
// digit counts and bases, and with random inputs compared against a second implementation. Small
// helpers turn the buffer-based writers into strings and check the buffer contract on the way, so
// that the tests themselves compare plain text. The generators have fixed seeds, so a failing
// input comes back on the next run. The tests share no data and may run in any order. The one
// piece of outside state is errno, which has to be cleared before each strtoll or strtoull call
// whose range error is examined.
OLVT_NAMESPACE_BEGIN
namespace {

using numbers_internal::FastIntToBuffer;
using numbers_internal::kFastToBufferSize;

// The text FastIntToBuffer gives for v, checking that the returned pointer
// addresses the NUL and that nothing past the buffer contract is touched.
template <typename T>
std::string FastText(T v) {
  // The eight extra bytes, indexes 21 to 28, are a guard zone. 'Z' is not a digit, a sign or a
  // NUL, so a stray write of number text there shows up.
  char buf[kFastToBufferSize + 8];
  std::memset(buf, 'Z', sizeof(buf));
  char* end = FastIntToBuffer(v, buf);
  EXPECT_EQ(*end, '\0');
  // Catches a NUL stored too early, which the check of *end alone would miss: for 10, end - buf
  // and strlen must both be 2.
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(end - buf));
  // Starts at the contract size, not just after the NUL, because the writer may scribble between
  // the NUL and that size.
  for (size_t i = kFastToBufferSize; i < sizeof(buf); ++i) {
    EXPECT_EQ(buf[i], 'Z') << "byte " << i << " written for " << buf;
  }
  return std::string(buf, end);
}

// Oracle: std::to_chars.
template <typename T>
std::string ToCharsText(T v) {
  // 32 bytes exceed the 20 characters of the longest 64-bit value, so to_chars cannot run out of
  // room and res.ec needs no check. It writes no NUL, hence the string built from res.ptr.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, res.ptr);
}

// The values sit where the digit count changes (8 to 9, 9 to 10, 16 to 17 digits), at the 32-bit
// boundary and at the type limits.
TEST(FastIntToBuffer, EdgeValues) {
  EXPECT_EQ(FastText(int32_t{0}), "0");
  EXPECT_EQ(FastText(uint32_t{9}), "9");
  EXPECT_EQ(FastText(uint32_t{10}), "10");
  EXPECT_EQ(FastText(uint32_t{99999999}), "99999999");
  EXPECT_EQ(FastText(uint32_t{100000000}), "100000000");
  EXPECT_EQ(FastText(uint32_t{999999999}), "999999999");
  EXPECT_EQ(FastText(uint32_t{4294967295u}), "4294967295");
  // The magnitude 2147483648 is one more than int32_t can hold, so a writer that negated the value
  // in its own type would overflow here. The int64_t minimum below is the same case.
  EXPECT_EQ(FastText(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(FastText(std::numeric_limits<int32_t>::max()), "2147483647");
  EXPECT_EQ(FastText(uint64_t{1} << 32), "4294967296");
  EXPECT_EQ(FastText(uint64_t{9999999999999999}), "9999999999999999");
  EXPECT_EQ(FastText(uint64_t{10000000000000000}), "10000000000000000");
  EXPECT_EQ(FastText(std::numeric_limits<uint64_t>::max()),
            "18446744073709551615");
  EXPECT_EQ(FastText(std::numeric_limits<int64_t>::min()),
            "-9223372036854775808");
  EXPECT_EQ(FastText(int64_t{-1}), "-1");
  EXPECT_EQ(FastText(int64_t{0}), "0");
}

// These types reach the writer through the template overload, which widens by size and signedness:
// -300 becomes an int32_t and keeps its sign, and the unsigned char prints as the number 255, not
// as a character. Where int64_t is long, long long is a distinct type and takes this path too.
TEST(FastIntToBuffer, OtherIntegerTypesUseTheirWidth) {
  EXPECT_EQ(FastText(static_cast<short>(-300)), "-300");
  EXPECT_EQ(FastText(static_cast<unsigned char>(255)), "255");
  EXPECT_EQ(FastText(std::numeric_limits<long long>::min()),
            "-9223372036854775808");
  EXPECT_EQ(FastText(std::numeric_limits<unsigned long long>::max()),
            "18446744073709551615");
}

TEST(FastIntToBuffer, AgreesWithToCharsAtEveryPowerOfTenBoundary) {
  uint64_t p = 1;
  for (int k = 0; k < 20; ++k) {
    // For p = 1000 this gives 999, 1000 and 1001, the last value with three digits and the first
    // two with four.
    for (uint64_t v : {p - 1, p, p + 1}) {
      EXPECT_EQ(FastText(v), ToCharsText(v));
      const int64_t s = static_cast<int64_t>(v);
      EXPECT_EQ(FastText(s), ToCharsText(s));
      // Negating s cannot overflow: that would need v to be 2^63, which is not next to a power of
      // ten. For k = 19 the cast has already made s negative, so -s is the positive one.
      EXPECT_EQ(FastText(-s), ToCharsText(-s));
      // Above 32 bits the cast keeps the low half, so 10^10 is tested as 1410065408. Such values
      // are no longer near a power of ten but are still valid comparisons.
      const uint32_t u32 = static_cast<uint32_t>(v);
      EXPECT_EQ(FastText(u32), ToCharsText(u32));
      const int32_t s32 = static_cast<int32_t>(v);
      EXPECT_EQ(FastText(s32), ToCharsText(s32));
    }
    // 10^19 is the largest power of ten in uint64_t; one more multiplication would wrap.
    if (k < 19) p *= 10;
  }
}

TEST(FastIntToBuffer, AgreesWithToCharsOnRandomMagnitudes) {
  // Random bit lengths, so that every digit count is well covered.
  std::mt19937_64 rng(0x5eed0005);
  for (int iter = 0; iter < 200000; ++iter) {
    // The shift of 0 to 63 leaves 64 down to 1 random bits. Without it nearly all values would
    // have 19 or 20 digits.
    const uint64_t v = rng() >> (rng() % 64);
    // ASSERT ends the test at the first mismatch, where EXPECT could print a failure for each of
    // the 200000 rounds.
    ASSERT_EQ(FastText(v), ToCharsText(v));
    const int64_t s = static_cast<int64_t>(v);
    ASSERT_EQ(FastText(s), ToCharsText(s));
    const uint32_t u32 = static_cast<uint32_t>(v);
    ASSERT_EQ(FastText(u32), ToCharsText(u32));
    // Bit 31 of v often survives the shift, so this cast yields many negative values, while s
    // above is negative only when the shift is 0 and the top bit is set.
    const int32_t s32 = static_cast<int32_t>(v);
    ASSERT_EQ(FastText(s32), ToCharsText(s32));
  }
}

// Covers the whole permitted range of the multiply-and-shift division. For 42, 42 * 103 is 4326,
// which shifted right by 10 is 4, and 42 - 40 leaves 2. The third byte proves that no NUL is
// written.
TEST(PutTwoDigits, WritesEveryPair) {
  for (uint32_t i = 0; i < 100; ++i) {
    char buf[3] = {'x', 'x', 'x'};
    numbers_internal::PutTwoDigits(i, buf);
    EXPECT_EQ(buf[0], static_cast<char>('0' + i / 10));
    EXPECT_EQ(buf[1], static_cast<char>('0' + i % 10));
    EXPECT_EQ(buf[2], 'x');
  }
}

TEST(HexTables, MatchTheirDefinition) {
  EXPECT_STREQ(numbers_internal::kHexChar, "0123456789abcdef");
  // 256 pairs of two characters fill indexes 0 to 511, which puts the terminator at 512.
  EXPECT_EQ(numbers_internal::kHexTable[512], '\0');
  for (int b = 0; b < 256; ++b) {
    // Two digits and the NUL of snprintf. The table has no NUL between pairs, so both sides are
    // compared as views of length 2; the pair for 10 is "0a" at offset 20.
    char expect[3];
    std::snprintf(expect, sizeof(expect), "%02x", b);  // Oracle: snprintf.
    EXPECT_EQ(std::string_view(numbers_internal::kHexTable + 2 * b, 2),
              std::string_view(expect, 2));
  }
}

// Returns the text SixDigitsToBuffer gives for d, after checking that the returned length and the
// NUL agree. The spare bytes keep a slightly overlong text inside the array, so that the length
// check can report it.
std::string SixDigits(double d) {
  char buf[numbers_internal::kSixDigitsToBufferSize + 8];
  std::memset(buf, 'Z', sizeof(buf));
  const size_t n = numbers_internal::SixDigitsToBuffer(d, buf);
  EXPECT_EQ(buf[n], '\0');
  EXPECT_EQ(std::strlen(buf), n);
  // Strictly less, since the NUL needs a byte too: the longest text, such as "-1.79769e+308", has
  // 13 characters in a buffer of 14.
  EXPECT_LT(n, numbers_internal::kSixDigitsToBufferSize);
  return std::string(buf, n);
}

// Oracle: glibc snprintf("%g"), which rounds the exact value half to even.
std::string PrintfG(double d) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%g", d);
  return buf;
}

// Fixed notation serves decimal exponents from -4 to 5 and scientific notation the rest, hence the
// pairs 0.0001 and 0.00001, and 123456.5 and 1234567. Trailing zeros are dropped after the decimal
// point only, so 1230.0 stays "1230".
TEST(SixDigitsToBuffer, EdgeValues) {
  EXPECT_EQ(SixDigits(0.0), "0");
  EXPECT_EQ(SixDigits(-0.0), "-0");
  EXPECT_EQ(SixDigits(std::nan("")), "nan");
  // The sign of a NaN is dropped, unlike the sign of zero or of infinity.
  EXPECT_EQ(SixDigits(-std::nan("")), "nan");
  EXPECT_EQ(SixDigits(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(SixDigits(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(SixDigits(std::numeric_limits<double>::max()), "1.79769e+308");
  EXPECT_EQ(SixDigits(-std::numeric_limits<double>::max()), "-1.79769e+308");
  EXPECT_EQ(SixDigits(std::numeric_limits<double>::denorm_min()),
            "4.94066e-324");
  EXPECT_EQ(SixDigits(1), "1");
  EXPECT_EQ(SixDigits(10), "10");
  EXPECT_EQ(SixDigits(0.1), "0.1");
  EXPECT_EQ(SixDigits(0.5), "0.5");
  EXPECT_EQ(SixDigits(1234567), "1.23457e+06");
  EXPECT_EQ(SixDigits(0.0001), "0.0001");
  EXPECT_EQ(SixDigits(0.00001), "1e-05");
  EXPECT_EQ(SixDigits(1e100), "1e+100");
  // These halves are exact in binary, so they are true ties and go to the even neighbour: 100000.5
  // down to 100000, 100001.5 up to 100002.
  EXPECT_EQ(SixDigits(100000.5), "100000");
  EXPECT_EQ(SixDigits(100001.5), "100002");
  EXPECT_EQ(SixDigits(123456.5), "123456");
  // The tie rounds to 1000000, which carries into a seventh digit. The exponent becomes 6,
  // notation switches to scientific, and the zeros of the mantissa vanish.
  EXPECT_EQ(SixDigits(999999.5), "1e+06");
  EXPECT_EQ(SixDigits(1e-5), "1e-05");
  EXPECT_EQ(SixDigits(-1.5), "-1.5");
  EXPECT_EQ(SixDigits(12345.6), "12345.6");
  EXPECT_EQ(SixDigits(1234.5), "1234.5");
  EXPECT_EQ(SixDigits(1234.56), "1234.56");
  EXPECT_EQ(SixDigits(1230.0), "1230");
  EXPECT_EQ(SixDigits(1200.5), "1200.5");
}

TEST(SixDigitsToBuffer, AgreesWithPrintfOnTiesAndPowers) {
  // Besides exact ties, the list has values just on either side of a carry: 0.000999999 keeps its
  // six digits, while 0.00099999951 rounds up to 0.001. The smallest subnormal and the smallest
  // normal double are here as well.
  for (double d : {100001.5,
                   999999.5,
                   0.0001,
                   1e-5,
                   100000.5,
                   123456.5,
                   2.5,
                   0.125,
                   1e21,
                   1e22,
                   1e23,
                   999999.4999,
                   9.999995,
                   0.000999999,
                   0.00099999951,
                   5e-324,
                   2.2250738585072014e-308,
                   1.5e300,
                   8.5e-5,
                   4.5e15}) {
    EXPECT_EQ(SixDigits(d), PrintfG(d)) << d;
    EXPECT_EQ(SixDigits(-d), PrintfG(-d)) << -d;
  }
  // Spans the decimal exponents of double: 10^-323 is still a nonzero subnormal, and 10^309 would
  // be infinity.
  for (int e = -323; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    EXPECT_EQ(SixDigits(p), PrintfG(p)) << e;
    // n + 0.5 at the sixth digit, scaled to every exponent.
    const double tie = 1234565 * std::pow(10.0, e - 7);
    // For e = 7 the value is exactly 1234565, a real tie that goes to 1.23456e+06. At most other
    // scales the product is inexact and lies slightly to one side, so the writer must decide from
    // the exact binary value, not from the apparent decimal digits.
    EXPECT_EQ(SixDigits(tie), PrintfG(tie)) << e;
  }
}

TEST(SixDigitsToBuffer, AgreesWithPrintfOnAMillionRandomDoubles) {
  std::mt19937_64 rng(0x51c5d161);
  for (int iter = 0; iter < 1000000; ++iter) {
    double d;
    if (iter % 2 == 0) {
      // Random bits make each exponent field equally likely, so huge, tiny, subnormal and infinite
      // values turn up, not just numbers of ordinary size.
      const uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof(d));
      if (std::isnan(d)) continue;  // printf writes "-nan"; we never sign it.
    } else {
      // Few-digit values and halves, where the ties are.
      d = static_cast<double>(rng() % 20000001) / 2 *
          std::pow(10.0, static_cast<int>(rng() % 40) - 20);
    }
    // Hexfloat prints the exact value. The default six digits could not identify the failing
    // double.
    ASSERT_EQ(SixDigits(d), PrintfG(d)) << std::hexfloat << d;
  }
}

// ---- Integer parsers --------------------------------------------------------

using numbers_internal::safe_strto128_base;
using numbers_internal::safe_strto16_base;
using numbers_internal::safe_strto32_base;
using numbers_internal::safe_strto64_base;
using numbers_internal::safe_strto8_base;
using numbers_internal::safe_strtou128_base;
using numbers_internal::safe_strtou16_base;
using numbers_internal::safe_strtou32_base;
using numbers_internal::safe_strtou64_base;
using numbers_internal::safe_strtou8_base;

// One row of the parser table: the text, the base to read it in, and the expected outcome.
struct ParseCase {
  const char* text;
  int base;
  bool ok;
  // Expected in *value afterwards, whether the parse succeeds or not; on failure it is 0, the
  // partial value or the limit.
  int64_t value;
};

TEST(SafeStrto, TrimmingSignsPrefixesAndPartialStores) {
  // In base 0 the first characters choose the base: "010" is octal 8, while "09" also selects
  // octal, stops at the 9 and leaves 0. A blank inside the text counts as a bad digit, so "12 3"
  // leaves 12. The byte 0xB1 is negative where char is signed, and must still be rejected as a
  // digit. Bases 1, 37 and -1 lie outside the supported set and store 0.
  const ParseCase kCases[] = {
      {" 42 ", 10, true, 42},
      {"\t\n42\v\f\r", 10, true, 42},
      {"", 10, false, 0},
      {"   ", 10, false, 0},
      {"+", 10, false, 0},
      {"-", 10, false, 0},
      {"+7", 10, true, 7},
      {"-7", 10, true, -7},
      {"0x", 16, false, 0},
      {"0x1F", 16, true, 31},
      {"0x1F", 0, true, 31},
      {"0X1f", 16, true, 31},
      {"0X1f", 0, true, 31},
      {"1f", 16, true, 31},
      {"-0x10", 16, true, -16},
      {"0x", 0, false, 0},
      {"010", 0, true, 8},
      {"09", 0, false, 0},
      {"0", 0, true, 0},
      {"-0", 0, true, 0},
      {"-0", 10, true, 0},
      {"7", 0, true, 7},
      {"12a", 10, false, 12},
      {"12 3", 10, false, 12},
      {"1", 1, false, 0},
      {"1", 37, false, 0},
      {"1", -1, false, 0},
      {"z", 36, true, 35},
      {"Z", 36, true, 35},
      {"0x10", 10, false, 0},
      {"--1", 10, false, 0},
      {"+-1", 10, false, 0},
      {"1\xB1", 10, false, 1},
      {"101", 2, true, 5},
      {"102", 2, false, 2},
      {"0x1G", 16, false, 1},
      {"-9223372036854775808", 10, true, INT64_MIN},
      {"9223372036854775807", 10, true, INT64_MAX},
      {"9223372036854775808", 10, false, INT64_MAX},
      {"-9223372036854775809", 10, false, INT64_MIN},
      {"99999999999999999999999", 10, false, INT64_MAX},
  };
  for (const ParseCase& c : kCases) {
    // No row expects 99, so a parser that leaves the output untouched fails the value check.
    int64_t v = 99;
    EXPECT_EQ(safe_strto64_base(c.text, &v, c.base), c.ok)
        << c.text << " base " << c.base;
    EXPECT_EQ(v, c.value) << c.text << " base " << c.base;
  }
  int64_t v = 5;
  // A default view has a null data pointer as well as length 0, so the length must be tested
  // before any byte is read.
  EXPECT_FALSE(safe_strto64_base(std::string_view(), &v, 10));
  EXPECT_EQ(v, 0);
}

TEST(SafeStrto, NarrowTypesSaturate) {
  int8_t i8 = 5;
  EXPECT_FALSE(safe_strto8_base("128", &i8, 10));
  EXPECT_EQ(i8, 127);
  EXPECT_FALSE(safe_strto8_base("-129", &i8, 10));
  EXPECT_EQ(i8, -128);
  EXPECT_TRUE(safe_strto8_base("-128", &i8, 10));
  EXPECT_EQ(i8, -128);
  // Hexadecimal 80 is 128, allowed only with the minus sign, since the negative limit is one
  // larger than the positive one.
  EXPECT_TRUE(safe_strto8_base("-80", &i8, 16));
  EXPECT_EQ(i8, -128);
  uint8_t u8 = 5;
  // The unsigned parsers refuse a minus sign outright and store 0 instead of wrapping to 255. Even
  // "-0" below is refused, although its value would fit.
  EXPECT_FALSE(safe_strtou8_base("-1", &u8, 10));
  EXPECT_EQ(u8, 0);
  EXPECT_TRUE(safe_strtou8_base("+255", &u8, 10));
  EXPECT_EQ(u8, 255);
  EXPECT_FALSE(safe_strtou8_base("256", &u8, 10));
  EXPECT_EQ(u8, 255);
  EXPECT_FALSE(safe_strtou8_base("-0", &u8, 10));
  int16_t i16;
  EXPECT_FALSE(safe_strto16_base("40000", &i16, 10));
  EXPECT_EQ(i16, 32767);
  uint16_t u16;
  EXPECT_TRUE(safe_strtou16_base("ffff", &u16, 16));
  EXPECT_EQ(u16, 65535);
  int32_t i32;
  // The inline reader takes ten digits but finds 2147483649 above its limit of 2147483648 for
  // negative values, so the general parser supplies the saturated minimum.
  EXPECT_FALSE(safe_strto32_base("-2147483649", &i32, 10));
  EXPECT_EQ(i32, INT32_MIN);
  uint32_t u32;
  // An octal 3 followed by ten 7s is 2 + 30 = 32 one bits.
  EXPECT_TRUE(safe_strtou32_base("37777777777", &u32, 8));
  EXPECT_EQ(u32, UINT32_MAX);
  uint64_t u64;
  // Twenty digits are over the inline reader's cap of 19, so the general parser must accept the
  // type's maximum by itself.
  EXPECT_TRUE(safe_strtou64_base("18446744073709551615", &u64, 10));
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_FALSE(safe_strtou64_base("18446744073709551616", &u64, 10));
  EXPECT_EQ(u64, UINT64_MAX);
}

TEST(SafeStrto, HundredTwentyEightBits) {
  olvt::int128 i;
  // The magnitude is 2^127, valid only when negative; the same digits without the sign overflow by
  // one and saturate.
  EXPECT_TRUE(
      safe_strto128_base("-170141183460469231731687303715884105728", &i, 10));
  EXPECT_EQ(i, std::numeric_limits<olvt::int128>::min());
  EXPECT_FALSE(
      safe_strto128_base("170141183460469231731687303715884105728", &i, 10));
  EXPECT_EQ(i, std::numeric_limits<olvt::int128>::max());
  olvt::uint128 u;
  EXPECT_TRUE(safe_strtou128_base("0xffffffffffffffffffffffffffffffff", &u, 0));
  EXPECT_EQ(u, std::numeric_limits<olvt::uint128>::max());
  EXPECT_FALSE(safe_strtou128_base("-1", &u, 10));
  EXPECT_EQ(u, 0);
  // The text is 2^64, the first value that needs the upper half; a carry lost between the halves
  // would give 0.
  EXPECT_TRUE(safe_strtou128_base("18446744073709551616", &u, 10));
  EXPECT_EQ(u, olvt::MakeUint128(1, 0));
  // Goes through the public function, where the non-template int128 overload of SimpleParseInt
  // wins over the template. The template would not compile for this type, because it only serves
  // integers of up to 8 bytes.
  EXPECT_TRUE(SimpleAtoi("-12", &i));
  EXPECT_EQ(i, -12);
}

// Random texts of digits of a base (and a few bytes that are not), with an
// optional sign.
std::string RandomNumberText(std::mt19937_64& rng, int base) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  // A quarter of the texts get '-', a quarter '+', and half no sign.
  switch (rng() % 4) {
    case 0:
      s += '-';
      break;
    case 1:
      s += '+';
      break;
    default:
      break;
  }
  // One to 24 digits reach both sides of the 64-bit limit in the larger bases, while in base 2
  // even 24 digits fit into 32 bits.
  const size_t n = 1 + rng() % 24;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 40 == 0) {
      // Whether these bytes are bad depends on the base: '9' is a digit from base 10 up, 'G' from
      // 17 up, 'z' only in base 36, and '!' in none.
      s += "9zG!"[rng() % 4];
    } else {
      char c = kDigits[rng() % base];
      if (rng() % 2) c = static_cast<char>(std::toupper(c));
      s += c;
    }
  }
  return s;
}

TEST(SafeStrto, AgreesWithStrtollAndFromCharsInEveryBase) {
  // Oracles: strtoll / strtoull (full consumption, errno 0 and range) and
  // std::from_chars (which takes no '+').
  std::mt19937_64 rng(0xba5e2);
  for (int base = 2; base <= 36; ++base) {
    for (int iter = 0; iter < 3000; ++iter) {
      const std::string text = RandomNumberText(rng, base);
      const char* const end = text.c_str() + text.size();
      char* stop;
      // strtoll sets errno on overflow but does not clear it on success, so a range error from an
      // earlier text would otherwise count against this one.
      errno = 0;
      const long long ll = std::strtoll(text.c_str(), &stop, base);
      // When strtoll finds no digits, stop is the start of the text, so this comparison also
      // rejects a lone sign followed by a bad byte.
      const bool ll_ok = stop == end && errno == 0;
      int64_t v64;
      ASSERT_EQ(safe_strto64_base(text, &v64, base), ll_ok)
          << text << " " << base;
      // Stored values are compared on success only; what the parsers leave behind on failure is
      // covered by the fixed tables above.
      if (ll_ok) {
        ASSERT_EQ(v64, ll);
      }
      int32_t v32;
      // The narrower parsers must succeed exactly when the 64-bit value fits their type: 40000
      // passes here but has to fail for int16_t.
      const bool in32 = ll_ok && ll >= INT32_MIN && ll <= INT32_MAX;
      ASSERT_EQ(safe_strto32_base(text, &v32, base), in32) << text;
      if (in32) {
        ASSERT_EQ(v32, ll);
      }
      int16_t v16;
      ASSERT_EQ(safe_strto16_base(text, &v16, base),
                ll_ok && ll >= INT16_MIN && ll <= INT16_MAX)
          << text;
      int8_t v8;
      ASSERT_EQ(safe_strto8_base(text, &v8, base),
                ll_ok && ll >= INT8_MIN && ll <= INT8_MAX)
          << text;
      // strtoull accepts a minus sign and negates modulo 2^64, so it would take "-1", which the
      // unsigned parsers refuse.
      if (text[0] != '-') {
        // Needed again because strtoll may just have set errno for a value from 2^63 up that still
        // fits in 64 unsigned bits.
        errno = 0;
        const unsigned long long ull = std::strtoull(text.c_str(), &stop, base);
        const bool ull_ok = stop == end && errno == 0;
        uint64_t u64;
        ASSERT_EQ(safe_strtou64_base(text, &u64, base), ull_ok) << text;
        if (ull_ok) {
          ASSERT_EQ(u64, ull);
        }
        uint32_t u32;
        ASSERT_EQ(safe_strtou32_base(text, &u32, base),
                  ull_ok && ull <= UINT32_MAX)
            << text;
      }
      if (text[0] != '+') {
        int64_t fc;
        const auto res = std::from_chars(text.data(), end, fc, base);
        // The error code reports overflow and missing digits, the pointer reports unread text. On
        // an error fc is not written, so it is read only when both conditions hold.
        const bool fc_ok = res.ec == std::errc() && res.ptr == end;
        ASSERT_EQ(safe_strto64_base(text, &v64, base), fc_ok) << text;
        if (fc_ok) {
          ASSERT_EQ(v64, fc);
        }
      }
    }
  }
}

// The inline decimal reader of the 32- and 64-bit parsers must hand every
// text it does not take to the general parser and agree with it on all
// others: both the result and the stored value, including the partial and
// saturated values of failures. Oracle: the exported general parser
// (itself checked against strtoll above), on texts around the reader's
// limits: 8, 16 and 19 digits (its word steps and digit cap), 20 digits,
// the types' limits and one past them, signs, blanks and a bad digit at
// every position.
template <typename T>
void ExpectInlineAgreesWithGeneral(bool (*inline_parser)(std::string_view, T*,
                                                         int),
                                   bool (*general)(std::string_view, T*, int),
                                   const std::string& text) {
  // Both start from the same value, so if just one parser fails to store its result, the
  // comparison of values shows it.
  T fast = 7;
  T slow = 7;
  // The base is 10 because the inline reader is tried for no other. A failed ASSERT returns from
  // this helper only; the caller's loop goes on to the next text.
  ASSERT_EQ(inline_parser(text, &fast, 10), general(text, &slow, 10))
      << "\"" << text << "\"";
  ASSERT_EQ(fast, slow) << "\"" << text << "\"";
}

std::vector<std::string> InlineReaderBoundaryTexts() {
  // The longest run of zeros has more digits than the reader accepts, so a text worth only 0 must
  // still reach the general parser. The 32-bit limits are ordinary values for the 64-bit parsers
  // and edge cases for the 32-bit ones.
  static const char* const kFixed[] = {"",
                                       "-",
                                       "+",
                                       "--1",
                                       "-+1",
                                       " 1",
                                       "1 ",
                                       "+1",
                                       "0",
                                       "-0",
                                       "00000000",
                                       "-00000000",
                                       "0000000000000000000",
                                       "00000000000000000000",
                                       "2147483647",
                                       "2147483648",
                                       "-2147483648",
                                       "-2147483649",
                                       "4294967295",
                                       "4294967296",
                                       "9223372036854775807",
                                       "9223372036854775808",
                                       "-9223372036854775808",
                                       "-9223372036854775809",
                                       "18446744073709551615",
                                       "18446744073709551616",
                                       "9999999999999999999",
                                       "-9999999999999999999",
                                       "99999999999999999999"};
  std::vector<std::string> texts(std::begin(kFixed), std::end(kFixed));
  std::mt19937_64 rng(0xfa57);
  // 21 lengths with 40 rounds of two texts each add 1680 random texts to the fixed ones.
  for (int digits = 1; digits <= 21; ++digits) {
    for (int iter = 0; iter < 40; ++iter) {
      std::string t;
      if (iter & 1) t += '-';
      for (int i = 0; i < digits; ++i) {
        t += static_cast<char>('0' + rng() % 10);
      }
      texts.push_back(t);
      // One byte just outside the digits ('/' and ':') or a NUL at a
      // random position, so that each eight-digit word meets one.
      std::string bad = t;
      // ':' is 0x3A and shares its high nibble with the digits, so only the plus-six step of the
      // word test rejects it: 0x3A + 6 is 0x40. '/' is 0x2F and already fails on its own nibble.
      const char kBad[] = {'/', ':', '\0', ' ', 'a'};
      // The position may be 0, which replaces the minus sign. A blank put at either end is not an
      // error for the general parser, which trims it, so the reader must decline such a text
      // instead of failing the parse.
      bad[rng() % bad.size()] = kBad[rng() % 5];
      texts.push_back(bad);
    }
  }
  return texts;
}

TEST(SafeStrto, InlineDecimalReaderAgreesWithTheGeneralParser) {
  for (const std::string& text : InlineReaderBoundaryTexts()) {
    ExpectInlineAgreesWithGeneral<int32_t>(
        numbers_internal::safe_strto32_base,
        numbers_internal::safe_strto32_base_slow, text);
    ExpectInlineAgreesWithGeneral<int64_t>(
        numbers_internal::safe_strto64_base,
        numbers_internal::safe_strto64_base_slow, text);
    ExpectInlineAgreesWithGeneral<uint32_t>(
        numbers_internal::safe_strtou32_base,
        numbers_internal::safe_strtou32_base_slow, text);
    ExpectInlineAgreesWithGeneral<uint64_t>(
        numbers_internal::safe_strtou64_base,
        numbers_internal::safe_strtou64_base_slow, text);
  }
  // A view that ends inside a longer buffer: the reader must stop at the
  // view's end, not at the digits after it.
  const std::string digits = "12345678901234567890";
  // At n = 8 the reader takes one whole word and must return 12345678 although more digits follow
  // in memory. At n = 19 the value still fits int64_t, and at n = 20 both parsers must saturate.
  for (size_t n = 0; n <= digits.size(); ++n) {
    const std::string_view view(digits.data(), n);
    int64_t fast = 7;
    int64_t slow = 7;
    ASSERT_EQ(numbers_internal::safe_strto64_base(view, &fast, 10),
              numbers_internal::safe_strto64_base_slow(view, &slow, 10));
    ASSERT_EQ(fast, slow) << n;
  }
}

TEST(SimpleAtoi, UsesTheParserOfTheTypeWidth) {
  // The text needs 64 bits, so this case relies on a platform with a 64-bit long.
  long l;
  EXPECT_TRUE(SimpleAtoi("-9223372036854775808", &l));
  EXPECT_EQ(l, std::numeric_limits<long>::min());
  unsigned long long ull;
  EXPECT_TRUE(SimpleAtoi("18446744073709551615", &ull));
  EXPECT_EQ(ull, std::numeric_limits<unsigned long long>::max());
  short sh;
  // SimpleAtoi is decimal only: parsing stops at the 'x' and leaves the 0 read before it.
  EXPECT_FALSE(SimpleAtoi("0x10", &sh));
  EXPECT_EQ(sh, 0);
  signed char sc;
  EXPECT_FALSE(SimpleParseInt("200", &sc));
  EXPECT_EQ(sc, 127);
  int i;
  // The leading blank makes the inline reader give up, so this result comes from the general
  // parser.
  EXPECT_TRUE(SimpleParseInt(" 17 ", &i));
  EXPECT_EQ(i, 17);
}

// ---- Floats and booleans ---------------------------------------------------

TEST(SimpleAtod, SpecialCasesAndRanges) {
  double d = 7;
  // Overflow and underflow count as successful parses; the range shows only in the stored infinity
  // or zero.
  EXPECT_TRUE(SimpleAtod("1e400", &d));
  EXPECT_EQ(d, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(SimpleAtod("-1e400", &d));
  EXPECT_EQ(d, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(SimpleAtod("1e-400", &d));
  EXPECT_EQ(d, 0);
  // -0.0 compares equal to 0, so only signbit can tell which zero was stored.
  EXPECT_FALSE(std::signbit(d));
  EXPECT_TRUE(SimpleAtod("-1e-400", &d));
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(std::signbit(d));
  // A '+' is skipped once and must not be followed by a second sign.
  EXPECT_FALSE(SimpleAtod("+-1", &d));
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(SimpleAtod("+1", &d));
  EXPECT_EQ(d, 1);
  EXPECT_TRUE(SimpleAtod(" 1.5 ", &d));
  EXPECT_EQ(d, 1.5);
  EXPECT_FALSE(SimpleAtod("1.5x", &d));
  // Hexadecimal floats are accepted: 0x1p3 is 1 times 2^3.
  EXPECT_TRUE(SimpleAtod("0x1p3", &d));
  EXPECT_EQ(d, 8);
  EXPECT_TRUE(SimpleAtod("-Infinity", &d));
  EXPECT_EQ(d, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(SimpleAtod("nan", &d));
  EXPECT_TRUE(std::isnan(d));
  EXPECT_FALSE(SimpleAtod("", &d));
  EXPECT_FALSE(SimpleAtod("  ", &d));
  EXPECT_FALSE(SimpleAtod("+", &d));
  float f;
  // 1e39 is an ordinary double but lies above the largest float, about 3.4e38, so the range in
  // force must be that of float.
  EXPECT_TRUE(SimpleAtof("1e39", &f));
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
  // The float literal is the reference. Reading the text as a double and then narrowing would
  // round twice, which for some texts ends on a neighbouring float.
  EXPECT_TRUE(SimpleAtof("7.038531e-26", &f));
  EXPECT_EQ(f, 7.038531e-26f);
}

TEST(SimpleAtod, AgreesWithStrtodAndStrtof) {
  // Oracle: strtod / strtof in the C locale, on decimal texts within range.
  std::mt19937_64 rng(0xa70d);
  for (int iter = 0; iter < 100000; ++iter) {
    char text[64];
    // At most eleven digits, which a double holds exactly, so "%.0f" prints the integer unchanged
    // and a text looks like "12345e-7".
    const double mantissa = static_cast<double>(rng() % 100000000000ull);
    const int exp = static_cast<int>(rng() % 600) - 300;
    std::snprintf(text, sizeof(text), "%.0fe%d", mantissa, exp);
    double d;
    ASSERT_TRUE(SimpleAtod(text, &d)) << text;
    const double want = std::strtod(text, nullptr);
    if (want != 0 && !std::isinf(want)) {
      ASSERT_EQ(d, want) << text;
    }
    float f;
    // The exponents run from -300 to 299, far beyond float, so many of these texts overflow or
    // underflow and must still return true.
    ASSERT_TRUE(SimpleAtof(text, &f)) << text;
    const float wantf = std::strtof(text, nullptr);
    if (wantf != 0 && !std::isinf(wantf)) {
      ASSERT_EQ(f, wantf) << text;
    }
    if (std::isinf(wantf)) {
      ASSERT_EQ(f, wantf) << text;
    }
  }
}

TEST(SimpleAtob, WordsInAnyCase) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  for (const Case& c :
       {Case{"true", true, true}, Case{"TRUE", true, true},
        Case{"t", true, true}, Case{"Yes", true, true}, Case{"y", true, true},
        Case{"1", true, true}, Case{"false", true, false},
        Case{"F", true, false}, Case{"no", true, false}, Case{"N", true, false},
        Case{"0", true, false}}) {
    // Starts as the opposite of the expected value, so a parse that succeeds without storing is
    // caught.
    bool b = !c.value;
    EXPECT_EQ(SimpleAtob(c.text, &b), c.ok) << c.text;
    EXPECT_EQ(b, c.value) << c.text;
  }
  // Blanks are not trimmed here, unlike in the number parsers, and a longer word such as "yess"
  // must not match by its beginning.
  for (const char* bad : {" true", "true ", "", "2", "yess", "on"}) {
    bool b = true;
    EXPECT_FALSE(SimpleAtob(bad, &b)) << bad;
    EXPECT_TRUE(b);
    // Repeated with the other starting value: a parser that stored a fixed value on failure would
    // pass one of the two rounds.
    b = false;
    EXPECT_FALSE(SimpleAtob(bad, &b)) << bad;
    EXPECT_FALSE(b);
  }
}

// The statement runs in a child process, whose error output must match the pattern. The suite name
// ends in DeathTest so that googletest runs it ahead of the ordinary suites.
TEST(SimpleAtobDeathTest, NullOutIsFatal) {
  // The pattern includes the source line of the check in numbers.cc, so moving that check means
  // updating the number here. The closing bracket is escaped because the text is a regular
  // expression.
  EXPECT_DEATH(SimpleAtob("true", nullptr),
               "numbers.cc : 113\\] RAW: Check out != nullptr failed: "
               "Output pointer must not be nullptr.");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
