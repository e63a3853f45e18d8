// Concurrency of the CRC code, bounded: threads race the engine's first
// use, and copies of one CrcCordState are shared, written and dropped on
// many threads at once (writes must copy; the last drop frees).
//
// Covers olvt/crc/internal/crc.h and crc_cord_state.h.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/crc/crc32c.h"
#include "olvt/crc/internal/crc.h"
#include "olvt/crc/internal/crc_cord_state.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

constexpr int kThreads = 8;

// Must be the first use of the engine in this process.
TEST(CrcStress, FirstUseOfTheEngineFromManyThreads) {
  std::atomic<bool> go{false};
  std::vector<const CRC*> seen(kThreads);
  std::vector<crc32c_t> crcs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) {
      }
      seen[t] = &CRC::Crc32c();
      crcs[t] = ComputeCrc32c("123456789");
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(crcs[t], crc32c_t{0xe3069283});
  }
}

TEST(CrcStress, SharedCordStatesCopyBeforeWriting) {
  constexpr int kRounds = 2000;
  CrcCordState base;
  base.mutable_rep()->prefix_crc.emplace_back(9, ComputeCrc32c("123456789"));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        CrcCordState mine = base;
        CrcCordState other = mine;
        if (mine.Checksum() != crc32c_t{0xe3069283}) ++failures;
        mine.mutable_rep()->prefix_crc.emplace_back(
            10 + t, crc32c_t{static_cast<uint32_t>(i)});
        if (mine.Checksum() != crc32c_t{static_cast<uint32_t>(i)}) ++failures;
        if (other.NumChunks() != 1) ++failures;
        if ((i & 1) != 0) mine.Poison();
        CrcCordState moved = std::move(other);
        if (moved.Checksum() != crc32c_t{0xe3069283}) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(base.NumChunks(), 1u);
  EXPECT_EQ(base.Checksum(), crc32c_t{0xe3069283});
}

}  // namespace
}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
