// uint128 and int128 against the compiler's native 128-bit integers for
// arithmetic, against std::ostream on values below 2^64 and printf-built
// texts above it for the stream forms, and the float conversions.

#include "olvt/numeric/int128.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
// Checks both integer classes by computing each result a second way and comparing. Arithmetic and
// float conversions are set against the compiler's own 128-bit type, and text against repeated
// division, printf or std::ostream. Random operands come from generators with fixed seeds, so a
// failure repeats from run to run, and RandomValue varies their size. The Native helpers bring
// class values back to the compiler's types, and Stream sets up the formatting state for the text
// tests. Tests with fixed values cover the limits, saturation, prefixes and padding.
OLVT_NAMESPACE_BEGIN
namespace {

using u128 = unsigned __int128;
using s128 = __int128;

// Rebuilds the value from the public half accessors instead of the class's conversion operators,
// so the comparison does not lean on native(), which the operators under test use.
u128 Native(uint128 v) {
  return (u128{Uint128High64(v)} << 64) | Uint128Low64(v);
}
// The high half is made unsigned before it is shifted, and the whole pattern becomes signed only
// at the end.
s128 Native(int128 v) {
  return static_cast<s128>(
      (u128(static_cast<uint64_t>(Int128High64(v))) << 64) | Int128Low64(v));
}

// Decimal digits by repeated native division: an oracle independent of the
// chunked stream code.
std::string NativeDecimal(u128 v) {
  std::string s;
  // The loop body runs before the test so that zero yields "0" and not an empty string. Digits
  // come out lowest first, hence the insertion at the front: 120 builds "0", "20", "120".
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// Hex and octal digits from printf on the halves.
std::string PrintfHex(u128 v, bool upper) {
  char buf[64];
  const uint64_t hi = static_cast<uint64_t>(v >> 64),
                 lo = static_cast<uint64_t>(v);
  // When the high half is non-zero the low half must be padded to 16 digits, or its leading zeros
  // would vanish: 2^64 + 15 has to print as 1000000000000000f, not 1f.
  if (hi != 0) {
    std::snprintf(buf, sizeof(buf),
                  upper ? "%" PRIX64 "%016" PRIX64 : "%" PRIx64 "%016" PRIx64,
                  hi, lo);
  } else {
    std::snprintf(buf, sizeof(buf), upper ? "%" PRIX64 : "%" PRIx64, lo);
  }
  return buf;
}
std::string PrintfOct(u128 v) {
  // Octal digits split at bit 63: the low 21 digits and the rest.
  char buf[64];
  // An octal digit covers 3 bits, and 64 is not a multiple of 3, so the 64-bit halves cannot be
  // printed one after the other. Splitting at 63 bits gives exactly 21 digits a piece: 2^63 has
  // high = 1 and low = 0 and prints as 1 followed by 21 zeros.
  const u128 high = v >> 63;
  const uint64_t low = static_cast<uint64_t>(v) & ((uint64_t{1} << 63) - 1);
  if (high != 0) {
    // Splits once more at bit 126, leaving at most 2 bits here, so the longest text is 1 + 21 + 21
    // = 43 digits and fits the buffer.
    const uint64_t hh = static_cast<uint64_t>(high >> 63);
    const uint64_t hl = static_cast<uint64_t>(high) & ((uint64_t{1} << 63) - 1);
    if (hh != 0) {
      std::snprintf(buf, sizeof(buf), "%" PRIo64 "%021" PRIo64 "%021" PRIo64,
                    hh, hl, low);
    } else {
      std::snprintf(buf, sizeof(buf), "%" PRIo64 "%021" PRIo64, hl, low);
    }
  } else {
    std::snprintf(buf, sizeof(buf), "%" PRIo64, low);
  }
  return buf;
}

// Without the final shift nearly every value would be close to 128 bits wide, and short values
// would hardly occur. A shift of 127 leaves just 0 or 1, so callers must expect zero.
u128 RandomValue(std::mt19937_64& rng) {
  u128 v = (u128{rng()} << 64) | rng();
  // Spread the bit widths so that every chunk count occurs.
  return v >> (rng() % 128);
}

TEST(Uint128, ArithmeticMatchesNativeType) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 200000; ++i) {
    const u128 a = RandomValue(rng), b = RandomValue(rng);
    const uint128 x = a, y = b;
    ASSERT_EQ(Native(x + y), a + b);
    ASSERT_EQ(Native(x - y), a - b);
    ASSERT_EQ(Native(x * y), a * b);
    // RandomValue can return zero, and division by zero is undefined for the native type too.
    if (b != 0) {
      ASSERT_EQ(Native(x / y), a / b);
      ASSERT_EQ(Native(x % y), a % b);
    }
    ASSERT_EQ(Native(x & y), a & b);
    ASSERT_EQ(Native(x | y), a | b);
    ASSERT_EQ(Native(x ^ y), a ^ b);
    ASSERT_EQ(Native(~x), ~a);
    ASSERT_EQ(Native(-x), -a);
    // Kept below 128, the range in which native shifts are defined.
    const int s = static_cast<int>(rng() % 128);
    ASSERT_EQ(Native(x << s), a << s);
    ASSERT_EQ(Native(x >> s), a >> s);
    ASSERT_EQ(x < y, a < b);
    ASSERT_EQ(x == y, a == b);
    ASSERT_EQ(x >= y, a >= b);
  }
}

