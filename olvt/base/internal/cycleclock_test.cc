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

// The ticks over a sleep, in seconds, lie between the sleep's span and
// the monotonic time read around the two ticks, however long the sleep
// overran.
TEST(CycleClock, MeasuresASleep) {
  const int64_t before = MonotonicNanos();
  const int64_t start = CycleClock::Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t end = CycleClock::Now();
  const int64_t after = MonotonicNanos();
  const double seconds = (end - start) / CycleClock::Frequency();
  EXPECT_GE(seconds, 0.020);
  EXPECT_LE(seconds, (after - before) / 1e9);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
