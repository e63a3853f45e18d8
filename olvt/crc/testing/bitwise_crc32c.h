// Test oracles for the CRC-32C code: the register update one bit at a time
// straight from the definition (no tables, no word tricks), and the seeded
// buffer that the golden table's generator (testdata/gen_crc32c_golden.py)
// also builds.
//
//   uint32_t reg = olvt::crc_testing::BitwiseExtend(0xffffffff, p, n);
//   std::string data = olvt::crc_testing::SeededBuffer(1108);

#ifndef OLVT_CRC_TESTING_CRC_ORACLE_H_
#define OLVT_CRC_TESTING_CRC_ORACLE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_testing {

// The reflected Castagnoli polynomial, spelled out here rather than taken
// from the code under test.
inline constexpr uint32_t kOraclePoly = 0x82f63b78;

// The raw register after `n` bytes at `p`, one bit at a time.
inline uint32_t BitwiseExtend(uint32_t reg, const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    reg ^= b[i];
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 1) != 0 ? (reg >> 1) ^ kOraclePoly : reg >> 1;
    }
  }
  return reg;
}

// The raw register after `n` zero bytes, one bit at a time.
inline uint32_t BitwiseExtendByZeroes(uint32_t reg, size_t n) {
  for (size_t i = 0; i < 8 * n; ++i) {
    reg = (reg & 1) != 0 ? (reg >> 1) ^ kOraclePoly : reg >> 1;
  }
  return reg;
}

// The published CRC-32C of `n` bytes, bit by bit.
inline uint32_t BitwiseCrc32c(const void* p, size_t n) {
  return ~BitwiseExtend(0xffffffff, p, n);
}

// The golden table's buffer: the top byte of a 64-bit LCG (Knuth's MMIX
// constants) from the seed "Olvet", stepped before each byte.
inline std::string SeededBuffer(size_t size) {
  constexpr uint64_t kSeed = 0x4f6c766574;
  uint64_t state = kSeed;
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    out[i] = static_cast<char>(state >> 56);
  }
  return out;
}

}  // namespace crc_testing
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_TESTING_CRC_ORACLE_H_
