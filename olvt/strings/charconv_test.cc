// olvt::from_chars against glibc strtod/strtof (C locale) and libstdc++'s
// std::from_chars on seeded random inputs of several classes, plus the
// documented edge cases and the places where it deliberately differs from
// the standard function (out-of-range results, the "0x" forms).

#include "olvt/strings/charconv.h"

#include <charconv>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include "gtest/gtest.h"
#include "olvt/strings/internal/charconv_parse.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Comparing patterns instead of values makes +0.0 and -0.0 differ (0 against 0x8000000000000000),
// which == would call equal, and lets two NaNs be compared, which == would call different. memcpy
// is the conversion the language allows; reading through a cast pointer would break the aliasing
// rules.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof(b));
  return b;
}
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}
// Accepts every 64-bit pattern, including those of infinities and NaNs, so callers that need
// finite values must filter the result or mask the exponent bits first.
double DoubleFromBits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof(d));
  return d;
}
float FloatFromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof(f));
  return f;
}

// The end pointer points into the buffer of s, so it holds only while s is alive and unmodified.
// strtod also skips leading blanks and accepts '+', which from_chars rejects, so texts that begin
// that way cannot be compared through it.
double Strtod(const std::string& s, const char** end) {
  char* e;
  const double d = std::strtod(s.c_str(), &e);
  *end = e;
  return d;
}
// Rounds the text straight to float. Narrowing the result of strtod would round twice and could
// miss the nearest float.
float Strtof(const std::string& s, const char** end) {
  char* e;
  const float f = std::strtof(s.c_str(), &e);
  *end = e;
  return f;
}

// Declared without a body, so a T other than the two specializations below fails to link instead
// of silently converting.
template <typename T>
T OracleParse(const std::string& s, const char** end);
template <>
double OracleParse<double>(const std::string& s, const char** end) {
  return Strtod(s, end);
}
template <>
float OracleParse<float>(const std::string& s, const char** end) {
  return Strtof(s, end);
}

// Checks one text against strtod/strtof: the whole text is consumed by both,
// in-range results have identical bits, overflow gives the largest finite
// value and underflow to zero gives zero, both with result_out_of_range
// (strtod gives infinity and zero). Returns false on a mismatch.
template <typename T>
::testing::AssertionResult AgreesWithStrtod(
    const std::string& text, chars_format fmt = chars_format::general) {
  const char* oracle_end;
  const T expected = OracleParse<T>(text, &oracle_end);
  // A nonzero start value makes a call that stores nothing show up as a mismatch where zero is
  // expected.
  T value = T(12345);
  const from_chars_result r =
      olvt::from_chars(text.data(), text.data() + text.size(), value, fmt);
  // data() and c_str() are the same address, so the two end pointers can be compared directly.
  // strtod knows no formats and reads an exponent whenever there is one; under chars_format::fixed
  // the caller must therefore pass text that has none.
  if (r.ptr != oracle_end) {
    return ::testing::AssertionFailure()
           << text << ": consumed " << (r.ptr - text.data()) << ", strtod "
           << (oracle_end - text.c_str());
  }
  // signbit also sees the sign of -0.0, which a test for expected < 0 would miss.
  const bool negative = std::signbit(expected);
  // An infinite result is taken to mean overflow, so the text must spell a finite number. For
  // "inf" from_chars returns infinity with no error, and this branch would report a failure.
  if (std::isinf(expected)) {
    if (r.ec != std::errc::result_out_of_range ||
        value != (negative ? -1 : 1) * std::numeric_limits<T>::max()) {
      return ::testing::AssertionFailure() << text << ": expected overflow";
    }
    return ::testing::AssertionSuccess();
  }
  // Text that is really zero, such as "-0.0", reports no error and goes on to the bit comparison
  // below, which checks its sign too.
  if (expected == 0 && r.ec == std::errc::result_out_of_range) {
    if (value != 0 || std::signbit(value) != negative) {
      return ::testing::AssertionFailure() << text << ": expected zero";
    }
    return ::testing::AssertionSuccess();
  }
  // A nonzero subnormal result must come without an error here: only overflow and underflow to
  // zero count as out of range. The errno that strtod may set for subnormals is not consulted.
  if (r.ec != std::errc() || Bits(value) != Bits(expected)) {
    return ::testing::AssertionFailure()
           << text << ": got " << std::hexfloat << value << " ec "
           << static_cast<int>(r.ec) << ", strtod " << expected;
  }
  return ::testing::AssertionSuccess();
}

