// BigUnsigned against a plain vector-of-words integer and the documented
// cases: decimal reading, powers of five and ten, shifts and carries.

#include "olvt/strings/internal/charconv_bigint.h"

#include <cstdint>
#include <random>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
// Checks BigUnsigned against literal expected text, decimal strings multiplied out in
// DecimalTimes, and native unsigned __int128 arithmetic. The tests build a value, read, multiply,
// shift, add or divide, and then compare its text, its words or its size. BigUnsigned<84> leaves
// room for exact results with hundreds of digits, while BigUnsigned<4> is small enough to reach
// the wrap at 128 bits. Values are local to each test, so no order between tests is needed.
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace {

// The decimal text of 5^n by repeated multiplication of a decimal string,
// an oracle that shares nothing with BigUnsigned.
std::string DecimalTimes(const std::string& digits, int factor) {
  // Works from the last digit to the first, as on paper. For "25" times 5, the 5 gives 25, so '5'
  // with carry 2; then 2 * 5 + 2 = 12 gives '2' with carry 1, and the final loop puts '1' in
  // front: "125".
  std::string out;
  int carry = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    const int v = (digits[i] - '0') * factor + carry;
    out.insert(out.begin(), static_cast<char>('0' + v % 10));
    carry = v / 10;
  }
  // A carry of several digits is written one digit at a time, and a zero carry adds no leading
  // zero.
  while (carry) {
    out.insert(out.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
  return out;
}

std::string DecimalPower(int base, int n) {
  std::string s = "1";
  for (int i = 0; i < n; ++i) s = DecimalTimes(s, base);
  return s;
}

TEST(BigUnsigned, ConstructsFromTextAndIntegers) {
  // Some 39-digit numbers exceed 2^128 - 1, so 38 digits is the most that is sure to fit. 84 words
  // are 2688 bits, and 2688 * log10(2) is about 809.2.
  EXPECT_EQ(BigUnsigned<4>::Digits10(), 38);
  EXPECT_EQ(BigUnsigned<84>::Digits10(), 809);
  const BigUnsigned<4> max("340282366920938463463374607431768211455");
  EXPECT_EQ(max.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(max.GetWord(i), 0xFFFFFFFFu);
  EXPECT_EQ(max.ToString(), "340282366920938463463374607431768211455");
  EXPECT_EQ(BigUnsigned<4>("1x").size(), 0);
  EXPECT_EQ(BigUnsigned<4>("").ToString(), "0");
  EXPECT_EQ(BigUnsigned<4>().ToString(), "0");
  EXPECT_EQ(BigUnsigned<4>(uint64_t{0}).size(), 0);
  EXPECT_EQ(BigUnsigned<4>(uint64_t{7}).size(), 1);
  // Bit 40 lies in the second 32-bit word.
  EXPECT_EQ(BigUnsigned<4>(uint64_t{1} << 40).size(), 2);
  EXPECT_EQ(BigUnsigned<4>(~uint64_t{0}).ToString(), "18446744073709551615");
  EXPECT_EQ(BigUnsigned<4>(std::string_view("000123")).ToString(), "123");
  // More digits than kept: the dropped ones become a power of ten.
  const std::string long_text = "1" + std::string(50, '0');
  EXPECT_EQ(BigUnsigned<84>(long_text).ToString(), long_text);
  EXPECT_EQ(BigUnsigned<84>(std::string_view("12.5")).size(), 0);
}

struct ReadCase {
  const char* text;
  int significant;
  const char* value;
  int adjustment;
};

TEST(BigUnsigned, ReadDigitsDocumentedCases) {
  // The text is value * 10^adjustment, up to the dropped digits. In these rows a non-zero dropped
  // digit raises a last kept 0 or 5 by one, which keeps the value from looking like an exact tie:
  // "1250001" at 3 digits keeps 125 and gives 126 with adjustment 4, while "12345" stays at 123.
  const ReadCase kCases[] = {
      {"123.4500", 10, "12345", -2}, {"1200", 10, "12", 2},
      {"0.000", 10, "0", 0},         {"12345", 3, "123", 2},
      {"125", 2, "12", 1},           {"1250001", 3, "126", 4},
      {"1200.00", 10, "12", 2},      {"0.0012", 10, "12", -4},
      {"100.5", 2, "11", 1},         {"1.05", 2, "11", -1},
  };
  for (const ReadCase& c : kCases) {
    BigUnsigned<84> value;
    const std::string text = c.text;
    const int adjustment =
        value.ReadDigits(text.data(), text.data() + text.size(), c.significant);
    EXPECT_EQ(value.ToString(), c.value) << c.text;
    EXPECT_EQ(adjustment, c.adjustment) << c.text;
  }
}

TEST(BigUnsigned, ReadDigitsCountsNoZerosBeforeTheFirstSignificantDigit) {
  // Zeros right after the point only scale the value: they must not use up
  // significant digits that decide the rounding.
  BigUnsigned<84> value;
  const std::string text = "0." + std::string(400, '0') + "123456789";
  const int adjustment =
      value.ReadDigits(text.data(), text.data() + text.size(), 9);
  EXPECT_EQ(value.ToString(), "123456789");
  // 400 zeros and 9 digits follow the point, so the last digit weighs 10^-409.
  EXPECT_EQ(adjustment, -409);
}

TEST(BigUnsigned, PowersOfFiveAndTen) {
  EXPECT_EQ(BigUnsigned<84>::FiveToTheNth(27).size(), 2);
  // The exponents fall on both sides of 13 and 27, the last powers of five that fit one and two
  // words, and of 540 = 20 * 27, the last table entry tested below. 5^1100 takes 2555 bits, within
  // the 2688 available.
  for (int n : {0, 1, 13, 14, 26, 27, 28, 54, 100, 540, 541, 560, 1000, 1100}) {
    EXPECT_EQ(BigUnsigned<84>::FiveToTheNth(n).ToString(), DecimalPower(5, n))
        << n;
    BigUnsigned<84> v(uint64_t{1});
    v.MultiplyByFiveToTheNth(n);
    EXPECT_EQ(v.ToString(), DecimalPower(5, n)) << n;
  }
  // 5^560 = 5^540 * 5^20.
  BigUnsigned<84> composed = BigUnsigned<84>::FiveToTheNth(540);
  composed.MultiplyByFiveToTheNth(20);
  EXPECT_EQ(composed, BigUnsigned<84>::FiveToTheNth(560));
  // Every entry of the power-by-27 table, through FiveToTheNth.
  for (int k = 1; k <= 20; ++k) {
    EXPECT_EQ(BigUnsigned<84>::FiveToTheNth(27 * k).ToString(),
              DecimalPower(5, 27 * k))
        << k;
  }
  for (int n = 0; n <= 13; ++n) {
    EXPECT_EQ(std::to_string(kFiveToNth[n]), DecimalPower(5, n));
  }
  // 10^9 is the last power of ten below 2^32, as 5^13 is the last such power of five.
  for (int n = 0; n <= 9; ++n) {
    EXPECT_EQ(std::to_string(kTenToNth[n]), DecimalPower(10, n));
  }
  for (int n : {0, 1, 9, 10, 11, 30, 200}) {
    BigUnsigned<84> a(uint64_t{123});
    a.MultiplyByTenToTheNth(n);
    EXPECT_EQ(a.ToString(), "123" + std::string(n, '0'));
  }
  BigUnsigned<84> b(uint64_t{77}), c(uint64_t{77});
  b.MultiplyByTenToTheNth(10);
  c.MultiplyByFiveToTheNth(10);
  // 10^10 = 5^10 * 2^10, so the shift supplies the missing power of two.
  c.ShiftLeft(10);
  EXPECT_EQ(b, c);
}

TEST(BigUnsigned, WrapsModuloItsCapacity) {
  BigUnsigned<4> v(uint64_t{1});
  v.ShiftLeft(127);
  EXPECT_EQ(v.size(), 4);
  // Doubling pushes the single set bit, bit 127, out of the top word; size must then drop from 4
  // to 0.
  v.MultiplyBy(2u);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.ToString(), "0");
  BigUnsigned<4> w("340282366920938463463374607431768211455");
  w.ShiftLeft(128);
  EXPECT_EQ(w.size(), 0);
  BigUnsigned<4> x("340282366920938463463374607431768211455");
  // The carry passes through four full words and out at the top, leaving zero.
  x.AddWithCarry(0, 1u);
  EXPECT_EQ(x.ToString(), "0");
  BigUnsigned<4> y(uint64_t{1});
  y.ShiftLeft(100);
  y.ShiftLeft(27);
  EXPECT_EQ(y.ToString(), "170141183460469231731687303715884105728");
  // 5^60 needs five words: four words keep it modulo 2^128.
  BigUnsigned<4> big = BigUnsigned<4>::FiveToTheNth(60);
  // Unsigned arithmetic wraps modulo 2^128, which is the result expected of four words.
  unsigned __int128 wrapped = 1;
  for (int i = 0; i < 60; ++i) wrapped *= 5;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(big.GetWord(i), static_cast<uint32_t>(wrapped >> (32 * i)));
  }
}

TEST(BigUnsigned, ArithmeticMatchesNative128BitValues) {
  // Oracle: unsigned __int128 for values below 2^128.
  using u128 = unsigned __int128;
  auto to_native = [](const BigUnsigned<4>& v) {
    u128 r = 0;
    // All four words are read whatever the size, so GetWord has to give zero above it.
    for (int i = 3; i >= 0; --i) r = (r << 32) | v.GetWord(i);
    return r;
  };
  std::mt19937_64 rng(11);
  for (int iter = 0; iter < 100000; ++iter) {
    // The random right shift varies the bit length, so short and zero operands occur as well as
    // full 64-bit ones.
    const uint64_t a = rng() >> (rng() % 64), b = rng() >> (rng() % 64);
    BigUnsigned<4> v(a);
    u128 expected = a;
    switch (rng() % 5) {
      case 0:
        v.MultiplyBy(b);
        expected *= b;
        break;
      case 1: {
        const int s = static_cast<int>(rng() % 130);
        v.ShiftLeft(s);
        // Shifting a 128-bit integer by 128 or more is undefined in C++, so the oracle sets zero
        // itself for s = 128 and 129.
        expected = s >= 128 ? 0 : expected << s;
        break;
      }
      case 2: {
        const int index = static_cast<int>(rng() % 3);
        v.AddWithCarry(index, b);
        expected += u128{b} << (32 * index);
        break;
      }
      case 3: {
        // 5^39 has 91 bits, so with a 64-bit start the product can pass 2^128 and both sides must
        // wrap alike.
        const int n = static_cast<int>(rng() % 40);
        v.MultiplyByFiveToTheNth(n);
        for (int i = 0; i < n; ++i) expected *= 5;
        break;
      }
      default: {
        // DivMod leaves the quotient in v and returns the remainder, so the remainder is compared
        // before expected is divided.
        const uint32_t r = v.DivMod<10>();
        ASSERT_EQ(r, static_cast<uint32_t>(expected % 10));
        expected /= 10;
        break;
      }
    }
    ASSERT_EQ(to_native(v), expected);
    // Words at and above size are zero, and the top word in use is not.
    for (int i = v.size(); i < 4; ++i) ASSERT_EQ(v.words()[i], 0u);
    if (v.size() > 0) {
      ASSERT_NE(v.words()[v.size() - 1], 0u);
    }
  }
}

TEST(BigUnsigned, ReadFloatMantissaUsesTheSubrangeOnlyWhenDigitsWereDropped) {
  const std::string text = "123456789012345678901234567890e5";
  const ParsedFloat parsed = ParseFloat<10>(
      text.data(), text.data() + text.size(), chars_format::general);
  ASSERT_NE(parsed.subrange_begin, nullptr);
  BigUnsigned<84> v;
  // The trailing zero is dropped into the exponent.
  EXPECT_EQ(v.ReadFloatMantissa(parsed, 768), 6);
  EXPECT_EQ(v.ToString(), "12345678901234567890123456789");
  const std::string short_text = "12.5e3";
  const ParsedFloat short_parsed =
      ParseFloat<10>(short_text.data(), short_text.data() + short_text.size(),
                     chars_format::general);
  // The same object is read into again, so the earlier value must be replaced: 12.5e3 = 125 *
  // 10^2.
  EXPECT_EQ(v.ReadFloatMantissa(short_parsed, 768), 2);
  EXPECT_EQ(v.ToString(), "125");
}

}  // namespace
}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
