// The portable CRC-32C engine against a bit-at-a-time register update
// (testing/bitwise_crc32c.h) and against its own algebra for lengths no byte
// loop could reach.

#include "olvt/crc/internal/crc.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/crc/internal/crc_internal.h"
#include "olvt/crc/testing/bitwise_crc32c.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

using crc_testing::BitwiseExtend;
using crc_testing::BitwiseExtendByZeroes;

const CRC& Engine() { return CRC::Crc32c(); }

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(CrcEngine, IsOneLongLivedTableEngine) {
  EXPECT_EQ(&CRC::Crc32c(), &CRC::Crc32c());
  EXPECT_NE(dynamic_cast<const CRC32*>(&CRC::Crc32c()), nullptr);
  // The vtable pointer and 2048 table entries.
  EXPECT_EQ(sizeof(CRC32), 8200u);
  EXPECT_EQ(TryNewCRC32AcceleratedX86ARMCombined(), nullptr);
  EXPECT_TRUE(NewCRC32AcceleratedX86ARMCombinedAll().empty());
}

// Every table entry against its definition, fed bit by bit.
TEST(CrcEngine, WordTablesMatchTheirDefinition) {
  uint32_t byte_table[1][256];
  EXPECT_EQ(CRCImpl::FillWordTable(kCrc32cPoly, kCrc32cPoly, 1, byte_table),
            256);
  uint32_t last = BitwiseExtendByZeroes(kCrc32cPoly, 12);
  uint32_t words[4][256];
  EXPECT_EQ(CRCImpl::FillWordTable(kCrc32cPoly, last, 4, words), 1024);
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    const uint32_t one = BitwiseExtend(0, &byte, 1);
    ASSERT_EQ(byte_table[0][b], one) << b;
    for (int w = 0; w < 4; ++w) {
      ASSERT_EQ(words[w][b], BitwiseExtendByZeroes(one, 12 + w))
          << "table " << w << " entry " << b;
    }
  }
}

TEST(CrcEngine, ZeroesTableHoldsPowersOfTheZeroByteOperator) {
  uint32_t zeroes[1][256] = {};
  ASSERT_EQ(CRCImpl::FillZeroesTable(kCrc32cPoly, zeroes), 240);
  // Entry 15 i + k - 1 multiplies by x^(8 k 16^i): the register 1 (x^0,
  // 0x80000000 reflected) extended by that many zero bytes. Checked bit by
  // bit for the first three positions (up to 15 * 256 bytes); the rest
  // follows from the algebra tests below.
  for (int i = 0; i < 3; ++i) {
    size_t unit = size_t{1} << (4 * i);
    for (int k = 1; k <= 15; ++k) {
      ASSERT_EQ(zeroes[0][15 * i + k - 1],
                BitwiseExtendByZeroes(0x80000000, k * unit))
          << "position " << i << " digit " << k;
    }
  }
  for (int j = 240; j < 256; ++j) EXPECT_EQ(zeroes[0][j], 0u) << j;
}

// Extend at every start offset 0..7 within a word and every length 0..300
// plus lengths around the four-round threshold: the word-stream paths
// (alignment head, 16-byte rounds, word folding, byte tail) all agree with
// the bit loop.
TEST(CrcEngine, ExtendMatchesBitLoopForEveryLengthAndAlignment) {
  const std::string data = RandomBytes(4096 + 16, 1);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {319u, 320u, 321u, 335u, 336u, 337u, 1000u, 4096u}) {
    lengths.push_back(n);
  }
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t n : lengths) {
      const uint32_t start = 0xffffffff - static_cast<uint32_t>(n * 7 + offset);
      uint32_t reg = start;
      Engine().Extend(&reg, data.data() + offset, n);
      ASSERT_EQ(reg, BitwiseExtend(start, data.data() + offset, n))
          << "offset " << offset << " length " << n;
    }
  }
}

TEST(CrcEngine, ExtendOverNothingKeepsTheRegister) {
  uint32_t reg = 0x12345678;
  Engine().Extend(&reg, nullptr, 0);
  EXPECT_EQ(reg, 0x12345678u);
}

