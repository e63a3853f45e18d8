// KernelTimeout values built and converted on many threads at once: each
// thread checks its own deadlines against the clocks it reads.

#include <time.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
// Runs eight threads that build relative and absolute deadlines from short spans and convert them
// at once. Each thread checks its own values and adds to a shared atomic count, which the main
// thread compares with zero after joining.
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

constexpr int kThreads = 8;
constexpr int kIterations = 5000;

TEST(KernelTimeoutStress, ConcurrentConstructionAndConversion) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kIterations; ++i) {
        // Spans run from 0 to 4999 microseconds and differ between threads, so zero spans and
        // already passed deadlines occur too.
        const Duration span = Microseconds((i * 7 + t) % 5000);
        const KernelTimeout rel(span);
        const KernelTimeout abs(Now() + span);
        const KernelTimeout copy = rel;
        if (!rel.is_relative_timeout() || !abs.is_absolute_timeout()) {
          ++failures;
        }
        if (copy.MakeAbsNanos() < 1) ++failures;
        if (rel.InNanosecondsFromNow() > ToInt64Nanoseconds(span)) ++failures;
        // ToInt64Milliseconds drops the fraction while the conversion rounds up, hence the extra
        // one: 1500 microseconds gives 1 + 1 = 2, and the result may be 2.
        if (abs.InMillisecondsFromNow() >
            static_cast<unsigned long>(ToInt64Milliseconds(span) + 1)) {
          ++failures;
        }
        const timespec mono = rel.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC);
        if (mono.tv_nsec < 0 || mono.tv_nsec >= 1000000000) ++failures;
        if (KernelTimeout::Never().has_timeout()) ++failures;
        if (i % 1000 == 0) SleepFor(Microseconds(50));
      }
    });
  }
  // The threads hold a reference to failures, so they must finish before it is read or destroyed.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
