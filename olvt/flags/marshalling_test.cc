// Tests of the flag value text forms. Integers are checked against glibc's
// strtoll/strtoull with explicit range checks (base 16 after "0x", else
// 10), floating values against strtod/strtof and snprintf's "%.17g".

#include "olvt/flags/marshalling.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/log_severity.h"
#include "olvt/numeric/int128.h"

namespace {

using olvt::flags_internal::OlvtParseFlag;
using olvt::flags_internal::OlvtUnparseFlag;
using olvt::flags_internal::Unparse;

// Table rows pair an input with its verdict. White space around a word is accepted (" Yes ",
// "false\n"), while "on", "2" and "yess" show that neither other words nor longer words with a
// valid start get through.
TEST(MarshallingBool, Table) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {
      {" Yes ", true, true}, {"N", true, false},       {"1", true, true},
      {"0", true, false},    {"t", true, true},        {"F", true, false},
      {"TRUE", true, true},  {"false\n", true, false}, {"y", true, true},
      {"no", true, false},   {"on", false, false},     {"", false, false},
      {"2", false, false},   {"yess", false, false},
  };
  for (const Case& c : cases) {
    // Starts at the opposite of the expected value, so a parser that returned true without writing
    // would fail the comparison below.
    bool value = !c.value;
    std::string error = "untouched";
    EXPECT_EQ(OlvtParseFlag(c.text, &value, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    // Holds for rejected rows too: the bool overload leaves reporting to its caller. Starting from
    // a non-empty string also catches a parser that merely clears the error.
    EXPECT_EQ(error, "untouched");
  }
  EXPECT_EQ(Unparse(true), "true");
  EXPECT_EQ(Unparse(false), "false");
}

// The oracle: glibc's strtoll/strtoull on the trimmed text, with the base
// rule of flags (hex only after "0x"), a whole-text check and range checks.
// Two known differences are excluded from the random part and tested
// apart: "0x" alone (strtoll reads the 0) and leading signs on unsigned
// values (strtoull negates).
template <typename T>
bool OracleParse(const std::string& text, T* out) {
  std::string t = text;
  // strtoll skips leading white space but stops at trailing white space, which the whole-text
  // check below would then count as junk.
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) {
    t.pop_back();
  }
  size_t start = 0;
  while (start < t.size() &&
         std::isspace(static_cast<unsigned char>(t[start]))) {
    ++start;
  }
  t = t.substr(start);
  if (t.empty()) return false;
  // The sign is dropped only to find the base; the conversion still gets `t` with its sign. For
  // "-0x10" the body is "0x10", so the base is 16 and the result -16; for "010" the base is 10 and
  // the result 10, where base 0 would have read octal 8.
  std::string body = (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
  int base =
      body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')
          ? 16
          : 10;
  // Rejects a bare sign, a second sign and a gap after the sign, as in "- 7". The empty test must
  // come first because the others read body[0].
  if (body.empty() || std::isspace(static_cast<unsigned char>(body[0])) ||
      body[0] == '+' || body[0] == '-') {
    return false;
  }
  // strtoll and strtoull set errno on overflow but do not clear it on success, so a range error
  // from an earlier text would otherwise reject this one.
  errno = 0;
  char* end = nullptr;
  if constexpr (std::is_signed<T>::value) {
    long long v = std::strtoll(t.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || end == t.c_str()) return false;
    // The conversion is done in long long, so narrower types need their own limits: for short,
    // "40000" converts without error but exceeds 32767.
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
      return false;
    *out = static_cast<T>(v);
  } else {
    // strtoull wraps negative input: "-18446744073709551615" becomes 1, which would pass the range
    // check of even unsigned short. "-0" is rejected as well.
    if (t[0] == '-') return false;
    unsigned long long v = std::strtoull(t.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || end == t.c_str()) return false;
    if (v > std::numeric_limits<T>::max()) return false;
    *out = static_cast<T>(v);
  }
  return true;
}

std::string RandomIntegerText(std::mt19937_64& rng) {
  // Repeated empty strings make plain numbers more frequent. The moduli 11 and 7 used below are
  // the lengths of these two arrays and must change with them.
  static const char* const kPrefixes[] = {"",    "",   "-",   "+",  " ", "0x",
                                          "-0x", "0X", "+0x", "00", "\t"};
  static const char* const kSuffixes[] = {"", "", "", " ", "\n", "x", "g"};
  std::string text = kPrefixes[rng() % 11];
  // Decided from the prefix alone, before digits and suffix are added, so an "x" suffix stays
  // trailing junk and does not switch the alphabet to hexadecimal.
  const bool hex = text.find('x') != std::string::npos ||
                   text.find('X') != std::string::npos;
  // One to 21 digits reach past the limits of the widest types here: 20 decimal digits or 16
  // hexadecimal ones for a 64-bit unsigned value. Both accepted and overflowing texts therefore
  // occur.
  int digits = 1 + static_cast<int>(rng() % 21);
  const char* alphabet = hex ? "0123456789abcdefABCDEF" : "0123456789";
  int alphabet_size = hex ? 22 : 10;
  for (int i = 0; i < digits; ++i) text += alphabet[rng() % alphabet_size];
  text += kSuffixes[rng() % 7];
  return text;
}

template <typename T>
class MarshallingIntegerTest : public ::testing::Test {};
using IntegerTypes =
    ::testing::Types<short, unsigned short, int, unsigned int, long,
                     unsigned long, long long, unsigned long long>;
TYPED_TEST_SUITE(MarshallingIntegerTest, IntegerTypes);

TYPED_TEST(MarshallingIntegerTest, AgreesWithStrtollOnRandomTexts) {
  // The fixed seed makes a failure repeatable, and since the generator does not depend on the
  // type, each type is tested on the same sequence of texts.
  std::mt19937_64 rng(20250814);
  for (int i = 0; i < 20000; ++i) {
    std::string text = RandomIntegerText(rng);
    TypeParam ours = 0, oracle = 0;
    std::string error;
    bool ok = OlvtParseFlag(text, &ours, &error);
    bool oracle_ok = OracleParse(text, &oracle);
    // The verdicts are compared first; the values mean something only on success, since several
    // overloads may write their output even when they fail.
    ASSERT_EQ(ok, oracle_ok) << "'" << text << "'";
    if (ok) {
      ASSERT_EQ(ours, oracle) << text;
      // The rendered text reads back as the same value.
      TypeParam back = 0;
      // Compares values and not texts, because rendering does not restore the input's form: "0x1F"
      // comes back as "31".
      ASSERT_TRUE(OlvtParseFlag(Unparse(ours), &back, &error));
      ASSERT_EQ(back, ours);
    }
  }
}

TYPED_TEST(MarshallingIntegerTest, LimitsRoundTrip) {
  // The signed minimum is the delicate case, as its magnitude does not fit the type: -32768 is a
  // short, 32768 is not. For unsigned types the minimum is simply zero again.
  for (TypeParam v : {std::numeric_limits<TypeParam>::min(),
                      std::numeric_limits<TypeParam>::max(), TypeParam{0}}) {
    std::string text = Unparse(v);
    // snprintf is the oracle of the decimal text.
    char expected[64];
    // Widening to long long or unsigned long long lets one format per signedness serve every type
    // in the list.
    if constexpr (std::is_signed<TypeParam>::value) {
      std::snprintf(expected, sizeof(expected), "%lld",
                    static_cast<long long>(v));
    } else {
      std::snprintf(expected, sizeof(expected), "%llu",
                    static_cast<unsigned long long>(v));
    }
    EXPECT_EQ(text, expected);
    // One is none of the values tested, so a parse that succeeds without writing is noticed, also
    // for zero.
    TypeParam back = 1;
    std::string error;
    EXPECT_TRUE(OlvtParseFlag(text, &back, &error));
    EXPECT_EQ(back, v);
  }
}

TEST(MarshallingInteger, Table) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0x1F", true, 31},
      {"-0x10", true, -16},
      {"010", true, 10},
      {" 42 ", true, 42},
      {"", false, 0},
      {"4x", false, 0},
      {"0x", false, 0},
      {"+7", true, 7},
      {"- 7", false, 0},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
  };
  for (const Case& c : cases) {
    int value = 0;
    std::string error;
    EXPECT_EQ(OlvtParseFlag(c.text, &value, &error), c.ok) << c.text;
    // The value in a failing row is only a filler; the int overload may leave anything in its
    // output after a failure.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_TRUE(error.empty());
  }
}