TEST(Int128, ArithmeticMatchesNativeType) {
  std::mt19937_64 rng(2);
  for (int i = 0; i < 200000; ++i) {
    // Multiplying by u128(-1), which is 2^128 - 1, negates modulo 2^128, so about half of the
    // values change sign. This gives small negative numbers as well as large ones.
    const s128 a =
        static_cast<s128>(RandomValue(rng) * ((rng() & 1) ? 1 : u128(-1)));
    const s128 b =
        static_cast<s128>(RandomValue(rng) * ((rng() & 1) ? 1 : u128(-1)));
    const int128 x = a, y = b;
    // The expected value is computed unsigned and then cast, because signed overflow in the native
    // type would be undefined; the class promises to wrap instead.
    ASSERT_EQ(Native(x + y), static_cast<s128>(u128(a) + u128(b)));
    ASSERT_EQ(Native(x - y), static_cast<s128>(u128(a) - u128(b)));
    ASSERT_EQ(Native(x * y), static_cast<s128>(u128(a) * u128(b)));
    // The quotient of the minimum and -1 would be 2^127, one more than int128 can hold, so that
    // pair is left out along with zero divisors.
    if (b != 0 && !(a == Native(Int128Min()) && b == -1)) {
      ASSERT_EQ(Native(x / y), a / b);
      ASSERT_EQ(Native(x % y), a % b);
    }
    const int s = static_cast<int>(rng() % 128);
    ASSERT_EQ(Native(x >> s), a >> s);
    ASSERT_EQ(x < y, a < b);
    ASSERT_EQ(x > y, a > b);
  }
}

TEST(Int128, HalvesAndLimits) {
  EXPECT_EQ(Uint128High64(MakeUint128(5, 7)), 5u);
  EXPECT_EQ(Uint128Low64(MakeUint128(5, 7)), 7u);
  EXPECT_EQ(Int128High64(int128(-1)), -1);
  EXPECT_EQ(Int128Low64(int128(-1)), ~uint64_t{0});
  EXPECT_EQ(std::numeric_limits<uint128>::max(), Uint128Max());
  EXPECT_EQ(std::numeric_limits<int128>::min(), Int128Min());
  // All ones shifted right by one leaves 127 ones, which is 2^127 - 1.
  EXPECT_EQ(Native(Int128Max()), static_cast<s128>(~u128{0} >> 1));
  EXPECT_EQ(uint128(-1), Uint128Max());
  // The narrowing conversion reads only the low half, and the sign must survive that.
  EXPECT_EQ(static_cast<int>(int128(-5)), -5);
  static_assert(sizeof(uint128) == 16 && sizeof(int128) == 16, "two halves");
}

TEST(Uint128, FromFloatingPoint) {
  EXPECT_EQ(uint128(std::ldexp(1.0, 64)), MakeUint128(1, 0));
  EXPECT_EQ(uint128(1.9), uint128(1));
  EXPECT_EQ(uint128(0.5f), uint128(0));
  EXPECT_EQ(uint128(-0.9), uint128(0));
  // The largest double below 2^128: 53 one bits followed by 75 zeros. It must convert exactly and
  // not saturate.
  const double below = std::nextafter(std::ldexp(1.0, 128), 0.0);
  EXPECT_EQ(uint128(below), uint128(u128{(uint64_t{1} << 53) - 1} << 75));
  // The sum spans bits 100 down to 40, so a long double with 64 significant bits holds it exactly,
  // while a double would lose the lowest bits.
  EXPECT_EQ(uint128(std::ldexp(1.0L, 100) + std::ldexp(3.0L, 40)),
            uint128((u128{1} << 100) + (u128{3} << 40)));
  // The x87 long double keeps 64 significant bits.
  const long double wide =
      std::ldexp(static_cast<long double>(~uint64_t{0}), 60);
  EXPECT_EQ(uint128(wide), uint128(u128{~uint64_t{0}} << 60));
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    // The top 53 random bits fit a double exactly, and scaling by at most 2^75 keeps the value
    // below 2^128, where the native cast used as the reference is defined. The float case does the
    // same with 24 bits and at most 2^103.
    const double d = std::ldexp(static_cast<double>(rng() >> 11),
                                static_cast<int>(rng() % 76));
    ASSERT_EQ(Native(uint128(d)), static_cast<u128>(d)) << d;
    const long double ld = std::ldexp(static_cast<long double>(rng()),
                                      static_cast<int>(rng() % 64));
    ASSERT_EQ(Native(uint128(ld)), static_cast<u128>(ld));
    const float f = std::ldexp(static_cast<float>(rng() >> 40),
                               static_cast<int>(rng() % 104));
    ASSERT_EQ(Native(uint128(f)), static_cast<u128>(f));
  }
}