// Also checks against std::from_chars where both accept the text and the
// result is in range (the standard function leaves value unchanged on
// out-of-range input and reads "0x1p4" as 0).
template <typename T>
::testing::AssertionResult AgreesWithStdFromChars(const std::string& text) {
  T expected = T(0), value = T(0);
  const auto sr = std::from_chars(text.data(), text.data() + text.size(),
                                  expected, std::chars_format::general);
  const from_chars_result r = olvt::from_chars(
      text.data(), text.data() + text.size(), value, chars_format::general);
  // An error from the standard function, whether a rejection or a range error, ends the comparison
  // with success. AgreesWithStrtod has to cover those texts, which is why CheckAll runs both.
  if (sr.ec != std::errc() || text.find_first_of("xX") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  if (r.ec != std::errc() || r.ptr != sr.ptr || Bits(value) != Bits(expected)) {
    return ::testing::AssertionFailure()
           << text << ": std::from_chars gives " << std::hexfloat << expected
           << ", olvt " << value;
  }
  return ::testing::AssertionSuccess();
}

class FromCharsTest : public ::testing::Test {
 protected:
  // strtod and snprintf take the decimal point from the C locale settings, while from_chars does
  // not. Under a locale with a decimal comma, Format would print "1,5" and the tests would compare
  // different texts.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }
};

// fmt must contain exactly one conversion, for a double. snprintf returns the length of the full
// output even when it cuts it, and that length is used as is, so the output must fit in 1199
// characters.
std::string Format(const char* fmt, double v) {
  char buf[1200];
  const int n = std::snprintf(buf, sizeof(buf), fmt, v);
  return std::string(buf, static_cast<size_t>(n));
}
// The format takes the precision through '*', before the value. The longest use here prints 1100
// places after "0.", which makes 1102 characters and fits the buffer; check the size again before
// raising a precision.
std::string FormatLong(const char* fmt, int precision, long double v) {
  char buf[1200];
  const int n = std::snprintf(buf, sizeof(buf), fmt, precision, v);
  return std::string(buf, static_cast<size_t>(n));
}

// Drawing bit patterns instead of values spreads the results evenly over the binary exponents,
// with both signs and subnormals. One pattern in 2048 has the exponent of infinities and NaNs and
// is drawn again.
double RandomDouble(std::mt19937_64& rng) {
  for (;;) {
    const double d = DoubleFromBits(rng());
    if (std::isfinite(d)) return d;
  }
}
float RandomFloat(std::mt19937_64& rng) {
  for (;;) {
    // Keeps the low 32 bits of the draw. One pattern in 256 is not finite and is drawn again.
    const float f = FloatFromBits(static_cast<uint32_t>(rng()));
    if (std::isfinite(f)) return f;
  }
}

// Run sizes: a few million inputs per class in total, split across the
// classes below.
constexpr int kRandomCount = 1000000;

// When consumed is -1 the test ignores value and ec, so the entries in those rows are only
// fillers.
struct EdgeCase {
  const char* text;
  chars_format fmt;
  double value;
  int consumed;  // -1: invalid_argument with ptr = first.
  std::errc ec;
};

TEST_F(FromCharsTest, DocumentedEdgeCases) {
  const auto g = chars_format::general, s = chars_format::scientific,
             f = chars_format::fixed, h = chars_format::hex;
  const double kMax = std::numeric_limits<double>::max();
  const double kInf = std::numeric_limits<double>::infinity();
  const std::errc ok{}, range = std::errc::result_out_of_range;
  // Several rows come in pairs around a tie. 9007199254740993 is 2^53 + 1, halfway between 2^53
  // and 2^53 + 2, and goes to the even 9007199254740992; a single 1 in the 19th decimal place
  // lifts it to ...994. Likewise 0x1p-1075 is half the smallest subnormal and rounds to zero,
  // while one more bit rounds it up. 0x1.fffffffffffff8p1023 lies halfway between the largest
  // finite value and 2^1024 and so counts as overflow.
  const EdgeCase kCases[] = {
      {"1.5", g, 1.5, 3, ok},
      {"-0", g, -0.0, 2, ok},
      {"1e", g, 1, 1, ok},
      {"1e", s, 0, -1, ok},
      {"1e5", f, 1, 1, ok},
      {"1e5", s, 1e5, 3, ok},
      {"1e23", g, 1e23, 4, ok},
      {"9007199254740993", g, 9007199254740992.0, 16, ok},
      {"9007199254740993.0000000000000000001", g, 9007199254740994.0, 36, ok},
      {"1e309", g, kMax, 5, range},
      {"-1e309", g, -kMax, 6, range},
      {"1e-400", g, 0, 6, range},
      {"-1e-400", g, -0.0, 7, range},
      {"4.9e-324", g, 4.9e-324, 8, ok},
      {"2.4703282292062327e-324", g, 0, 23, range},
      {"2.4703282292062328e-324", g, 4.9e-324, 23, ok},
      {"inf", g, kInf, 3, ok},
      {"INFINITY", f, kInf, 8, ok},
      {"-Inf", s, -kInf, 4, ok},
      {"in", g, 0, -1, ok},
      {"0x1p4", g, 16, 5, ok},
      {"-0x1p4", g, -16, 6, ok},
      {"0x", g, 0, 1, ok},
      {"-0x", g, -0.0, 2, ok},
      {"0xg", g, 0, 1, ok},
      {"0xinf", g, 0, 1, ok},
      {"0x", s, 0, -1, ok},
      {"0x1", s, 0, -1, ok},
      {"0x1p1", s, 2, 5, ok},
      {"0x1p4", f, 1, 3, ok},
      {"1p4", h, 16, 3, ok},
      {"0x1p4", h, 0, 1, ok},
      {"-1.8p1", h, -3, 6, ok},
      {"1", h, 1, 1, ok},
      {"inf", h, kInf, 3, ok},
      {".", g, 0, -1, ok},
      {"e5", g, 0, -1, ok},
      {"+1", g, 0, -1, ok},
      {"-", g, 0, -1, ok},
      {"", g, 0, -1, ok},
      {" 1", g, 0, -1, ok},
      {"1.7976931348623157e308", g, kMax, 22, ok},
      {"1.7976931348623158e308", g, kMax, 22, ok},
      {"1.7976931348623159e308", g, kMax, 22, range},
      {"2.2250738585072011e-308", g, DoubleFromBits(0x000FFFFFFFFFFFFF), 23,
       ok},
      {"2.2250738585072012e-308", g, DoubleFromBits(0x0010000000000000), 23,
       ok},
      {"0.1", g, DoubleFromBits(0x3FB999999999999A), 3, ok},
      {"1e-2147483648", g, 0, 13, range},
      {"0e99999999999", g, 0, 13, ok},
      {"1e99999999999", g, kMax, 13, range},
      {"0x1p-1075", g, 0, 9, range},
      {"0x1.0000000000001p-1075", g, 4.9e-324, 23, ok},
      {"0x1.fffffffffffff8p1023", g, kMax, 23, range},
      {"0x1.fffffffffffff7p1023", g, kMax, 23, ok},
      {"0x0p99999", g, 0, 9, ok},
  };
  for (const EdgeCase& c : kCases) {
    // The same lines check every row, so the trace is what tells which text failed.
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    // The start value is one that no row expects, so the check after a rejected text proves that
    // value was left alone.
    double value = 777;
    const from_chars_result r =
        olvt::from_chars(text.data(), text.data() + text.size(), value, c.fmt);
    if (c.consumed < 0) {
      EXPECT_EQ(r.ec, std::errc::invalid_argument);
      EXPECT_EQ(r.ptr, text.data());
      EXPECT_EQ(value, 777);
      continue;
    }
    EXPECT_EQ(r.ec, c.ec);
    EXPECT_EQ(r.ptr - text.data(), c.consumed);
    // Comparing bits holds the rows for "-0", "-0x" and "-1e-400" to a negative zero.
    EXPECT_EQ(Bits(value), Bits(c.value)) << std::hexfloat << value;
  }
}

TEST_F(FromCharsTest, FloatEdgeCases) {
  struct FloatCase {
    const char* text;
    uint32_t bits;
    std::errc ec;
  };
  // The hexadecimal rows sit at the limits of float. 0x1p-150 is half the smallest subnormal and
  // ties to zero, while 0x1.000002p-150 is just above and rounds up. 0x1.ffffffp127 is halfway
  // between the largest float, 0x1.fffffep127, and 2^128, so it overflows.
  const FloatCase kCases[] = {
      {"3.4028235e38", 0x7F7FFFFF, std::errc()},
      {"3.5e38", 0x7F7FFFFF, std::errc::result_out_of_range},
      {"-3.5e38", 0xFF7FFFFF, std::errc::result_out_of_range},
      {"1e-46", 0, std::errc::result_out_of_range},
      {"1e39", 0x7F7FFFFF, std::errc::result_out_of_range},
      {"1e-65", 0, std::errc::result_out_of_range},
      {"1.4e-45", 0x00000001, std::errc()},
      {"7.038531e-26", 0x15AE43FD, std::errc()},
      {"1.5", 0x3FC00000, std::errc()},
      {"0x1p-149", 0x00000001, std::errc()},
      {"0x1p-150", 0, std::errc::result_out_of_range},
      {"0x1.000002p-150", 0x00000001, std::errc()},
      {"0x1.fffffep127", 0x7F7FFFFF, std::errc()},
      {"0x1.ffffffp127", 0x7F7FFFFF, std::errc::result_out_of_range},
  };
  for (const FloatCase& c : kCases) {
    const std::string text = c.text;
    float value = 0;
    const from_chars_result r =
        olvt::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(Bits(value), c.bits) << c.text;
    EXPECT_EQ(r.ec, c.ec) << c.text;
    EXPECT_EQ(r.ptr, text.data() + text.size()) << c.text;
  }
}

TEST_F(FromCharsTest, NanPayloadsAndSigns) {
  for (const char* text :
       {"nan", "NaN(abc_1)", "-nan", "nan(0x7)", "-NAN(123)"}) {
    const std::string t = text;
    double d = 0;
    float f = 0;
    const from_chars_result rd =
        olvt::from_chars(t.data(), t.data() + t.size(), d);
    const from_chars_result rf =
        olvt::from_chars(t.data(), t.data() + t.size(), f);
    EXPECT_EQ(rd.ec, std::errc());
    EXPECT_EQ(rf.ec, std::errc());
    EXPECT_TRUE(std::isnan(d)) << text;
    EXPECT_TRUE(std::isnan(f)) << text;
    // Comparisons with a NaN are false whatever its sign, so the sign has to be read with signbit.
    EXPECT_EQ(std::signbit(d), text[0] == '-') << text;
    EXPECT_EQ(std::signbit(f), text[0] == '-') << text;
  }
  // The payload reaches nan() as its tag: glibc reads digits as the payload.
  const std::string tagged = "nan(1234)";
  double d = 0;
  olvt::from_chars(tagged.data(), tagged.data() + tagged.size(), d);
  EXPECT_EQ(Bits(d), Bits(std::nan("1234")));
  float f = 0;
  olvt::from_chars(tagged.data(), tagged.data() + tagged.size(), f);
  EXPECT_EQ(Bits(f), Bits(std::nanf("1234")));
  // "nan(" without ')' is "nan" only.
  const std::string open = "nan(12";
  EXPECT_EQ(olvt::from_chars(open.data(), open.data() + open.size(), d).ptr,
            open.data() + 3);
  // A payload longer than 127 characters is cut, not overrun.
  const std::string long_payload = "nan(" + std::string(300, '7') + ")";
  EXPECT_EQ(olvt::from_chars(long_payload.data(),
                             long_payload.data() + long_payload.size(), d)
                .ptr,
            long_payload.data() + long_payload.size());
  EXPECT_TRUE(std::isnan(d));
}

TEST_F(FromCharsTest, DiffersFromStdFromCharsOnlyWhereDocumented) {
  // Out of range: std leaves the value, olvt stores +-max or +-0.
  const std::string big = "1e999";
  // Both start at the same nonzero value, so it is visible which function writes on overflow.
  double std_value = 5, value = 5;
  auto sr = std::from_chars(big.data(), big.data() + big.size(), std_value);
  EXPECT_EQ(sr.ec, std::errc::result_out_of_range);
  EXPECT_EQ(std_value, 5);
  auto r = olvt::from_chars(big.data(), big.data() + big.size(), value);
  EXPECT_EQ(r.ec, std::errc::result_out_of_range);
  EXPECT_EQ(value, std::numeric_limits<double>::max());
  // "0x1p4": std reads the 0, olvt the hexadecimal number.
  const std::string hex = "0x1p4";
  sr = std::from_chars(hex.data(), hex.data() + hex.size(), std_value);
  EXPECT_EQ(std_value, 0);
  EXPECT_EQ(sr.ptr, hex.data() + 1);
  r = olvt::from_chars(hex.data(), hex.data() + hex.size(), value);
  EXPECT_EQ(value, 16);
  EXPECT_EQ(r.ptr, hex.data() + hex.size());
}

// The text alone decides the expected value, so text printed from a double may be checked as float
// too. ASSERT_TRUE returns from this function only: a failure is recorded and the second check is
// skipped, but the loop in the calling test goes on.
template <typename T>
void CheckAll(const std::string& text) {
  ASSERT_TRUE(AgreesWithStrtod<T>(text));
  ASSERT_TRUE(AgreesWithStdFromChars<T>(text));
}

TEST_F(FromCharsTest, RandomBitPatternsAt17And9Digits) {
  // The fixed seed makes the sequence repeatable. Adding, removing or reordering draws changes all
  // the inputs that follow.
  std::mt19937_64 rng(101);
  for (int i = 0; i < kRandomCount; ++i) {
    const double d = RandomDouble(rng);
    // 17 significant digits identify a double and 9 a float. Fewer digits than that give text for
    // a nearby value, which is still a valid input because strtod supplies the answer.
    CheckAll<double>(Format("%.17g", d));
    CheckAll<double>(Format("%.9g", d));
    const float f = RandomFloat(rng);
    CheckAll<float>(Format("%.9g", f));
    // Most random doubles are outside the range of float, so this text mainly exercises overflow
    // and underflow to zero.
    if (i % 4 == 0) CheckAll<float>(Format("%.17g", f));
  }
}

TEST_F(FromCharsTest, ShortDecimals) {
  std::mt19937_64 rng(102);
  char buf[64];
  for (int i = 0; i < kRandomCount; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 3);
    const uint64_t units = rng() % 100000;
    // The bound keeps the fraction within the printed width, and "%0*" pads it with zeros: units
    // 42, digits 3 and fraction 7 give "42.007".
    const uint64_t fraction = rng() % (digits == 1   ? 10
                                       : digits == 2 ? 100
                                                     : 1000);
    std::snprintf(buf, sizeof(buf), "%" PRIu64 ".%0*" PRIu64, units, digits,
                  fraction);
    CheckAll<double>(buf);
    CheckAll<float>(buf);
    std::snprintf(buf, sizeof(buf), "%" PRIu64 "e%d", rng() % 1000000,
                  static_cast<int>(rng() % 60) - 30);
    CheckAll<double>(buf);
    CheckAll<float>(buf);
  }
}

