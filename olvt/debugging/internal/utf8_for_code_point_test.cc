// UTF-8 encoding of single code points, against RFC 3629's examples and
// Python's encoder over the whole code space.

#include "olvt/debugging/internal/utf8_for_code_point.h"

#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "olvt/debugging/testing/external_tools.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// Builds the string from the explicit count, not up to a terminator, so code point 0 gives a
// string of one zero byte and a refused code point gives an empty one.
std::string Encode(uint64_t code_point) {
  const Utf8ForCodePoint utf8(code_point);
  return std::string(utf8.octets, utf8.octet_count);
}

// The examples of RFC 3629, section 7, one code point at a time, and the
// boundaries of each encoded length.
TEST(Utf8ForCodePoint, EncodesRfc3629ExamplesAndBoundaries) {
  // Each row can be traced by hand: 0x2262 takes the three-byte form, where 0x2262 >> 12 is 2 and
  // gives E2, the middle six bits are 0x09 and give 89, and the low six are 0x22 and give A2.
  const struct {
    uint64_t code_point;
    const char* utf8;
  } kCases[] = {
      {0x41, "\x41"},
      {0x2262, "\xE2\x89\xA2"},
      {0x391, "\xCE\x91"},
      {0x2E, "\x2E"},
      {0xD55C, "\xED\x95\x9C"},
      {0xAD6D, "\xEA\xB5\xAD"},
      {0xC5B4, "\xEC\x96\xB4"},
      {0x65E5, "\xE6\x97\xA5"},
      {0x672C, "\xE6\x9C\xAC"},
      {0x8A9E, "\xE8\xAA\x9E"},
      {0xFEFF, "\xEF\xBB\xBF"},
      {0x233B4, "\xF0\xA3\x8E\xB4"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xA9, "\xC2\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Encode(c.code_point), c.utf8) << std::hex << c.code_point;
    EXPECT_TRUE(Utf8ForCodePoint(c.code_point).ok());
  }
  // Zero is checked apart from the table because comparing with a C string stops at the first zero
  // byte, so "\x00" would read as empty. The count of 1 is what tells this result from a refusal,
  // whose octets are zero too.
  EXPECT_EQ(Utf8ForCodePoint(0).octet_count, 1u);
  EXPECT_EQ(Utf8ForCodePoint(0).octets[0], '\0');
}

TEST(Utf8ForCodePoint, RefusesSurrogatesAndValuesAboveTheCodeSpace) {
  // Both ends of the high and low surrogate halves, then the first value past 0x10FFFF. 1 << 32
  // would pass for code point 0 if the argument were narrowed to 32 bits.
  const uint64_t kRefused[] = {0xD800,
                               0xDBFF,
                               0xDC00,
                               0xDFFF,
                               0x110000,
                               0x7FFFFFFF,
                               uint64_t{1} << 32,
                               UINT64_MAX};
  for (uint64_t code_point : kRefused) {
    const Utf8ForCodePoint utf8(code_point);
    EXPECT_EQ(utf8.octet_count, 0u) << std::hex << code_point;
    EXPECT_FALSE(utf8.ok());
    for (char octet : utf8.octets) EXPECT_EQ(octet, '\0');
  }
}

// Python's str.encode("utf-8") for every code point but the surrogates,
// which it refuses, as the encoder does.
TEST(Utf8ForCodePoint, AgreesWithPythonForEveryCodePoint) {
  if (!olvt_test::HavePython()) GTEST_SKIP() << "python3 is not installed";
  std::string oracle;
  // The output is one record per code point, a length byte and then that many UTF-8 bytes, with no
  // record for surrogates.
  ASSERT_TRUE(
      olvt_test::RunPython("import sys\n"
                           "out = bytearray()\n"
                           "for cp in range(0x110000):\n"
                           "    if 0xD800 <= cp <= 0xDFFF:\n"
                           "        continue\n"
                           "    b = chr(cp).encode(\"utf-8\")\n"
                           "    out.append(len(b))\n"
                           "    out += b\n"
                           "sys.stdout.buffer.write(bytes(out))\n",
                           &oracle));
  // Index of the current record's length byte. The 128 one-byte code points fill 256 bytes, so
  // 0x80 is read at 256 as 2, C2, 80 and the next record starts at 259.
  size_t at = 0;
  uint64_t checked = 0;
  for (uint64_t cp = 0; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_EQ(Utf8ForCodePoint(cp).octet_count, 0u);
      continue;
    }
    // Stops the test before the index below if the output is shorter than expected.
    ASSERT_LT(at, oracle.size());
    const size_t length = static_cast<unsigned char>(oracle[at]);
    ASSERT_EQ(Encode(cp), oracle.substr(at + 1, length)) << std::hex << cp;
    at += 1 + length;
    ++checked;
  }
  // Leftover bytes would mean Python wrote more records than the loop compared.
  EXPECT_EQ(at, oracle.size());
  EXPECT_EQ(checked, 0x110000u - 0x800u);
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
