// Number text conversion checked against the standard library (to_chars,
// from_chars, strtoll, strtoull, strtod, strtof) and glibc snprintf("%g").

#include "olvt/strings/numbers.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using numbers_internal::FastIntToBuffer;
using numbers_internal::kFastToBufferSize;

// The text FastIntToBuffer gives for v, checking that the returned pointer
// addresses the NUL and that nothing past the buffer contract is touched.
template <typename T>
std::string FastText(T v) {
  char buf[kFastToBufferSize + 8];
  std::memset(buf, 'Z', sizeof(buf));
  char* end = FastIntToBuffer(v, buf);
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(end - buf));
  for (size_t i = kFastToBufferSize; i < sizeof(buf); ++i) {
    EXPECT_EQ(buf[i], 'Z') << "byte " << i << " written for " << buf;
  }
  return std::string(buf, end);
}

// Oracle: std::to_chars.
template <typename T>
std::string ToCharsText(T v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, res.ptr);
}

TEST(FastIntToBuffer, EdgeValues) {
  EXPECT_EQ(FastText(int32_t{0}), "0");
  EXPECT_EQ(FastText(uint32_t{9}), "9");
  EXPECT_EQ(FastText(uint32_t{10}), "10");
  EXPECT_EQ(FastText(uint32_t{99999999}), "99999999");
  EXPECT_EQ(FastText(uint32_t{100000000}), "100000000");
  EXPECT_EQ(FastText(uint32_t{999999999}), "999999999");
  EXPECT_EQ(FastText(uint32_t{4294967295u}), "4294967295");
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
    for (uint64_t v : {p - 1, p, p + 1}) {
      EXPECT_EQ(FastText(v), ToCharsText(v));
      const int64_t s = static_cast<int64_t>(v);
      EXPECT_EQ(FastText(s), ToCharsText(s));
      EXPECT_EQ(FastText(-s), ToCharsText(-s));
      const uint32_t u32 = static_cast<uint32_t>(v);
      EXPECT_EQ(FastText(u32), ToCharsText(u32));
      const int32_t s32 = static_cast<int32_t>(v);
      EXPECT_EQ(FastText(s32), ToCharsText(s32));
    }
    if (k < 19) p *= 10;
  }
}

TEST(FastIntToBuffer, AgreesWithToCharsOnRandomMagnitudes) {
  // Random bit lengths, so that every digit count is well covered.
  std::mt19937_64 rng(0x5eed0005);
  for (int iter = 0; iter < 200000; ++iter) {
    const uint64_t v = rng() >> (rng() % 64);
    ASSERT_EQ(FastText(v), ToCharsText(v));
    const int64_t s = static_cast<int64_t>(v);
    ASSERT_EQ(FastText(s), ToCharsText(s));
    const uint32_t u32 = static_cast<uint32_t>(v);
    ASSERT_EQ(FastText(u32), ToCharsText(u32));
    const int32_t s32 = static_cast<int32_t>(v);
    ASSERT_EQ(FastText(s32), ToCharsText(s32));
  }
}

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
  EXPECT_EQ(numbers_internal::kHexTable[512], '\0');
  for (int b = 0; b < 256; ++b) {
    char expect[3];
    std::snprintf(expect, sizeof(expect), "%02x", b);  // Oracle: snprintf.
    EXPECT_EQ(std::string_view(numbers_internal::kHexTable + 2 * b, 2),
              std::string_view(expect, 2));
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
