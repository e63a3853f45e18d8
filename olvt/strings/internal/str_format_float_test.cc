// ConvertFloatImpl against glibc's snprintf, which prints %f %e %g %a exactly
// for double and long double: the worked cases, seeded random values under
// a table of flags, widths and precisions, the long double exponents whose
// expansion fills the work area exactly, the locale-independent fallback,
// and the 64-bit length sums.

#include "olvt/strings/internal/str_format_float.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/internal/str_format_decimal.h"
#include "olvt/strings/internal/str_format_parser.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

FormatConversionSpecImpl ParseSpec(const std::string& fmt) {
  UnboundConversion u;
  int next_arg = 0;
  const char* end = fmt.data() + fmt.size();
  const char* p = ConsumeUnboundConversion(fmt.data() + 1, end, &u, &next_arg);
  EXPECT_EQ(p, end) << fmt;
  return FormatConversionSpecImpl(u.conv, u.flags, u.length, u.width,
                                  u.precision);
}

template <typename Float>
std::string Ours(const std::string& fmt, Float v) {
  std::string out;
  {
    FormatSinkImpl sink(&out);
    EXPECT_TRUE(ConvertFloatImpl(v, ParseSpec(fmt), &sink)) << fmt;
    sink.Flush();
  }
  return out;
}

// The oracle: glibc's snprintf, into a string of the reported length.
template <typename Float>
std::string Glibc(const std::string& fmt, Float v) {
  char small[512];
  const int n = std::snprintf(small, sizeof(small), fmt.c_str(), v);
  if (n < static_cast<int>(sizeof(small))) return std::string(small, n);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), fmt.c_str(), v);
  big.resize(static_cast<size_t>(n));
  return big;
}

TEST(ConvertFloat, WorkedCases) {
  struct Case {
    const char* fmt;
    double value;
    const char* expected;
  };
  const Case kCases[] = {
      {"%.0f", 0.5, "0"},
      {"%.0f", 1.5, "2"},
      {"%.0f", 2.5, "2"},
      {"%.2f", 0.125, "0.12"},
      {"%.2f", 0.375, "0.38"},
      {"%e", 0.0, "0.000000e+00"},
      {"%e", 1e100, "1.000000e+100"},
      {"%.0e", 5.0, "5e+00"},
      {"%#.0e", 5.0, "5.e+00"},
      {"%.3e", 9.9996, "1.000e+01"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-05"},
      {"%g", 123456.0, "123456"},
      {"%g", 1234567.0, "1.23457e+06"},
      {"%#g", 1.0, "1.00000"},
      {"%a", 1.0, "0x1p+0"},
      {"%.1a", 1.96875, "0x2.0p+0"},
      {"%.0a", 1.5, "0x2p+0"},
      {"%A", 0.5, "0X1P-1"},
      {"%a", 0.0, "0x0p+0"},
      {"%a", 4.9406564584124654e-324, "0x0.0000000000001p-1022"},
      {"%010.3f", -1.5, "-00001.500"},
      {"%-8.1f", 2.0, "2.0     "},
      {"%05f", NAN, "  nan"},
      {"%+f", INFINITY, "+inf"},
      {"%-6F", -INFINITY, "-INF  "},
      {"%.3f", -1e-30, "-0.000"},
      {"%020.3f", -1e-30, "-000000000000000.000"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Ours(c.fmt, c.value), c.expected) << c.fmt << " " << c.value;
  }
  EXPECT_EQ(Ours("%f", std::ldexp(1.0, 200)),
            "1606938044258990275541962092341162602522202993782792835301376."
            "000000");
  EXPECT_EQ(Ours("%.0f", 1e300), Glibc("%.0f", 1e300));
  EXPECT_EQ(Ours("%.0f", 1e300).size(), 301u);
  EXPECT_EQ(Ours("%#.0f", 1e300), Glibc("%.0f", 1e300) + ".");
  const std::string denorm = Ours("%.1074f", 4.9406564584124654e-324);
  EXPECT_EQ(denorm.size(), 1076u);
  EXPECT_EQ(denorm.substr(denorm.size() - 3), "625");
}

TEST(ConvertFloat, TinyTieRoundsToEven) {
  // 2^-130 has 130 fraction digits ending in 5; cutting right before that
  // last 5 is an exact tie, rounded to the even neighbour.
  const double v = std::ldexp(1.0, -130);
  const std::string exact = Glibc("%.130f", v);
  ASSERT_EQ(exact.back(), '5');
  EXPECT_EQ(Ours("%.129f", v), Glibc("%.129f", v));
  EXPECT_EQ(Ours("%.130f", v), exact);
  EXPECT_EQ(Ours("%.129f", 3 * v), Glibc("%.129f", 3 * v));
}

TEST(ConvertFloat, OtherConversionsFail) {
  std::string out;
  FormatSinkImpl sink(&out);
  FormatConversionSpecImpl conv;
  conv.set_conversion_char(FormatConversionChar::d);
  EXPECT_FALSE(ConvertFloatImpl(1.0, conv, &sink));
}

// Values that exercise every path: random bit patterns, powers of two and
// ten, subnormals, exact ties at many places, and carries through nines.
std::vector<double> DoubleSamples(std::mt19937_64& rng, int random_count) {
  std::vector<double> v = {0.0,          -0.0,        DBL_MIN,   DBL_MAX,
                           DBL_TRUE_MIN, DBL_EPSILON, 0.1,       0.5,
                           1.0,          9.5,         99.5,      999.5,
                           0.95,         0.995,       9.9999999, 123456789.0};
  for (int e = -1074; e <= 1023; e += 3) v.push_back(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; e += 2) v.push_back(std::pow(10.0, e));
  for (int i = 0; i < random_count; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    if (std::isfinite(d)) v.push_back(d);
    // Subnormals, ties (odd integer over a power of two) and short values.
    const uint64_t sub = rng() & ((uint64_t{1} << 52) - 1);
    std::memcpy(&d, &sub, sizeof(d));
    v.push_back(d);
    v.push_back(std::ldexp(static_cast<double>(rng() % 100000 * 2 + 1),
                           -static_cast<int>(rng() % 40)));
    v.push_back(
        static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) /
        1000.0);
  }
  return v;
}