// Unlike the wider integer overloads, the short ones must keep the old value when the text is out
// of range.
TEST(MarshallingInteger, NarrowTypesWriteOnlyOnSuccess) {
  std::string error;
  short s = 5;
  EXPECT_FALSE(OlvtParseFlag("40000", &s, &error));
  EXPECT_EQ(s, 5);
  EXPECT_TRUE(OlvtParseFlag("-32768", &s, &error));
  EXPECT_EQ(s, -32768);
  unsigned short u = 5;
  EXPECT_TRUE(OlvtParseFlag("65535", &u, &error));
  EXPECT_EQ(u, 65535);
  EXPECT_FALSE(OlvtParseFlag("65536", &u, &error));
  // Still the value of the last success; a store that truncated 65536 to 16 bits would show 0
  // here.
  EXPECT_EQ(u, 65535);
  // The cast selects the unsigned short overload; a plain 65535 is an int.
  EXPECT_EQ(Unparse(static_cast<unsigned short>(65535)), "65535");
}

TEST(MarshallingInteger, Int128) {
  std::string error;
  olvt::int128 v;
  EXPECT_TRUE(
      OlvtParseFlag(" -170141183460469231731687303715884105728 ", &v, &error));
  EXPECT_EQ(v, std::numeric_limits<olvt::int128>::min());
  EXPECT_EQ(Unparse(v), "-170141183460469231731687303715884105728");
  // A one followed by 16 hexadecimal zeros is 2 to the 64th, the first value that needs more than
  // the low 64 bits.
  EXPECT_TRUE(OlvtParseFlag("0x10000000000000000", &v, &error));
  EXPECT_EQ(v, olvt::int128(1) << 64);
  // One above the signed maximum, though its negative was accepted above as the minimum.
  EXPECT_FALSE(
      OlvtParseFlag("170141183460469231731687303715884105728", &v, &error));
  olvt::uint128 u;
  EXPECT_TRUE(
      OlvtParseFlag("340282366920938463463374607431768211455", &u, &error));
  EXPECT_EQ(u, std::numeric_limits<olvt::uint128>::max());
  EXPECT_EQ(Unparse(u), "340282366920938463463374607431768211455");
  EXPECT_FALSE(OlvtParseFlag("", &u, &error));
}

