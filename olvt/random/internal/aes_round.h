// The AES encryption round that the portable Randen permutation is made of,
// driven by the four standard T-tables, which are computed at compile time
// from the AES S-box (FIPS-197: multiplicative inverse in GF(2^8) followed
// by the affine map) and the MixColumns coefficients.
//
//   uint32_t block[4], key[4], out[4];   // four little-endian column words
//   AesRound(block, key, out);           // SubBytes, ShiftRows, MixColumns,
//                                        // then AddRoundKey

#ifndef OLVT_RANDOM_INTERNAL_AES_ROUND_H_
#define OLVT_RANDOM_INTERNAL_AES_ROUND_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// Multiplication in GF(2^8) modulo the AES polynomial x^8+x^4+x^3+x+1.
constexpr uint8_t GfMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    b >>= 1;
  }
  return product;
}

// The multiplicative inverse (a^254), with 0 mapped to 0 as AES defines.
constexpr uint8_t GfInverse(uint8_t a) {
  uint8_t result = 1;
  uint8_t power = a;
  for (int e = 254; e != 0; e >>= 1) {
    if (e & 1) result = GfMultiply(result, power);
    power = GfMultiply(power, power);
  }
  return a == 0 ? 0 : result;
}

constexpr uint8_t RotateByteLeft(uint8_t b, int n) {
  return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

// The AES S-box entry of x.
constexpr uint8_t AesSbox(uint8_t x) {
  const uint8_t b = GfInverse(x);
  return static_cast<uint8_t>(b ^ RotateByteLeft(b, 1) ^ RotateByteLeft(b, 2) ^
                              RotateByteLeft(b, 3) ^ RotateByteLeft(b, 4) ^
                              0x63);
}

constexpr uint32_t RotateLeft32(uint32_t v, int n) {
  return n == 0 ? v : (v << n) | (v >> (32 - n));
}

// T[k][x]: the column that byte x in row k contributes after SubBytes and
// MixColumns. T[0][x] holds 2*S(x), S(x), S(x), 3*S(x) in memory order of
// a little-endian word; T[k] is T[0] rotated left by 8*k bits.
using AesTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr AesTables MakeAesTables() {
  AesTables t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = AesSbox(static_cast<uint8_t>(x));
    const uint32_t column = uint32_t{GfMultiply(s, 2)} | (uint32_t{s} << 8) |
                            (uint32_t{s} << 16) |
                            (uint32_t{GfMultiply(s, 3)} << 24);
    for (int k = 0; k < 4; ++k) {
      t[static_cast<std::size_t>(k)][static_cast<std::size_t>(x)] =
          RotateLeft32(column, 8 * k);
    }
  }
  return t;
}

inline constexpr AesTables kAesTables = MakeAesTables();

// One AES encryption round on four little-endian column words: output
// column j takes row r from input column j+r (ShiftRows), each through the
// table of its row, and the key column last.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void AesRound(const uint32_t in[4],
                                                  const uint32_t key[4],
                                                  uint32_t out[4]) {
  const auto& t = kAesTables;
  for (int j = 0; j < 4; ++j) {
    out[j] = t[0][in[j] & 0xff] ^ t[1][(in[(j + 1) & 3] >> 8) & 0xff] ^
             t[2][(in[(j + 2) & 3] >> 16) & 0xff] ^
             t[3][in[(j + 3) & 3] >> 24] ^ key[j];
  }
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_AES_ROUND_H_