TEST_F(FromCharsTest, LongInputsOfHundredsOfDigits) {
  std::mt19937_64 rng(103);
  for (int i = 0; i < kRandomCount / 20; ++i) {
    const size_t length = 20 + rng() % 800;
    std::string digits(length, '0');
    for (char& c : digits) c = static_cast<char>('0' + rng() % 10);
    // Long runs of 0 or 9 put the value near a representable one.
    if (rng() % 3 == 0) {
      // Starts at 1 or later, so the first random digit survives and the fill reaches to the end.
      const size_t from = 1 + rng() % (length - 1);
      const char fill = (rng() & 1) ? '0' : '9';
      for (size_t k = from; k < length; ++k) digits[k] = fill;
    }
    // May be 0 or length, which gives ".ddd" and "ddd.", a point with digits on one side only.
    const size_t point = rng() % (length + 1);
    std::string text = digits.substr(0, point) + "." + digits.substr(point);
    if (rng() & 1) text = "-" + text;
    // Subtracting point cancels the effect of where the point was put. The value is 0.ddd times a
    // power of ten from -350 to 349, so the run reaches underflow and overflow for any length.
    const int exponent =
        static_cast<int>(rng() % 700) - 350 - static_cast<int>(point);
    text += "e" + std::to_string(exponent);
    CheckAll<double>(text);
    CheckAll<float>(text);
  }
}