// Every significand bit long double has (64 for x87, 113 for the target's
// binary128), against the compiler's own conversion to unsigned __int128.
TEST(Uint128, FromLongDoubleKeepsEverySignificandBit) {
  constexpr int kDigits = std::numeric_limits<long double>::digits;
  // The inner ldexp less one gives a significand of all ones, and the outer one moves it up
  // against bit 127. With 64 digits this is (2^64 - 1) * 2^64, so a significand bit lost in either
  // half would show.
  const long double widest =
      std::ldexp(std::ldexp(1.0L, kDigits) - 1, 128 - kDigits);
  EXPECT_EQ(uint128(widest),
            uint128(((u128{1} << kDigits) - 1) << (128 - kDigits)));
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100000; ++i) {
    // Up to 127 random bits, rounded to the format's width, then scaled
    // down by 0 to 129 places: always below 2^128.
    const long double wide = static_cast<long double>(rng() >> 1) * 0x1p64L +
                             static_cast<long double>(rng());
    // Scaling down leaves fraction bits below the binary point, and sometimes a value below 1, so
    // truncation is tested along with exact values.
    const long double ld = std::ldexp(wide, -static_cast<int>(rng() % 130));
    ASSERT_EQ(Native(uint128(ld)), static_cast<u128>(ld));
    // Rounding can lift the random value to 2^127 itself; the negated check is limited to
    // magnitudes below that. It also shows that negative values truncate toward zero and not
    // downwards.
    if (ld < 0x1p127L) {
      ASSERT_EQ(Native(int128(-ld)), static_cast<s128>(-ld));
    }
  }
}

TEST(Int128, FromFloatingPointDefinesOutOfRangeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(uint128(nan), uint128(0));
  EXPECT_EQ(uint128(inf), Uint128Max());
  EXPECT_EQ(uint128(-inf), uint128(0));
  // -1 is the first value outside the range that truncates to zero by itself; -0.9 still does.
  EXPECT_EQ(uint128(-1.0), uint128(0));
  EXPECT_EQ(uint128(-1e300), uint128(0));
  EXPECT_EQ(uint128(std::ldexp(1.0, 128)), Uint128Max());
  EXPECT_EQ(uint128(1e300), Uint128Max());
  EXPECT_EQ(uint128(std::numeric_limits<float>::infinity()), Uint128Max());
  // The largest finite float is (2^24 - 1) * 2^104, below 2^128, so it converts exactly, whereas
  // infinity gives the maximum. For float 2^128 itself is already infinity, so the upper bound
  // check has to work against an infinite limit.
  EXPECT_EQ(uint128(std::numeric_limits<float>::max()),
            uint128(u128{(1u << 24) - 1} << 104));
  EXPECT_EQ(uint128(std::numeric_limits<long double>::max()), Uint128Max());
  EXPECT_EQ(uint128(std::numeric_limits<long double>::quiet_NaN()), uint128(0));
  EXPECT_EQ(int128(nan), int128(0));
  EXPECT_EQ(int128(inf), Int128Max());
  EXPECT_EQ(int128(-inf), Int128Min());
  EXPECT_EQ(int128(1e300), Int128Max());
  EXPECT_EQ(int128(-1e300), Int128Min());
  // -2^127 is both the limit and an exact value, while +2^127 on the next line is one past the
  // maximum and is clamped to it.
  EXPECT_EQ(int128(-std::ldexp(1.0, 127)), Int128Min());
  EXPECT_EQ(int128(std::ldexp(1.0, 127)), Int128Max());
  EXPECT_EQ(int128(-2.5), int128(-2));
  // A large negative value inside the range goes through its unsigned magnitude and is then
  // negated.
  EXPECT_EQ(int128(-std::ldexp(1.0, 100)), -int128(uint128(u128{1} << 100)));
  EXPECT_EQ(int128(std::numeric_limits<float>::quiet_NaN()), int128(0));
  EXPECT_EQ(int128(-std::numeric_limits<long double>::infinity()), Int128Min());
}