const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-+", "+0", "#0"};
const char* const kWidths[] = {"", "1", "12", "30"};
const char* const kPrecisions[] = {"",    ".0",  ".1",   ".6",
                                   ".17", ".30", ".100", ".1000"};
const char kConversions[] = {'f', 'e', 'g', 'a', 'F', 'E', 'G', 'A'};

// The x87 80-bit long double (64-bit significand with an explicit integer
// bit) of x86-64, as against the IEEE binary128 (113-bit significand) of
// AArch64, the target.
constexpr bool kX87LongDouble = std::numeric_limits<long double>::digits == 64;

template <typename Float>
void CompareTable(const std::vector<Float>& values, std::mt19937_64& rng,
                  const char* length, int formats_per_value) {
  int failures = 0;
  for (Float v : values) {
    for (int k = 0; k < formats_per_value; ++k) {
      std::string fmt = "%";
      fmt += kFlags[rng() % std::size(kFlags)];
      fmt += kWidths[rng() % std::size(kWidths)];
      const char conv = kConversions[rng() % std::size(kConversions)];
      // Precision 1000 with %e/%g takes the fallback: keep it rarer.
      const char* precision = kPrecisions[rng() % std::size(kPrecisions)];
      fmt += precision;
      fmt += length;
      fmt += conv;
      if (std::is_same<Float, long double>::value && kX87LongDouble &&
          (conv == 'a' || conv == 'A')) {
        continue;  // glibc's x87 %La differs by design; tested apart
      }
      const std::string ours = Ours(fmt, v);
      const std::string glibc = Glibc(fmt, v);
      if (ours != glibc && ++failures <= 10) {
        ADD_FAILURE() << fmt << " of " << Glibc(length[0] ? "%.21La" : "%a", v)
                      << "\n ours:  " << ours << "\n glibc: " << glibc;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(ConvertFloat, DoubleMatchesGlibcOnRandomValues) {
  std::mt19937_64 rng(20251216);
  const std::vector<double> values = DoubleSamples(rng, 50000);
  CompareTable(values, rng, "", 2);
}

TEST(ConvertFloat, FloatIsPrintedAsItsDouble) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    if (!std::isfinite(f)) continue;
    for (const char* fmt : {"%f", "%.9e", "%g", "%a"}) {
      std::string out;
      {
        FormatSinkImpl sink(&out);
        ASSERT_TRUE(ConvertFloatImpl(f, ParseSpec(fmt), &sink));
        sink.Flush();
      }
      ASSERT_EQ(out, Glibc(fmt, static_cast<double>(f))) << fmt;
    }
  }
}

// A significand in [0.5, 1) with every bit the format holds drawn at
// random: 64 bits for x87, 113 for binary128.
long double RandomSignificand(std::mt19937_64& rng) {
  long double m =
      static_cast<long double>(rng() | (uint64_t{1} << 63)) / 0x1p64L;
  if (!kX87LongDouble) {
    m += static_cast<long double>(rng() >> 15) / 0x1p113L;
  }
  return m;
}

// The exponents of the smallest subnormal and of the largest finite value.
constexpr int kLongDoubleMinExp =
    std::numeric_limits<long double>::min_exponent - 1 -
    (std::numeric_limits<long double>::digits - 1);
constexpr int kLongDoubleMaxExp =
    std::numeric_limits<long double>::max_exponent - 1;

std::vector<long double> LongDoubleSamples(std::mt19937_64& rng, int count) {
  std::vector<long double> v = {0.0L,     -0.0L,         LDBL_MIN,
                                LDBL_MAX, LDBL_TRUE_MIN, LDBL_EPSILON,
                                0.1L,     2.5L,          0.125L};
  for (int e = kLongDoubleMinExp; e <= kLongDoubleMaxExp; e += 97) {
    v.push_back(std::ldexp(1.0L, e));
  }
  std::uniform_int_distribution<int> exps(kLongDoubleMinExp, kLongDoubleMaxExp);
  std::uniform_int_distribution<int> near(-200, 200);
  for (int i = 0; i < count; ++i) {
    const long double m = RandomSignificand(rng);
    v.push_back(std::ldexp(m, i % 2 == 0 ? exps(rng) : near(rng)));
  }
  return v;
}

TEST(ConvertFloat, LongDoubleMatchesGlibcOnRandomValues) {
  std::mt19937_64 rng(99);
  const std::vector<long double> values = LongDoubleSamples(rng, 20000);
  CompareTable(values, rng, "L", 2);
}

TEST(ConvertFloat, LongDoubleExponentsThatFillTheWorkArea) {
  // Values whose decimal expansion needs a multiple of 128 words: the first
  // chunk must still land inside the stack area.
  std::mt19937_64 rng(5);
  int checked = 0;
  for (int e = 64; e <= 16383; ++e) {
    const size_t need = HugeNeedWords(e);
    const bool critical =
        need % kWorkAreaStep == 0 || (need + 1) % kWorkAreaStep == 0;
    if (!critical && e % 61 != 0) continue;
    const long double v = std::ldexp(RandomSignificand(rng), e);
    ASSERT_EQ(Ours("%Lf", v), Glibc("%Lf", v)) << e;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(Ours("%.0Lf", LDBL_MAX), Glibc("%.0Lf", LDBL_MAX));
  EXPECT_EQ(Ours("%.16500Lf", LDBL_TRUE_MIN),
            Glibc("%.16500Lf", LDBL_TRUE_MIN));
}

TEST(ConvertFloat, WorkAreaSizes) {
  EXPECT_EQ(WorkAreaWords(1), 128u);
  EXPECT_EQ(WorkAreaWords(128), 128u);
  EXPECT_EQ(WorkAreaWords(129), 256u);
  // The largest need of each format fits the largest area.
  EXPECT_LE(HugeNeedWords(16384), kWorkAreaMaxWords);
  EXPECT_LE(TinyNeedWords(-kLongDoubleMinExp + LDBL_MANT_DIG),
            kWorkAreaMaxWords);
}

TEST(ConvertFloat, LongDoubleHexUsesALeadingOne) {
  EXPECT_EQ(Ours("%La", 1.0L), "0x1p+0");
  EXPECT_EQ(Ours("%.2La", 1.0L + 0x1p-9L), "0x1.00p+0");
  EXPECT_EQ(Ours("%.2La", 1.0L + 0x1p-9L + 0x1p-63L), "0x1.01p+0");
  if (kX87LongDouble) {
    // glibc prints x87 values with the explicit integer bit as the leading
    // nibble (0x8p-3 for 1.0L); this library normalises to a leading 1, as
    // for double.
    EXPECT_EQ(Glibc("%La", 1.0L), "0x8p-3");
    EXPECT_EQ(Ours("%La", 0.1L), "0x1.999999999999999ap-4");
    EXPECT_EQ(Ours("%La", LDBL_TRUE_MIN), "0x0.0000000000000002p-16382");
    EXPECT_EQ(Ours("%LA", -LDBL_MAX), "-0X1.FFFFFFFFFFFFFFFEP+16383");
  } else {
    // binary128 has no integer bit: glibc (the target's, under the
    // emulator) prints the leading 1 too, so it is the oracle, at every
    // precision up to past the 28 hex places of the fraction.
    for (long double v : {1.0L, 0.1L, LDBL_TRUE_MIN, LDBL_MIN, -LDBL_MAX,
                          LDBL_EPSILON, 1.0L + LDBL_EPSILON, 3.0L}) {
      for (const char* fmt : {"%La", "%LA", "%.0La", "%.1La", "%.13La",
                              "%.27La", "%.28La", "%.40La", "%#.0La"}) {
        EXPECT_EQ(Ours(fmt, v), Glibc(fmt, v)) << fmt;
      }
    }
    EXPECT_EQ(Ours("%La", 0.1L), "0x1.999999999999999999999999999ap-4");
  }
  // Round-trip every random value through strtold.
  std::mt19937_64 rng(3);
  for (long double v : LongDoubleSamples(rng, 2000)) {
    const std::string text = Ours("%La", v);
    ASSERT_EQ(std::strtold(text.c_str(), nullptr), v) << text;
  }
}

TEST(ConvertFloat, NaNKeepsItsSign) {
  EXPECT_EQ(Ours("%f", std::copysign(NAN, -1.0)), "-nan");
  EXPECT_EQ(Ours("%+E", NAN), "+NAN");
  EXPECT_EQ(Ours("% g", NAN), " nan");
  EXPECT_EQ(Ours("%-6a", NAN), "nan   ");
  EXPECT_EQ(Ours("%Lf", -std::numeric_limits<long double>::quiet_NaN()),
            "-nan");
}

TEST(ConvertFloat, FallbackIgnoresTheProcessLocale) {
  const char* kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                                 "de_DE"};
  const char* chosen = nullptr;
  for (const char* name : kCommaLocales) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << chosen;
  EXPECT_EQ(Ours("%.50e", 1.5), "1.5" + std::string(49, '0') + "e+00");
  EXPECT_EQ(Ours("%e", 1e300), "1.000000e+300");
  EXPECT_EQ(Ours("%.45g", 0.5), "0.5");
  EXPECT_EQ(Ours("%f", 1.5), "1.500000");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(ConvertFloat, FallbackMatchesTheCLibrary) {
  for (const char* fmt :
       {"%.50e", "%-70.45E", "%+.41g", "%#.60G", "%e", "%g", "%060.50e"}) {
    for (double v : {1e300, 1e-300, 4.9406564584124654e-324, 0.1, -2.5}) {
      EXPECT_EQ(Ours(fmt, v), Glibc(fmt, v)) << fmt << " " << v;
    }
  }
}

// Counts bytes without keeping them.
struct CountingSink {
  uint64_t bytes = 0;
  char last = 0;
};
void OlvtFormatFlush(CountingSink* sink, std::string_view s) {
  sink->bytes += s.size();
  if (!s.empty()) sink->last = s.back();
}

TEST(ConvertFloat, LengthsAndWidthsSumIn64Bits) {
  const FormatConversionSpecImpl f_max(FormatConversionChar::f,
                                       Flags::kNonBasic, LengthMod::none,
                                       INT_MAX, INT_MAX);
  const double kValues[] = {1.5, 1e300, 1e-300, 0.0};
  for (double v : kValues) {
    CountingSink counter;
    {
      FormatSinkImpl sink(&counter);
      ASSERT_TRUE(ConvertFloatImpl(-v, f_max, &sink));
      const uint64_t integer_digits =
          v >= 1 ? static_cast<uint64_t>(std::floor(std::log10(v))) + 1 : 1;
      EXPECT_EQ(sink.size(), 1 + integer_digits + 1 + uint64_t{INT_MAX});
      sink.Flush();
    }
  }
  FormatConversionSpecImpl a_max(FormatConversionChar::a, Flags::kNonBasic,
                                 LengthMod::none, INT_MAX, INT_MAX);
  CountingSink counter;
  {
    FormatSinkImpl sink(&counter);
    ASSERT_TRUE(ConvertFloatImpl(1.0, a_max, &sink));
    EXPECT_EQ(sink.size(), 2 + 2 + uint64_t{INT_MAX} + 3);
    sink.Flush();
  }
  EXPECT_EQ(counter.last, '0');
}

}  // namespace
}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