TEST_F(FromCharsTest, ValuesNextToHalfwayPoints) {
  // The midpoint of two adjacent doubles is exact in the x87 long double
  // (64-bit mantissa, wide exponent), so glibc prints it exactly; printing
  // fewer digits lands just above or below it.
  std::mt19937_64 rng(104);
  // These count places after the point, so 16 means 17 significant digits. The midpoint of two
  // doubles has at most 768 significant digits, so 780 prints the tie itself, while shorter ones
  // usually land beside it.
  const int kPrecisions[] = {16, 17, 18, 19, 20, 25, 40, 100, 780};
  for (int i = 0; i < kRandomCount / 10; ++i) {
    // With the sign removed, the step toward infinity below goes to the next larger magnitude.
    const double d = std::fabs(RandomDouble(rng));
    const double next =
        std::nextafter(d, std::numeric_limits<double>::infinity());
    if (!std::isfinite(next)) continue;
    // The cast has to come before the addition. A sum in double would be rounded, and the one
    // extra bit that marks the midpoint would be lost.
    const long double mid = (static_cast<long double>(d) + next) / 2;
    for (int precision : kPrecisions) {
      CheckAll<double>(FormatLong("%.*Le", precision, mid));
    }
    const float f = std::fabs(RandomFloat(rng));
    const float fnext =
        std::nextafter(f, std::numeric_limits<float>::infinity());
    if (!std::isfinite(fnext)) continue;
    const long double fmid = (static_cast<long double>(f) + fnext) / 2;
    // A float midpoint has at most 113 significant digits, so 120 places print the exact tie.
    for (int precision : {8, 9, 10, 12, 20, 120}) {
      CheckAll<float>(FormatLong("%.*Le", precision, fmid));
    }
  }
}