TEST(MarshallingFloat, Table) {
  EXPECT_EQ(Unparse(0.1f), "0.1");
  EXPECT_EQ(Unparse(0.1), "0.1");
  // Fifteen digits of one third read back as a different double, so the 17-digit form is used.
  EXPECT_EQ(Unparse(1.0 / 3), "0.33333333333333331");
  EXPECT_EQ(Unparse(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(Unparse(-std::numeric_limits<double>::infinity()), "-inf");
  float f;
  uint32_t bits = 0x3f800001;
  std::memcpy(&f, &bits, sizeof(f));
  // Six digits would give "1", which reads back as a different float, so nine are needed.
  EXPECT_EQ(Unparse(f), "1.00000012");
  std::string error;
  double d;
  // Overflow is accepted and gives infinity, whereas an integer out of range is rejected.
  EXPECT_TRUE(OlvtParseFlag(" 1e400", &d, &error));
  EXPECT_TRUE(std::isinf(d));
  EXPECT_FALSE(OlvtParseFlag("1.5x", &d, &error));
  EXPECT_FALSE(OlvtParseFlag("", &d, &error));
}

// The oracle: snprintf "%.15g" when strtod reads it back exactly, else
// "%.17g"; and the rendered text reads back as the same double.
TEST(MarshallingFloat, RandomDoublesRoundTripLikeSnprintf) {
  std::mt19937_64 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns spread the values over the whole exponent range, which random magnitudes
    // would not. Infinities and NaN are skipped below, as NaN never compares equal to itself.
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof(v));
    if (!std::isfinite(v)) continue;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.15g", v);
    if (std::strtod(buf, nullptr) != v) {
      std::snprintf(buf, sizeof(buf), "%.17g", v);
    }
    std::string text = Unparse(v);
    ASSERT_EQ(text, buf);
    double back;
    std::string error;
    ASSERT_TRUE(OlvtParseFlag(text, &back, &error));
    // Compares bytes because == would let a lost sign on negative zero pass.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof(v)), 0) << text;
  }
}

