// KernelTimeout on the host's real clocks: the documented values for
// absolute deadlines, "no timeout" for the infinities, and relative
// deadlines against clock_gettime(CLOCK_MONOTONIC) within microseconds.

#include "olvt/synchronization/internal/kernel_timeout.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "gtest/gtest.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr unsigned long kForever = std::numeric_limits<unsigned long>::max();

int64_t ClockNanos(clockid_t c) {
  timespec ts;
  EXPECT_EQ(clock_gettime(c, &ts), 0);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t Nanos(const timespec& ts) {
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void ExpectTimespec(const timespec& ts, int64_t sec, long nsec) {
  EXPECT_EQ(ts.tv_sec, sec);
  EXPECT_EQ(ts.tv_nsec, nsec);
}

void ExpectNoTimeout(const KernelTimeout& t) {
  EXPECT_FALSE(t.has_timeout());
  EXPECT_FALSE(t.is_absolute_timeout());
  EXPECT_FALSE(t.is_relative_timeout());
  EXPECT_EQ(t.MakeAbsNanos(), kMax);
  EXPECT_EQ(t.InNanosecondsFromNow(), kMax);
  EXPECT_EQ(t.InMillisecondsFromNow(), kForever);
  ExpectTimespec(t.MakeAbsTimespec(), 9223372036, 854775807);
  ExpectTimespec(t.MakeRelativeTimespec(), 9223372036, 854775807);
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC), 9223372036,
                 854775807);
  EXPECT_EQ(t.ToChronoTimePoint(),
            std::chrono::time_point<std::chrono::system_clock>::max());
  EXPECT_EQ(t.ToChronoDuration(), std::chrono::nanoseconds::max());
}

TEST(KernelTimeout, NoTimeout) {
  ExpectNoTimeout(KernelTimeout());
  ExpectNoTimeout(KernelTimeout::Never());
  ExpectNoTimeout(KernelTimeout(InfiniteFuture()));
  ExpectNoTimeout(KernelTimeout(InfiniteDuration()));
  // Finite, but past the last nanosecond that fits.
  ExpectNoTimeout(KernelTimeout(FromUnixSeconds(int64_t{1} << 40)));
  ExpectNoTimeout(KernelTimeout(FromUnixNanos(kMax)));
  // A span so long that now + d overflows.
  ExpectNoTimeout(KernelTimeout(Nanoseconds(kMax - 1)));
  ExpectNoTimeout(KernelTimeout(Hours(1000000000)));
}

TEST(KernelTimeout, AbsoluteDeadline) {
  const KernelTimeout t(FromUnixNanos(int64_t{1500000000123456789}));
  EXPECT_TRUE(t.has_timeout());
  EXPECT_TRUE(t.is_absolute_timeout());
  EXPECT_FALSE(t.is_relative_timeout());
  EXPECT_EQ(t.MakeAbsNanos(), 1500000000123456789);
  ExpectTimespec(t.MakeAbsTimespec(), 1500000000, 123456789);
  EXPECT_EQ(t.ToChronoTimePoint(),
            std::chrono::time_point<std::chrono::system_clock>(
                std::chrono::microseconds(1500000000123456)));
  // Long past on this host's clock.
  EXPECT_EQ(t.InNanosecondsFromNow(), 0);
  EXPECT_EQ(t.InMillisecondsFromNow(), 0u);
  ExpectTimespec(t.MakeRelativeTimespec(), 0, 0);
  EXPECT_EQ(t.ToChronoDuration(), std::chrono::nanoseconds(0));
  // Below the monotonic clock's time by decades: the smallest deadline.
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC), 0, 1);
}

TEST(KernelTimeout, TheEpochOrEarlierIsOneNanosecond) {
  for (const Time t : {UnixEpoch(), UnixEpoch() - Nanoseconds(0.25),
                       FromUnixSeconds(-1000000), InfinitePast()}) {
    const KernelTimeout k(t);
    EXPECT_TRUE(k.is_absolute_timeout());
    EXPECT_EQ(k.MakeAbsNanos(), 1);
    ExpectTimespec(k.MakeAbsTimespec(), 0, 1);
    EXPECT_EQ(k.InNanosecondsFromNow(), 0);
  }
  EXPECT_EQ(KernelTimeout(FromUnixNanos(1)).MakeAbsNanos(), 1);
  EXPECT_EQ(KernelTimeout(FromUnixNanos(2)).MakeAbsNanos(), 2);
  // Sub-nanosecond instants floor.
  EXPECT_EQ(KernelTimeout(FromUnixNanos(5) + Nanoseconds(0.75)).MakeAbsNanos(),
            5);
}