TEST_F(FromCharsTest, ExactHalfwayPointsRoundToEven) {
  std::mt19937_64 rng(105);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::fabs(RandomDouble(rng));
    const double next =
        std::nextafter(d, std::numeric_limits<double>::infinity());
    if (!std::isfinite(next)) continue;
    const long double mid = (static_cast<long double>(d) + next) / 2;
    const std::string text = FormatLong("%.*Le", 800, mid);
    double value = 0;
    olvt::from_chars(text.data(), text.data() + text.size(), value);
    // The patterns of neighbouring non-negative doubles differ by one, so exactly one of the two
    // has a low bit of 0, and that is the one a tie must choose.
    const double even = (Bits(d) & 1) ? next : d;
    ASSERT_EQ(Bits(value), Bits(even)) << text;
    // One more digit past the exact expansion tips it upward.
    const size_t e = text.find('e');
    // The digit goes before the 'e', as the 801st decimal place. A parser that drops far digits
    // without noting that they were nonzero would still see a tie.
    const std::string above = text.substr(0, e) + "1" + text.substr(e);
    ASSERT_TRUE(AgreesWithStrtod<double>(above));
  }
}

TEST_F(FromCharsTest, Subnormals) {
  std::mt19937_64 rng(106);
  for (int i = 0; i < kRandomCount / 4; ++i) {
    // The mask clears the sign and exponent, leaving a subnormal or zero. The float mask below
    // does the same with its 23 fraction bits.
    const double d = DoubleFromBits(rng() & 0x000FFFFFFFFFFFFFu);
    CheckAll<double>(Format("%.17g", d));
    CheckAll<double>(Format("%.6g", d));
    CheckAll<double>(Format("%.25e", d));
    const float f = FloatFromBits(static_cast<uint32_t>(rng()) & 0x007FFFFFu);
    CheckAll<float>(Format("%.9g", f));
    CheckAll<float>(Format("%.5g", f));
  }
  // Deep zeros after the point before the significant digits: the exact
  // comparison must still see all the digits that decide the rounding.
  const long double half_min = std::ldexp(1.0L, -1075);
  // 2^-1075 has exactly 1075 decimal places, so 1100 places print it in full followed by 25 zeros.
  // The text is therefore an exact tie, and the 1 appended below puts it just above.
  const std::string fixed_half = FormatLong("%.*Lf", 1100, half_min);
  CheckAll<double>(fixed_half + "1");
  CheckAll<double>(fixed_half);
  std::string below = fixed_half;
  while (below.back() == '0') below.pop_back();
  // The last nonzero digit of a negative power of two is 5. It becomes 4, and the 9999 appended
  // next leaves the value just under the tie, where it must round to zero.
  below.back() = static_cast<char>(below.back() - 1);
  CheckAll<double>(below + "9999");
}

