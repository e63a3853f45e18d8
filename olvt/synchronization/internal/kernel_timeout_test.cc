// KernelTimeout on the host's real clocks: the documented values for
// absolute deadlines, "no timeout" for the infinities, and relative
// deadlines against clock reads of CLOCK_MONOTONIC taken around the calls.

#include "olvt/synchronization/internal/kernel_timeout.h"

#include <time.h>

#include <chrono>
#include <cstdint>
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

// Nanoseconds rounded up to whole milliseconds, as the waits count them;
// a negative span counts as none left.
unsigned long CeilMillis(int64_t ns) {
  if (ns <= 0) return 0;
  return static_cast<unsigned long>(
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(ns))
          .count());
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
  constexpr int64_t kSpan = 10000000000;
  const int64_t before = ClockNanos(CLOCK_REALTIME);
  const KernelTimeout t(Now() + Seconds(10));
  const int64_t left = t.InNanosecondsFromNow();
  const int64_t after = ClockNanos(CLOCK_REALTIME);
  // The deadline was set at or after `before` and read back at or before
  // `after`, so whatever the machine's speed, the time left is the span
  // less at most what elapsed between the two reads.
  EXPECT_LE(left, kSpan);
  EXPECT_GE(left, kSpan - (after - before));
  const unsigned long ms = t.InMillisecondsFromNow();
  const int64_t after_ms = ClockNanos(CLOCK_REALTIME);
  EXPECT_GE(ms, CeilMillis(kSpan - (after_ms - before)));
  EXPECT_LE(ms, CeilMillis(kSpan));
  const int64_t rel = Nanos(t.MakeRelativeTimespec());
  const int64_t after_rel = ClockNanos(CLOCK_REALTIME);
  EXPECT_LE(rel, kSpan);
  EXPECT_GE(rel, kSpan - (after_rel - before));
  const int64_t abs_rt = Nanos(t.MakeClockAbsoluteTimespec(CLOCK_REALTIME));
  EXPECT_GE(abs_rt, before + kSpan);
  EXPECT_LE(abs_rt, ClockNanos(CLOCK_REALTIME) + kSpan);
}

// Relative deadlines live on the steady clock, which here is
// CLOCK_MONOTONIC. Every bound below comes from clock reads taken around
// the calls, never from a fixed slack: a slow, loaded or emulated machine
// only widens the window between the reads.
TEST(KernelTimeout, RelativeDeadlineAgainstClockMonotonic) {
  for (const Duration d :
       {Seconds(5), Milliseconds(1), Nanoseconds(1), Hours(24 * 365)}) {
    const int64_t span = ToInt64Nanoseconds(d);
    const int64_t before = ClockNanos(CLOCK_MONOTONIC);
    const KernelTimeout t(d);
    EXPECT_TRUE(t.is_relative_timeout());
    const int64_t deadline =
        Nanos(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC));
    const int64_t after = ClockNanos(CLOCK_MONOTONIC);
    // Set at or after `before`; rebased onto CLOCK_MONOTONIC by a reading
    // taken at or before `after`.
    EXPECT_GE(deadline, before + span) << d;
    EXPECT_LE(deadline, after + span) << d;
    const int64_t steady_before = KernelTimeout::SteadyClockNow();
    EXPECT_LE(steady_before, ClockNanos(CLOCK_MONOTONIC));
    // The same deadline on the realtime clock. MakeAbsNanos reads the
    // steady clock after InNanosecondsFromNow did, so the time left it adds
    // to its realtime reading is `left` less at most the steady time that
    // passed between `mono_before` and `mono_after`.
    const int64_t rt_before = ClockNanos(CLOCK_REALTIME);
    const int64_t mono_before = ClockNanos(CLOCK_MONOTONIC);
    const int64_t left = t.InNanosecondsFromNow();
    const int64_t abs_nanos = t.MakeAbsNanos();
    const int64_t mono_after = ClockNanos(CLOCK_MONOTONIC);
    const int64_t rt_after = ClockNanos(CLOCK_REALTIME);
    EXPECT_GE(abs_nanos, rt_before + left - (mono_after - mono_before)) << d;
    EXPECT_LE(abs_nanos, rt_after + left) << d;
    // A second conversion, later: its realtime reading has moved on by at
    // most the realtime that passed around both calls, and the time left it
    // adds has shrunk by at most the steady time that passed.
    const int64_t abs_ts = Nanos(t.MakeAbsTimespec());
    const int64_t mono_ts = ClockNanos(CLOCK_MONOTONIC);
    const int64_t rt_ts = ClockNanos(CLOCK_REALTIME);
    EXPECT_GE(abs_ts - abs_nanos, -(mono_ts - mono_before)) << d;
    EXPECT_LE(abs_ts - abs_nanos, rt_ts - rt_before) << d;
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
    EXPECT_GE(deadline, before) << d;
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
    EXPECT_LE(ms, CeilMillis(before)) << d;
    EXPECT_GE(ms, CeilMillis(after)) << d;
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
