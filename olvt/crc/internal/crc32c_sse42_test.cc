// The raw CRC-32C register of the portable engine against the processor's
// own CRC32 instruction (SSE4.2 crc32, which updates the register with no
// inversion), on seeded random registers, lengths and alignments. Only the
// oracle functions are compiled for SSE4.2, so the file builds for every
// target; the test skips where the instruction is absent.
//
// Covers olvt/crc/internal/crc.h.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "olvt/crc/internal/crc.h"
#include "olvt/crc/testing/bitwise_crc32c.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

#if defined(__x86_64__)

bool HaveSse42() { return __builtin_cpu_supports("sse4.2"); }

__attribute__((target("sse4.2"))) uint32_t Sse42Extend(uint32_t reg,
                                                       const char* p,
                                                       size_t n) {
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    reg = static_cast<uint32_t>(_mm_crc32_u64(reg, word));
    p += 8;
    n -= 8;
  }
  while (n != 0) {
    reg = _mm_crc32_u8(reg, static_cast<unsigned char>(*p));
    ++p;
    --n;
  }
  return reg;
}

#else

bool HaveSse42() { return false; }
uint32_t Sse42Extend(uint32_t reg, const char*, size_t) { return reg; }

#endif

class Sse42Oracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSse42()) GTEST_SKIP() << "no SSE4.2 crc32 instruction here";
  }
};

TEST_F(Sse42Oracle, AgreesWithTheBitLoop) {
  const std::string data = "123456789";
  EXPECT_EQ(Sse42Extend(0xffffffff, data.data(), data.size()),
            crc_testing::BitwiseExtend(0xffffffff, data.data(), data.size()));
}

TEST_F(Sse42Oracle, RawExtendOnRandomInputs) {
  std::mt19937_64 rng(20250814);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const CRC& engine = CRC::Crc32c();
  for (int i = 0; i < 20000; ++i) {
    const size_t offset = rng() % 64;
    // Mostly short inputs, where the paths switch; some long ones.
    size_t n = i % 10 == 0 ? rng() % (data.size() - 64) : rng() % 600;
    const uint32_t start = static_cast<uint32_t>(rng());
    uint32_t reg = start;
    engine.Extend(&reg, data.data() + offset, n);
    ASSERT_EQ(reg, Sse42Extend(start, data.data() + offset, n))
        << "offset " << offset << " length " << n << " start " << start;
  }
}

TEST_F(Sse42Oracle, ZeroExtensionOfRandomRegisters) {
  std::mt19937_64 rng(5);
  const std::string zeros(70000, '\0');
  const CRC& engine = CRC::Crc32c();
  for (int i = 0; i < 2000; ++i) {
    const size_t n = rng() % zeros.size();
    const uint32_t start = static_cast<uint32_t>(rng());
    uint32_t reg = start;
    engine.ExtendByZeroes(&reg, n);
    ASSERT_EQ(reg, Sse42Extend(start, zeros.data(), n)) << n;
  }
}

}  // namespace
}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