TEST_F(FromCharsTest, OverflowAndUnderflowBoundaries) {
  std::mt19937_64 rng(107);
  for (int i = 0; i < kRandomCount / 4; ++i) {
    // Around the overflow threshold (2^1024 - 2^970) and half the smallest
    // denormal (2^-1075), with random trailing digits.
    std::string tail;
    const size_t tail_length = rng() % 30;
    for (size_t k = 0; k < tail_length; ++k) {
      tail.push_back(static_cast<char>('0' + rng() % 10));
    }
    const char* const kStems[] = {"1.797693134862315",
                                  "1.7976931348623158",
                                  "1.79769313486231580793",
                                  "2.47032822920623",
                                  "2.4703282292062327",
                                  "2.47032822920623272088",
                                  "3.40282346",
                                  "3.4028235677973366",
                                  "7.00649232162408535461e-46",
                                  "1.40129846432481707092"};
    // Matched with kStems by index, so both arrays need the same length, and the draw of k below
    // must cover it. The 0 belongs to the stem that carries its own exponent and is not used.
    const int kExponents[] = {308, 308, 308, -324, -324, -324, 38, 38, 0, -45};
    const int k = static_cast<int>(rng() % 10);
    std::string text = kStems[k];
    if (text.find('e') == std::string::npos) {
      text += tail + "e" + std::to_string(kExponents[k]);
    }
    // Each text goes through both types. The float limits are ordinary values for double, while
    // the double limits lie far outside float and must give its largest value or zero.
    CheckAll<double>(text);
    CheckAll<float>(text);
  }
}

