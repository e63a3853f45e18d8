// Many threads reading the clock, sleeping and converting at once: every
// reading is bracketed by clock_gettime on the same thread, and no sleep
// ends early.

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

constexpr int kThreads = 8;
constexpr int kIterations = 2000;

int64_t RealtimeNanos() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

TEST(ClockStress, ConcurrentReadsSleepsAndConversions) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      Time last = InfinitePast();
      for (int i = 0; i < kIterations; ++i) {
        const int64_t before = RealtimeNanos();
        const Time now = Now();
        const int64_t after = RealtimeNanos();
        if (ToUnixNanos(now) < before || ToUnixNanos(now) > after) ++failures;
        if (now < last) ++failures;  // the test host's clock is not stepped
        last = now;
        if (FromChrono(ToChronoTime(now)) != now) ++failures;
        Duration d;
        if (!ParseDuration(FormatDuration(now - UnixEpoch()), &d) ||
            d != now - UnixEpoch()) {
          ++failures;
        }
        if (i % 200 == t) {
          const auto start = std::chrono::steady_clock::now();
          SleepFor(Microseconds(100));
          if (std::chrono::steady_clock::now() - start <
              std::chrono::microseconds(100)) {
            ++failures;
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
