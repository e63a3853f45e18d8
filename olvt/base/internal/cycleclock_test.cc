// CycleClock against the kernel's monotonic clock.

#include "olvt/base/internal/cycleclock.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

int64_t MonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

TEST(CycleClock, ReadsTheMonotonicClockInNanoseconds) {
  EXPECT_EQ(CycleClock::Frequency(), 1e9);
  for (int i = 0; i < 1000; ++i) {
    const int64_t before = MonotonicNanos();
    const int64_t now = CycleClock::Now();
    const int64_t after = MonotonicNanos();
    ASSERT_LE(before, now);
    ASSERT_LE(now, after);
  }
}

TEST(CycleClock, MeasuresASleep) {
  const int64_t start = CycleClock::Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double seconds = (CycleClock::Now() - start) / CycleClock::Frequency();
  EXPECT_GE(seconds, 0.020);
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