TEST(MarshallingFloat, RandomFloatsRoundTripLikeSnprintf) {
  std::mt19937 rng(99);
  for (int i = 0; i < 20000; ++i) {
    uint32_t bits = rng();
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    if (!std::isfinite(v)) continue;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.6g", v);
    // The text must be read as a float: strtod would turn "0.1" into a double that differs from
    // 0.1f, and the oracle would wrongly fall back to nine digits.
    if (std::strtof(buf, nullptr) != v) {
      std::snprintf(buf, sizeof(buf), "%.9g", v);
    }
    ASSERT_EQ(Unparse(v), buf);
  }
}

// Strings are taken verbatim, with no trimming, unlike the numeric and bool forms.
TEST(MarshallingString, CopiesWholeText) {
  std::string s;
  std::string error;
  EXPECT_TRUE(OlvtParseFlag("  a b\r", &s, &error));
  EXPECT_EQ(s, "  a b\r");
  EXPECT_EQ(OlvtUnparseFlag(s), s);
}

TEST(MarshallingVector, SplitKeepsEmptyPieces) {
  // The old element shows that parsing replaces the contents and does not append to them.
  std::vector<std::string> v = {"old"};
  std::string error;
  EXPECT_TRUE(OlvtParseFlag("a,,b,", &v, &error));
  EXPECT_EQ(v, (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(OlvtUnparseFlag(v), "a,,b,");
  // Empty text means no elements, not one empty piece. A vector holding one empty string also
  // renders as "", so that value does not survive a round trip.
  EXPECT_TRUE(OlvtParseFlag("", &v, &error));
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(OlvtUnparseFlag(v), "");
  EXPECT_EQ(OlvtUnparseFlag(std::vector<std::string>{""}), "");
}

// Unlike the built-in overloads, this one explains its failures, with one message for blank text
// and another for an unknown word. The optional "k" is also accepted before a number, as in "k5".
TEST(MarshallingLogSeverity, Table) {
  struct Case {
    const char* text;
    bool ok;
    int value;
    const char* error;
  } cases[] = {
      {"kWarning", true, 1, ""},
      {"DFATAL", true, 2, ""},
      {"kLogDebugFatal", true, 2, ""},
      {" info ", true, 0, ""},
      {"Fatal", true, 3, ""},
      {"7", true, 7, ""},
      {"0x3", true, 3, ""},
      {"k5", true, 5, ""},
      {"-1", true, -1, ""},
      {"   ", false, 0, "no value provided"},
      {"verbose", false, 0,
       "only integers, olvt::LogSeverity enumerators, and DFATAL are "
       "accepted"},
  };
  for (const Case& c : cases) {
    olvt::LogSeverity s = olvt::LogSeverity::kInfo;
    std::string error;
    EXPECT_EQ(olvt::OlvtParseFlag(c.text, &s, &error), c.ok) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    if (c.ok) {
      EXPECT_EQ(static_cast<int>(s), c.value) << c.text;
    }
  }
  // A value without a name renders as its number, which the table above shows is accepted back.
  EXPECT_EQ(olvt::OlvtUnparseFlag(static_cast<olvt::LogSeverity>(7)), "7");
  EXPECT_EQ(olvt::OlvtUnparseFlag(olvt::LogSeverity::kFatal), "FATAL");
  EXPECT_EQ(olvt::OlvtUnparseFlag(olvt::LogSeverity::kInfo), "INFO");
}

}  // namespace