TEST(CrcEngine, ExtendByZeroesMatchesBitLoop) {
  // Each digit value at the first positions, and digits straddling them.
  std::vector<size_t> lengths = {0,     1,      2,      15,    16,    17,
                                 0x10,  0x1f,   0xff,   0x100, 0x101, 0x123,
                                 0xfff, 0x1000, 0x1001, 0xabcd};
  for (uint32_t start : {0u, 1u, 0xffffffffu, 0x80000000u, 0x2468ace1u}) {
    for (size_t n : lengths) {
      uint32_t reg = start;
      Engine().ExtendByZeroes(&reg, n);
      ASSERT_EQ(reg, BitwiseExtendByZeroes(start, n))
          << "start " << start << " n " << n;
      const std::string zeros(n, '\0');
      uint32_t by_bytes = start;
      Engine().Extend(&by_bytes, zeros.data(), zeros.size());
      ASSERT_EQ(reg, by_bytes) << n;
    }
  }
}

// Lengths up to 2^64 - 1 through the algebra: extension by a + b is
// extension by a then by b, and removal undoes extension.
TEST(CrcEngine, ZeroExtensionAlgebraForHugeLengths) {
  std::mt19937_64 rng(7);
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  std::vector<size_t> lengths = {0,
                                 0x10,
                                 kMax,
                                 kMax - 1,
                                 size_t{1} << 63,
                                 0xfedcba9876543210u,
                                 0x0123456789abcdefu};
  for (int i = 0; i < 50; ++i) lengths.push_back(rng() >> (rng() % 64));
  for (size_t n : lengths) {
    const uint32_t start = static_cast<uint32_t>(rng());
    uint32_t reg = start;
    Engine().ExtendByZeroes(&reg, n);
    uint32_t back = reg;
    Engine().UnextendByZeroes(&back, n);
    ASSERT_EQ(back, start) << n;
    uint32_t forward = reg;
    Engine().ExtendByZeroes(&forward, 0);
    ASSERT_EQ(forward, reg) << "zero length changes nothing";

    const size_t a = n == 0 ? 0 : static_cast<size_t>(rng() % n);
    uint32_t split = start;
    Engine().ExtendByZeroes(&split, a);
    Engine().ExtendByZeroes(&split, n - a);
    ASSERT_EQ(split, reg) << n << " = " << a << " + " << (n - a);

    uint32_t partial = reg;
    Engine().UnextendByZeroes(&partial, n - a);
    uint32_t direct = start;
    Engine().ExtendByZeroes(&direct, a);
    ASSERT_EQ(partial, direct) << n;
  }
}

TEST(CrcEngine, UnextendByZeroesUndoesExtend) {
  for (size_t n : {0u, 1u, 3u, 16u, 255u, 256u, 4097u}) {
    for (uint32_t start : {0u, 0xffffffffu, 0x9abcdef0u}) {
      uint32_t reg = BitwiseExtendByZeroes(start, n);
      Engine().UnextendByZeroes(&reg, n);
      EXPECT_EQ(reg, start) << n;
    }
  }
}

TEST(CrcEngine, ScrambleIsAReversibleChange) {
  std::mt19937 rng(3);
  std::vector<uint32_t> values = {
      0, 1, 0xffffffff, 0x80000000, kScrambleAddend, 0u - kScrambleAddend};
  for (int i = 0; i < 100000; ++i) values.push_back(rng());
  int unchanged = 0;
  for (uint32_t x : values) {
    uint32_t reg = x;
    Engine().Scramble(&reg);
    unchanged += reg == x;
    EXPECT_EQ(reg, ScrambleCrcRegister(x));
    Engine().Unscramble(&reg);
    ASSERT_EQ(reg, x);
    EXPECT_EQ(UnscrambleCrcRegister(ScrambleCrcRegister(x)), x);
  }
  EXPECT_LE(unchanged, 1);
}

}  // namespace
}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