TEST(KernelTimeout, AbsoluteDeadlineInTheFuture) {
  const int64_t before = ClockNanos(CLOCK_REALTIME);
  const KernelTimeout t(Now() + Seconds(10));
  const int64_t left = t.InNanosecondsFromNow();
  const int64_t after = ClockNanos(CLOCK_REALTIME);
  EXPECT_LE(left, 10000000000 + (after - before));
  EXPECT_GE(left, 10000000000 - (after - before));
  const unsigned long ms = t.InMillisecondsFromNow();
  EXPECT_GE(ms, 9000u);
  EXPECT_LE(ms, 10000u);
  const int64_t rel = Nanos(t.MakeRelativeTimespec());
  EXPECT_LE(rel, 10000000000);
  EXPECT_GT(rel, 9000000000);
  const int64_t abs_rt = Nanos(t.MakeClockAbsoluteTimespec(CLOCK_REALTIME));
  EXPECT_GE(abs_rt, before + 10000000000 - 1000000);
  EXPECT_LE(abs_rt, ClockNanos(CLOCK_REALTIME) + 10000000000);
}

// Relative deadlines live on the steady clock, which here is
// CLOCK_MONOTONIC.
TEST(KernelTimeout, RelativeDeadlineAgainstClockMonotonic) {
  for (const Duration d :
       {Seconds(5), Milliseconds(1), Nanoseconds(1), Hours(24 * 365)}) {
    const int64_t before = ClockNanos(CLOCK_MONOTONIC);
    const KernelTimeout t(d);
    const int64_t after = ClockNanos(CLOCK_MONOTONIC);
    EXPECT_TRUE(t.is_relative_timeout());
    const int64_t deadline =
        Nanos(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC));
    // The reads around the construction, on a loaded machine or under an
    // emulator; the clocks this tells apart differ by far more.
    const int64_t slack = 2000000;
    EXPECT_GE(deadline, before + ToInt64Nanoseconds(d) - slack) << d;
    EXPECT_LE(deadline, after + ToInt64Nanoseconds(d) + slack) << d;
    const int64_t steady_before = KernelTimeout::SteadyClockNow();
    EXPECT_LE(steady_before, ClockNanos(CLOCK_MONOTONIC));
    // The same deadline on the realtime clock.
    const int64_t rt_before = ClockNanos(CLOCK_REALTIME);
    const int64_t left = t.InNanosecondsFromNow();
    const int64_t abs_nanos = t.MakeAbsNanos();
    const int64_t rt_after = ClockNanos(CLOCK_REALTIME);
    EXPECT_GE(abs_nanos, rt_before + left - slack) << d;
    EXPECT_LE(abs_nanos, rt_after + left + slack) << d;
    const int64_t abs_ts = Nanos(t.MakeAbsTimespec());
    EXPECT_LE(std::llabs(abs_ts - abs_nanos), slack) << d;
  }
}

TEST(KernelTimeout, NegativeSpansAreZero) {
  for (const Duration d :
       {-Seconds(1), -Nanoseconds(0.25), ZeroDuration(), -InfiniteDuration()}) {
    const int64_t before = ClockNanos(CLOCK_MONOTONIC);
    const KernelTimeout t(d);
    EXPECT_TRUE(t.is_relative_timeout()) << d;
    EXPECT_EQ(t.InNanosecondsFromNow(), 0) << d;
    EXPECT_EQ(t.InMillisecondsFromNow(), 0u) << d;
    ExpectTimespec(t.MakeRelativeTimespec(), 0, 0);
    EXPECT_EQ(t.ToChronoDuration(), std::chrono::nanoseconds(0));
    const int64_t deadline =
        Nanos(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC));
    EXPECT_GE(deadline, before - 50000) << d;
    EXPECT_LE(deadline, ClockNanos(CLOCK_MONOTONIC)) << d;
  }
}

TEST(KernelTimeout, MillisecondsRoundUpLikeChronoCeil) {
  for (const Duration d :
       {Milliseconds(250), Seconds(3), Microseconds(1), Seconds(1000000)}) {
    const KernelTimeout t(d);
    const int64_t before = t.InNanosecondsFromNow();
    const unsigned long ms = t.InMillisecondsFromNow();
    const int64_t after = t.InNanosecondsFromNow();
    const auto ceil = [](int64_t ns) {
      return static_cast<unsigned long>(
          std::chrono::ceil<std::chrono::milliseconds>(
              std::chrono::nanoseconds(ns))
              .count());
    };
    EXPECT_LE(ms, ceil(before)) << d;
    EXPECT_GE(ms, ceil(after)) << d;
  }
}

TEST(KernelTimeout, ChronoTimePointTruncatesToMicroseconds) {
  const KernelTimeout t(FromUnixNanos(int64_t{1234567891999}));
  EXPECT_EQ(t.ToChronoTimePoint().time_since_epoch(),
            std::chrono::microseconds(1234567891));
  const KernelTimeout far(FromUnixNanos(kMax - 1));
  EXPECT_EQ(far.ToChronoTimePoint().time_since_epoch(),
            std::chrono::microseconds((kMax - 1) / 1000));
}

TEST(KernelTimeoutDeathTest, AClockThatCannotBeReadIsFatal) {
  const KernelTimeout t(Seconds(1));
  EXPECT_DEATH(t.MakeClockAbsoluteTimespec(static_cast<clockid_t>(12345)),
               "\\[kernel_timeout.cc : [0-9]+\\] RAW: Check clock_gettime\\(c, "
               "&now\\) == 0 failed: clock_gettime\\(\\) failed");
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
