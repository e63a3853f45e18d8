// The counters behind the conditional and rate-limited log statements:
// every-N, first-N, powers of two and once per period.

#include "olvt/log/internal/conditions.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/cycleclock.h"

namespace {

using olvt::log_internal::LogEveryNSecState;
using olvt::log_internal::LogEveryNState;
using olvt::log_internal::LogEveryPow2State;
using olvt::log_internal::LogFirstNState;

// The calls on which a state says yes, as "1,4,7," for calls 1..n.
template <typename F>
std::string Pattern(int calls, F should_log) {
  std::string out;
  for (int i = 1; i <= calls; ++i) {
    if (should_log()) out += std::to_string(i) + ",";
  }
  return out;
}

TEST(LogConditionsTest, CountingStates) {
  {
    LogEveryNState s;
    EXPECT_EQ(Pattern(10, [&] { return s.ShouldLog(3); }), "1,4,7,10,");
    EXPECT_EQ(s.counter(), 10u);
  }
  for (int n : {0, -1, std::numeric_limits<int>::min()}) {
    LogEveryNState s;
    EXPECT_EQ(Pattern(5, [&] { return s.ShouldLog(n); }), "") << n;
    EXPECT_EQ(s.counter(), 0u);
  }
  {
    LogEveryNState s;
    EXPECT_EQ(Pattern(4, [&] { return s.ShouldLog(1); }), "1,2,3,4,");
  }
  {
    LogFirstNState s;
    EXPECT_EQ(Pattern(5, [&] { return s.ShouldLog(2); }), "1,2,");
    EXPECT_EQ(s.counter(), 2u);
  }
  for (int n : {0, -3}) {
    LogFirstNState s;
    EXPECT_EQ(Pattern(5, [&] { return s.ShouldLog(n); }), "") << n;
  }
  {
    LogEveryPow2State s;
    EXPECT_EQ(Pattern(20, [&] { return s.ShouldLog(); }), "1,2,4,8,16,");
  }
}

TEST(LogConditionsTest, EveryNSecondsLogsOncePerPeriod) {
  LogEveryNSecState s;
  EXPECT_TRUE(s.ShouldLog(3600));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(s.ShouldLog(3600));
  EXPECT_EQ(s.counter(), 101u);

  // A short period has passed once the cycle clock has moved past it.
  LogEveryNSecState quick;
  EXPECT_TRUE(quick.ShouldLog(0.001));
  const int64_t start = olvt::base_internal::CycleClock::Now();
  const double ticks = 0.002 * olvt::base_internal::CycleClock::Frequency();
  while (olvt::base_internal::CycleClock::Now() - start < ticks) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(quick.ShouldLog(0.001));
}

// Periods that no int64 tick count can hold: infinite and huge ones mean
// "not again", NaN and negative ones mean no wait.
TEST(LogConditionsTest, EveryNSecondsClampsUnrepresentablePeriods) {
  for (double forever : {std::numeric_limits<double>::infinity(), 1e300,
                         9.3e9 /* seconds past INT64_MAX nanoseconds */}) {
    LogEveryNSecState s;
    EXPECT_TRUE(s.ShouldLog(forever)) << forever;
    EXPECT_FALSE(s.ShouldLog(forever)) << forever;
    EXPECT_FALSE(s.ShouldLog(0)) << forever;
  }
  for (double none :
       {std::nan(""), -1.0, -std::numeric_limits<double>::infinity()}) {
    LogEveryNSecState s;
    EXPECT_TRUE(s.ShouldLog(none)) << none;
    const int64_t start = olvt::base_internal::CycleClock::Now();
    while (olvt::base_internal::CycleClock::Now() == start) {
    }
    EXPECT_TRUE(s.ShouldLog(none)) << none;
  }
}

}  // namespace
