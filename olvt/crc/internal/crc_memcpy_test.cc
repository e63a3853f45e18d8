// Copy with CRC: every engine copies exactly and returns the CRC of the
// source (the bit-at-a-time oracle of testing/bitwise_crc32c.h), across the
// 8 KiB block boundaries and the destination's 64-byte alignment.
//
// Covers olvt/crc/internal/crc_memcpy.h and non_temporal_memcpy.h.

#include "olvt/crc/internal/crc_memcpy.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/crc/crc32c.h"
#include "olvt/crc/internal/non_temporal_memcpy.h"
#include "olvt/crc/testing/bitwise_crc32c.h"

namespace olvt {
// Random source bytes are copied through the engines, and both the copied bytes and the returned
// CRC are checked against the source. Engines gathers the implementations so that one nested loop
// runs each over the same lengths and offsets. Later tests go through MemcpyCrc32c(), CrcAndCopy()
// and NonTemporalStoreMemcpy() directly. Bytes outside the destination range hold a known value,
// which exposes a write past the end.
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

std::string RandomBytes(size_t n) {
  // The length is the seed, so a given length yields the same bytes on each run and a failure can
  // be repeated.
  std::mt19937 rng(static_cast<uint32_t>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

struct Engines {
  std::vector<std::unique_ptr<CrcMemcpyEngine>> owned;
  Engines() {
    owned.push_back(std::make_unique<FallbackCrcMemcpyEngine>());
    owned.push_back(std::make_unique<CrcNonTemporalMemcpyEngine>());
    owned.push_back(std::make_unique<CrcNonTemporalMemcpyAVXEngine>());
    owned.push_back(CrcMemcpy::GetTestEngine(3, 0));
    CrcMemcpy::ArchSpecificEngines arch = CrcMemcpy::GetArchSpecificEngines();
    // GetArchSpecificEngines() returns newly allocated engines, so owned takes both pointers and
    // frees them.
    owned.emplace_back(arch.temporal);
    owned.emplace_back(arch.non_temporal);
  }
};

// Lengths around the block size and the 64-byte units, at destination and
// source misalignments; the guard bytes around the destination stay put.
TEST(CrcMemcpy, EnginesCopyAndComputeTheSourceCrc) {
  Engines engines;
  const size_t kBlock = kCrcMemcpyBlockSize;
  // Around the 64-byte units, then around one, two and three blocks.
  std::vector<size_t> lengths = {0, 1, 15, 63, 64, 65, 127, 128, 1000};
  // Exactly 8192 bytes skip the engines' block loop, which needs more than a block, and go through
  // the final step; 8193 bytes take one pass of the loop and leave one byte.
  for (size_t blocks = 1; blocks <= 3; ++blocks) {
    for (size_t extra : {0, 1, 63, 8191}) {
      lengths.push_back(blocks * kBlock + extra);
    }
    lengths.push_back(blocks * kBlock - 1);
  }
  // The longest copy is 3 * 8192 + 8191 = 32767 bytes at a source offset of at most 10, which fits
  // in these 32784.
  const std::string src = RandomBytes(4 * kBlock + 16);
  constexpr size_t kGuard = 64;
  for (const auto& engine : engines.owned) {
    for (size_t n : lengths) {
      for (size_t dst_off : {0u, 1u, 17u, 63u}) {
        // The destination offsets 0, 1, 17 and 63 give source offsets 3, 8, 0 and 10, so the two
        // sides are misaligned differently.
        const size_t src_off = (dst_off * 5 + 3) % 11;
        std::vector<char> dst(n + dst_off + 2 * kGuard, '\x5a');
        char* d = dst.data() + kGuard + dst_off;
        // Varying the starting value shows that the engine extends the CRC it is given.
        const crc32c_t initial{static_cast<uint32_t>(n * 31 + dst_off)};
        const crc32c_t crc =
            engine->Compute(d, src.data() + src_off, n, initial);
        // BitwiseExtend() works on the raw register, while a crc32c_t holds the inverted value, so
        // it is inverted on the way in and again on the way out.
        const uint32_t expected = ~crc_testing::BitwiseExtend(
            ~static_cast<uint32_t>(initial), src.data() + src_off, n);
        ASSERT_EQ(static_cast<uint32_t>(crc), expected)
            << "length " << n << " dst offset " << dst_off;
        ASSERT_EQ(std::memcmp(d, src.data() + src_off, n), 0) << n;
        for (size_t i = 0; i < kGuard + dst_off; ++i) ASSERT_EQ(dst[i], '\x5a');
        for (size_t i = kGuard + dst_off + n; i < dst.size(); ++i) {
          ASSERT_EQ(dst[i], '\x5a');
        }
      }
    }
  }
}

TEST(CrcMemcpy, ZeroBytesReturnTheInitialCrcAndTouchNothing) {
  char dst = 'x';
  const char src = 'y';
  EXPECT_EQ(MemcpyCrc32c(&dst, &src, 0, crc32c_t{0x1234}), crc32c_t{0x1234});
  EXPECT_EQ(dst, 'x');
  EXPECT_EQ(MemcpyCrc32c(nullptr, nullptr, 0), crc32c_t{0});
  // With length 0, neither the block loop nor the final step runs, so the starting CRC comes back
  // unchanged.
  EXPECT_EQ(CrcMemcpy::CrcAndCopy(&dst, &src, 0, crc32c_t{9}, true),
            crc32c_t{9});
}

TEST(CrcMemcpy, PublicFunctionMatchesComputeCrc32c) {
  for (size_t n : {1u, 8192u, 8193u, 100000u}) {
    const std::string src = RandomBytes(n);
    std::string dst(n, '\0');
    EXPECT_EQ(MemcpyCrc32c(&dst[0], src.data(), n), ComputeCrc32c(src)) << n;
    EXPECT_EQ(dst, src);
    const crc32c_t head = ComputeCrc32c("head");
    std::string again(n, '\0');
    // Passing true selects the other engine of the pair, and starting from head must equal
    // extending head over the source.
    EXPECT_EQ(CrcMemcpy::CrcAndCopy(&again[0], src.data(), n, head, true),
              ExtendCrc32c(head, src));
    EXPECT_EQ(again, src);
  }
}

TEST(NonTemporalMemcpy, CopiesEveryHeadUnitAndTailSplit) {
  const std::string src = RandomBytes(600);
  for (size_t dst_off = 0; dst_off < 64; dst_off += 7) {
    for (size_t n = 0; n <= 300; n += 13) {
      // Aligning the buffer makes dst_off the exact misalignment. At offset 7 with 299 bytes, 57
      // bytes precede the first 64-byte boundary, three whole units follow and 50 bytes remain.
      alignas(64) char buf[700];
      std::memset(buf, 0, sizeof(buf));
      void* r = NonTemporalStoreMemcpy(buf + dst_off, src.data() + 1, n);
      EXPECT_EQ(r, buf + dst_off);
      ASSERT_EQ(std::memcmp(buf + dst_off, src.data() + 1, n), 0)
          << dst_off << " " << n;
      for (size_t i = dst_off + n; i < sizeof(buf); ++i) ASSERT_EQ(buf[i], 0);
    }
  }
}

}  // namespace
}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