TEST_F(FromCharsTest, HexadecimalFloats) {
  std::mt19937_64 rng(108);
  for (int i = 0; i < kRandomCount / 2; ++i) {
    const double d = RandomDouble(rng);
    const std::string text = Format("%a", d);
    CheckAll<double>(text);
    CheckAll<float>(text);
    // Without the prefix under the hex format.
    std::string bare = text;
    // Searching for the prefix keeps a leading minus: "-0x1.8p+1" becomes "-1.8p+1".
    bare.erase(bare.find("0x"), 2);
    ASSERT_TRUE(AgreesWithStrtod<double>(text)) << text;
    double value = 0;
    const auto r = olvt::from_chars(bare.data(), bare.data() + bare.size(),
                                    value, chars_format::hex);
    ASSERT_EQ(r.ptr, bare.data() + bare.size());
    // "%a" prints a double exactly, so the result can be checked against d itself without strtod.
    ASSERT_EQ(Bits(value), Bits(d)) << bare;
    // Long hexadecimal mantissas with dropped digits, and wide exponents.
    char buf[128];
    // The mantissa has up to 37 hexadecimal digits, or 148 bits, more than a 64-bit integer holds,
    // yet the dropped digits can still decide the rounding. The width in "%05" keeps the zeros of
    // the middle part. Exponents run from -1250 to 1149, past both ends of double.
    std::snprintf(buf, sizeof(buf), "0x%" PRIx64 "%05" PRIx64 ".%" PRIx64 "p%d",
                  rng(), rng() % 0x100000, rng(),
                  static_cast<int>(rng() % 2400) - 1250);
    // Only strtod is asked, since AgreesWithStdFromChars passes any text that contains an 'x'.
    ASSERT_TRUE(AgreesWithStrtod<double>(buf));
    ASSERT_TRUE(AgreesWithStrtod<float>(buf));
  }
}

