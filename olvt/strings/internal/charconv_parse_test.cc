// ParseFloat's split of decimal and hexadecimal text into mantissa,
// exponents, subranges and end, including the digit limits.

#include "olvt/strings/internal/charconv_parse.h"

#include <string>

#include "gtest/gtest.h"

namespace olvt {
// Runs ParseFloat on short texts and on texts at the digit limits, and compares the fields of the
// returned ParsedFloat. A null end means that parsing failed; otherwise end shows how much text
// was consumed, which also reveals a suffix left unread. The returned pointers refer to the input,
// so tests that read through them or measure from them keep the text in a named string.
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace {

template <int base>
ParsedFloat Parse(const std::string& text,
                  chars_format fmt = chars_format::general) {
  // The result points into text. When a literal is passed, the temporary string is gone after the
  // full expression, and the pointers may then no longer be followed.
  return ParseFloat<base>(text.data(), text.data() + text.size(), fmt);
}

struct DecimalCase {
  const char* text;
  chars_format fmt;
  uint64_t mantissa;
  // Literal exponent and digit adjustment combined; it stays 0 for a zero mantissa, so "0e999" has
  // exponent 0 but literal_exponent 999.
  int exponent;
  int literal_exponent;
  int consumed;  // -1: parse fails.
  bool subrange;
};

TEST(ParseFloat, DecimalCases) {
  const auto g = chars_format::general, s = chars_format::scientific,
             f = chars_format::fixed;
  // In "0.00012" three zeros and two digits follow the point, giving -5. A 20-digit text keeps 19
  // digits and exponent 1, and it has a subrange when the dropped digit is non-zero. An 'e'
  // without digits is left unread in general format but fails in scientific, which requires an
  // exponent.
  const DecimalCase kCases[] = {
      {"1.5", g, 15, -1, 0, 3, false},
      {"0", g, 0, 0, 0, 1, false},
      {"000.000", g, 0, 0, 0, 7, false},
      {".5", g, 5, -1, 0, 2, false},
      {"5.", g, 5, 0, 0, 2, false},
      {".", g, 0, 0, 0, -1, false},
      {"", g, 0, 0, 0, -1, false},
      {"e5", g, 0, 0, 0, -1, false},
      {"1e", g, 1, 0, 0, 1, false},
      {"1e", s, 0, 0, 0, -1, false},
      {"1", s, 0, 0, 0, -1, false},
      {"1e5", f, 1, 0, 0, 1, false},
      {"1e5", s, 1, 5, 5, 3, false},
      {"1E+05", g, 1, 5, 5, 5, false},
      {"12e-3x", g, 12, -3, -3, 5, false},
      {"1e-", g, 1, 0, 0, 1, false},
      {"0.00012", g, 12, -5, 0, 7, false},
      {"1234567890123456789", g, 1234567890123456789u, 0, 0, 19, false},
      {"12345678901234567891", g, 1234567890123456789u, 1, 0, 20, true},
      {"12345678901234567890", g, 1234567890123456789u, 1, 0, 20, false},
      {"1.2345678901234567891", g, 1234567890123456789u, -18, 0, 21, true},
      {"1e1234567890123", g, 1, 123456789, 123456789, 15, false},
      {"1e0000000000005", g, 1, 5, 5, 15, false},
      {"0e999", g, 0, 0, 999, 5, false},
      {"+1", g, 0, 0, 0, -1, false},
  };
  for (const DecimalCase& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    const ParsedFloat p = Parse<10>(text, c.fmt);
    // For rows that must fail, the other expected fields are placeholders and are not compared.
    if (c.consumed < 0) {
      EXPECT_EQ(p.end, nullptr);
      continue;
    }
    ASSERT_NE(p.end, nullptr);
    EXPECT_EQ(p.end - text.data(), c.consumed);
    EXPECT_EQ(p.type, FloatType::kNumber);
    EXPECT_EQ(p.mantissa, c.mantissa);
    EXPECT_EQ(p.exponent, c.exponent);
    EXPECT_EQ(p.literal_exponent, c.literal_exponent);
    EXPECT_EQ(p.subrange_begin != nullptr, c.subrange);
    if (c.subrange) {
      EXPECT_EQ(p.subrange_begin, text.data());
      // The mantissa text, without the exponent.
      EXPECT_EQ(std::string(p.subrange_begin, p.subrange_end),
                text.substr(0, text.find_first_of("eE")));
    }
  }
}

TEST(ParseFloat, HexadecimalCases) {
  ParsedFloat p = Parse<16>("1p4");
  EXPECT_EQ(p.mantissa, 1u);
  EXPECT_EQ(p.exponent, 4);
  // One hexadecimal digit after the point counts -4 and the written exponent -1, hence -5.
  p = Parse<16>("a.8P-1");
  EXPECT_EQ(p.mantissa, 0xA8u);
  EXPECT_EQ(p.exponent, -5);
  // Fifteen digits are the most the mantissa takes, so nothing is dropped.
  p = Parse<16>("123456789abcdef");
  EXPECT_EQ(p.mantissa, 0x123456789ABCDEFu);
  EXPECT_EQ(p.exponent, 0);
  // A dropped non-zero digit sets bit 0; dropped digits scale by 16.
  p = Parse<16>("123456789abcdef01");
  EXPECT_EQ(p.mantissa, 0x123456789ABCDEFu | 1);
  EXPECT_EQ(p.exponent, 8);
  EXPECT_EQ(p.subrange_begin, nullptr);
  // The dropped digits are zeros, so bit 0 of the even mantissa stays clear.
  p = Parse<16>("123456789abcdee00");
  EXPECT_EQ(p.mantissa, 0x123456789ABCDEEu);
  p = Parse<16>("1e5");  // 'e' is a digit in base 16.
  EXPECT_EQ(p.mantissa, 0x1E5u);
  EXPECT_EQ(Parse<16>("p4").end, nullptr);
  EXPECT_EQ(Parse<16>("1", chars_format::scientific).end, nullptr);
  // Where char is signed this byte is negative, so the table lookup depends on the cast to
  // unsigned char.
  const std::string with_high_bytes = "1\xB0";
  EXPECT_EQ(Parse<16>(with_high_bytes).end - with_high_bytes.data(), 1);
}

TEST(ParseFloat, InfinityAndNan) {
  for (const char* text : {"inf", "INF", "Infinity", "iNfInItY"}) {
    const std::string t = text;
    // The words are matched before the format is considered, so scientific does not demand an
    // exponent here.
    const ParsedFloat p = Parse<10>(t, chars_format::scientific);
    EXPECT_EQ(p.type, FloatType::kInfinity) << text;
    EXPECT_EQ(p.end, t.data() + t.size()) << text;
  }
  const std::string infin = "infinit";
  EXPECT_EQ(Parse<10>(infin).end - infin.data(), 3);
  const std::string nan = "NaN(abc_1)x";
  // Neither base 16 nor the fixed format affects NaN; the end falls after ')' and leaves the 'x'.
  ParsedFloat p = Parse<16>(nan, chars_format::fixed);
  EXPECT_EQ(p.type, FloatType::kNan);
  EXPECT_EQ(std::string(p.subrange_begin, p.subrange_end), "abc_1");
  EXPECT_EQ(p.end - nan.data(), 10);
  // No closing parenthesis is reached in these texts, so the end stays after "nan" and no payload
  // is reported.
  for (const char* text : {"nan(", "nan(ab", "nan(a-b)"}) {
    const std::string t = text;
    p = Parse<10>(t);
    EXPECT_EQ(p.type, FloatType::kNan);
    EXPECT_EQ(p.end - t.data(), 3) << text;
    EXPECT_EQ(p.subrange_begin, nullptr);
  }
  // Too short for any word, these fall through to the digit reader, which finds no mantissa.
  EXPECT_EQ(Parse<10>("in").end, nullptr);
  EXPECT_EQ(Parse<10>("na").end, nullptr);
}

TEST(ParseFloat, RejectsMantissasAtTheDigitLimit) {
  // 50,000,000 digits are refused, one fewer is read.
  std::string digits(kDecimalDigitLimit - 1, '1');
  ParsedFloat p = Parse<10>(digits);
  ASSERT_NE(p.end, nullptr);
  // 49,999,999 digits are read and 19 kept, so the exponent is 49,999,980.
  EXPECT_EQ(p.exponent, kDecimalDigitLimit - 1 - 19);
  digits.push_back('1');
  EXPECT_EQ(Parse<10>(digits).end, nullptr);
  // Zeros after the point are skipped separately from the digits, so they have their own limit
  // check.
  const std::string zeros = "0." + std::string(kDecimalDigitLimit, '0') + "1";
  EXPECT_EQ(Parse<10>(zeros).end, nullptr);
  // The integer part has one digit; the fraction reaches the limit by itself.
  const std::string fraction = "1." + std::string(kDecimalDigitLimit, '1');
  EXPECT_EQ(Parse<10>(fraction).end, nullptr);
  // The hexadecimal limit is a quarter of the decimal one, 12,500,000 digits, since each digit
  // moves the binary exponent by 4.
  const std::string hex(kHexadecimalDigitLimit, 'f');
  EXPECT_EQ(Parse<16>(hex).end, nullptr);
}

}  // namespace
}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
