// Integer and floating-point values to decimal text, and text to integers,
// floats and booleans, without locale, state or allocation.

#include "olvt/strings/numbers.h"

#include <cstdint>
#include <cstring>
#include <limits>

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
  return FastIntToBuffer(magnitude, buffer);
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
  return FastIntToBuffer(magnitude, buffer);
}

}  // namespace numbers_internal
OLVT_NAMESPACE_END
}  // namespace olvt