// from_chars reads the common short decimal text in one pass and hands
// everything else to the general parser. Texts on both sides of that line
// (leading zeros, 19 and 20 significant digits, a point with nothing
// around it, exponents complete or not, every format) must agree with what
// ParseFloat<10> gives: fail where it fails, else end where it ends, with
// the value strtod gives for that prefix.
TEST_F(FromCharsTest, ShortPathAgreesAcrossItsBoundary) {
  std::mt19937_64 rng(109);
  // Incomplete exponents ("e", "e+") must leave the 'e' unread, or reject the text when the format
  // requires an exponent. The long ones check leading zeros in the exponent and a value too large
  // for an int.
  const char* const kSuffixes[] = {
      "",  "e5",           "E-7", "e", "e+", "x", "e0400", "e-0000000000012",
      ".", "e+99999999999"};
  const chars_format kFormats[] = {chars_format::general, chars_format::fixed,
                                   chars_format::scientific};
  // Draws from 1 to 9 only, so that no zero slips in and the loop counters give the exact number
  // of significant digits.
  auto digits = [&rng](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>('1' + rng() % 9);
    return out;
  };
  for (int leading_zeros : {0, 1, 3}) {
    for (int integer_digits = 0; integer_digits <= 21; ++integer_digits) {
      for (int point = 0; point < 2; ++point) {
        // Without a point this loop and the next run once with zero, so the text is an integer
        // plus suffix.
        for (int fraction_zeros = 0; fraction_zeros <= (point ? 3 : 0);
             ++fraction_zeros) {
          for (int fraction_digits = 0; fraction_digits <= (point ? 21 : 0);
               ++fraction_digits) {
            for (const char* suffix : kSuffixes) {
              std::string text =
                  std::string(leading_zeros, '0') + digits(integer_digits);
              if (point) {
                text += '.' + std::string(fraction_zeros, '0') +
                        digits(fraction_digits);
              }
              text += suffix;
              for (chars_format fmt : kFormats) {
                const char* const first = text.data();
                const char* const last = first + text.size();
                // Serves as the reference for where the number ends; a null end means that the
                // text is rejected.
                const strings_internal::ParsedFloat parsed =
                    strings_internal::ParseFloat<10>(first, last, fmt);
                double value = 7;
                const from_chars_result r =
                    olvt::from_chars(first, last, value, fmt);
                if (parsed.end == nullptr) {
                  ASSERT_EQ(r.ec, std::errc::invalid_argument) << text;
                  ASSERT_EQ(r.ptr, first) << text;
                  ASSERT_EQ(value, 7) << text;
                  continue;
                }
                ASSERT_EQ(r.ptr, parsed.end) << text;
                // Only the parsed prefix goes to strtod, which ignores fmt. For "1.5e5" under
                // fixed the parse ends after "1.5", whereas strtod would read the exponent of the
                // full text. The temporary string lives until the end of the statement, long
                // enough for the pointers compared inside.
                ASSERT_TRUE(AgreesWithStrtod<double>(
                    std::string(first, parsed.end), fmt))
                    << text;
                ASSERT_TRUE(AgreesWithStrtod<float>(
                    std::string(first, parsed.end), fmt))
                    << text;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