TEST(Int128, ToFloatingPoint) {
  EXPECT_EQ(static_cast<double>(MakeUint128(1, 0)), std::ldexp(1.0, 64));
  EXPECT_EQ(static_cast<double>(int128(-3)), -3.0);
  // Both sides are infinity: 2^128 - 1 rounds up to 2^128 as a float, which is beyond the largest
  // finite one, and so is the product on the right.
  EXPECT_EQ(static_cast<float>(Uint128Max()), std::ldexp(1.0f, 127) * 2.0f);
}

// Formats v with exactly the given state. The flags replace the stream's defaults altogether, so
// passing empty flags leaves no base or adjustment set, a case the tests rely on. The width check
// after the insertion verifies that each operator resets it, as the built-in ones do.
template <typename T>
std::string Stream(T v, std::ios_base::fmtflags flags, int width = 0,
                   char fill = ' ') {
  std::ostringstream os;
  os.flags(flags);
  os.width(width);
  os.fill(fill);
  os << v;
  EXPECT_EQ(os.width(), 0);
  return os.str();
}

TEST(Uint128, StreamsDocumentedValues) {
  const auto dec = std::ios::dec, hex = std::ios::hex, oct = std::ios::oct;
  EXPECT_EQ(Stream(Uint128Max(), dec),
            "340282366920938463463374607431768211455");
  EXPECT_EQ(Stream(Uint128Max(), hex | std::ios::showbase),
            "0xffffffffffffffffffffffffffffffff");
  EXPECT_EQ(
      Stream(Uint128Max(), hex | std::ios::showbase | std::ios::uppercase),
      "0XFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  // 128 bits make 42 full octal digits and 2 bits over, hence the leading 3, with the base prefix
  // 0 before it.
  EXPECT_EQ(Stream(Uint128Max(), oct | std::ios::showbase),
            "03777777777777777777777777777777777777777777");
  EXPECT_EQ(Stream(MakeUint128(1, 0), dec), "18446744073709551616");
  // The text 0xff has 4 characters, so 6 fill characters go in after the prefix to reach a width
  // of 10.
  EXPECT_EQ(Stream(uint128(255), hex | std::ios::showbase | std::ios::internal,
                   10, '*'),
            "0x******ff");
  // Zero is written without a prefix even under showbase, so internal adjustment has nothing to
  // keep in front and pads on the left.
  EXPECT_EQ(Stream(uint128(0), hex | std::ios::showbase | std::ios::internal,
                   10, '*'),
            "*********0");
  EXPECT_EQ(Stream(uint128(255), hex | std::ios::left, 5, '.'), "ff...");
  EXPECT_EQ(Stream(uint128(255), hex | std::ios::right, 5, '.'), "...ff");
  // The octal prefix is an ordinary leading 0, not a place to split, so the fill goes before it.
  EXPECT_EQ(
      Stream(uint128(8), oct | std::ios::showbase | std::ios::internal, 5, '.'),
      "..010");
  EXPECT_EQ(uint128(0).ToString(), "0");
  EXPECT_EQ(Uint128Max().ToString(), "340282366920938463463374607431768211455");
}

TEST(Int128, StreamsDocumentedValues) {
  const auto dec = std::ios::dec, hex = std::ios::hex;
  EXPECT_EQ(Stream(Int128Min(), dec),
            "-170141183460469231731687303715884105728");
  EXPECT_EQ(Int128Min().ToString(), "-170141183460469231731687303715884105728");
  EXPECT_EQ(Stream(Int128Min(), hex), "80000000000000000000000000000000");
  EXPECT_EQ(Stream(int128(-1), hex), std::string(32, 'f'));
  EXPECT_EQ(Stream(int128(5), dec | std::ios::showpos), "+5");
  // A sign is written only in decimal; hexadecimal shows the bit pattern and ignores showpos.
  EXPECT_EQ(Stream(int128(5), hex | std::ios::showpos), "5");
  EXPECT_EQ(Stream(int128(-5), dec | std::ios::internal, 10, '*'),
            "-********5");
  // Zero fill goes between the sign and the digits, which gives +005 and not 00+5.
  EXPECT_EQ(
      Stream(int128(5), dec | std::ios::showpos | std::ios::internal, 4, '0'),
      "+005");
  EXPECT_EQ(Stream(int128(255), hex | std::ios::showbase | std::ios::internal,
                   10, '*'),
            "0x******ff");
  EXPECT_EQ(
      Stream(int128(0), hex | std::ios::showbase | std::ios::internal, 10, '*'),
      "*********0");
  // With no base flag set the value is written in decimal and keeps its sign.
  EXPECT_EQ(Stream(int128(-5), std::ios::fmtflags{}), "-5");
  EXPECT_EQ(int128(5).ToString(), "5");
  EXPECT_EQ(int128(-12).ToString(), "-12");
}

TEST(Int128, StreamsLikeOstreamBelowTwoToThe64) {
  // Oracle: std::ostream on (unsigned) long long with the same flags.
  std::mt19937_64 rng(9);
  const std::ios_base::fmtflags kBases[] = {
      std::ios::dec, std::ios::hex, std::ios::oct, std::ios::fmtflags{}};
  const std::ios_base::fmtflags kAdjust[] = {std::ios::left, std::ios::right,
                                             std::ios::internal,
                                             std::ios::fmtflags{}};
  for (int i = 0; i < 20000; ++i) {
    // The shift of 0 to 63 varies the number of digits, so that with a random width both padded
    // and unpadded output occur.
    const uint64_t u = rng() >> (rng() % 64);
    std::ios_base::fmtflags flags = kBases[rng() % 4] | kAdjust[rng() % 4];
    // Negative values print their 128-bit pattern in hex and octal, which
    // long long cannot show, so only decimal gets them.
    const bool decimal = (flags & (std::ios::hex | std::ios::oct)) == 0;
    // Halving u keeps the magnitude below 2^63, so it fits int64_t and can be negated without
    // overflow.
    const int64_t s = (decimal && (rng() & 1)) ? -static_cast<int64_t>(u >> 1)
                                               : static_cast<int64_t>(u >> 1);
    if (rng() & 1) flags |= std::ios::showbase;
    if (rng() & 1) flags |= std::ios::uppercase;
    if (rng() & 1) flags |= std::ios::showpos;
    const int width = static_cast<int>(rng() % 30);
    const char fill = (rng() & 1) ? '*' : ' ';
    // The unsigned pair is compared without showpos; the signed pair below keeps it and so covers
    // the plus sign.
    const std::ios_base::fmtflags uflags = flags & ~std::ios::showpos;
    ASSERT_EQ(Stream(uint128(u), uflags, width, fill),
              Stream(static_cast<unsigned long long>(u), uflags, width, fill))
        << u;
    ASSERT_EQ(Stream(int128(s), flags, width, fill),
              Stream(static_cast<long long>(s), flags, width, fill))
        << s << " flags " << flags;
  }
}

TEST(Int128, StreamsLikePrintfAboveTwoToThe64) {
  // Oracles: native repeated division for decimal, printf on the halves for
  // hexadecimal and octal.
  std::mt19937_64 rng(10);
  for (int i = 0; i < 20000; ++i) {
    const u128 v = RandomValue(rng);
    ASSERT_EQ(Stream(uint128(v), std::ios::dec), NativeDecimal(v));
    ASSERT_EQ(uint128(v).ToString(), NativeDecimal(v));
    ASSERT_EQ(Stream(uint128(v), std::ios::hex), PrintfHex(v, false));
    ASSERT_EQ(Stream(uint128(v), std::ios::hex | std::ios::uppercase),
              PrintfHex(v, true));
    ASSERT_EQ(Stream(uint128(v), std::ios::oct), PrintfOct(v));
    const s128 s = static_cast<s128>(v);
    // The negation is done on the unsigned value, so that the magnitude of the minimum, 2^127, is
    // computed without signed overflow.
    const std::string magnitude =
        NativeDecimal(s < 0 ? -static_cast<u128>(s) : v);
    ASSERT_EQ(Stream(int128(s), std::ios::dec), (s < 0 ? "-" : "") + magnitude);
    ASSERT_EQ(int128(s).ToString(), (s < 0 ? "-" : "") + magnitude);
    // The signed value must print the same digits as v in hexadecimal, since both have the same
    // bits.
    ASSERT_EQ(Stream(int128(s), std::ios::hex), PrintfHex(v, false));
    // The longest decimal text has 39 digits, so a width of 45 always leaves at least 6 fill
    // characters, and the expected padding length never goes negative.
    const std::string padded =
        Stream(uint128(v), std::ios::dec | std::ios::right, 45, '_');
    ASSERT_EQ(padded, std::string(45 - NativeDecimal(v).size(), '_') +
                          NativeDecimal(v));
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
