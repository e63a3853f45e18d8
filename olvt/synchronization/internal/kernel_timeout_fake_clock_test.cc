// KernelTimeout with both clocks pinned through an interposed clock_gettime
// (olvt/time/testing/interposed_clock.cc), so that every conversion has
// one exact answer: rounding, saturation, and the deadlines in the past.

#include <time.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "gtest/gtest.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/time/clock.h"
#include "olvt/time/testing/interposed_clock.h"
#include "olvt/time/time.h"

namespace olvt {
// Checks exact conversion results by holding the realtime and steady clocks at chosen values and
// moving one at a time. The fixture's clock members are constructed before SetUp runs, so SetUp
// can tell whether the steady clock really follows the pinned value and skip the test if not.
// Moving a single clock shows which one a deadline depends on. The death test at the end stands
// outside the fixture and makes the realtime clock fail instead.
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using olvt_test_clock::ScopedFakeClock;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr unsigned long kForever = std::numeric_limits<unsigned long>::max();

void ExpectTimespec(const timespec& ts, int64_t sec, long nsec) {
  EXPECT_EQ(ts.tv_sec, sec);
  EXPECT_EQ(ts.tv_nsec, nsec);
}

// Realtime pinned at 1000 s after the epoch, the steady clock at 500 s.
class KernelTimeoutFakeClock : public testing::Test {
 protected:
  void SetUp() override {
    // 500 s in nanoseconds, the value monotonic_ pins. Any other reading means the exact
    // expectations below cannot hold.
    if (KernelTimeout::SteadyClockNow() != 500000000000) {
      GTEST_SKIP() << "the standard library's steady clock does not read "
                      "clock_gettime through the C library here";
    }
  }

  ScopedFakeClock realtime_{CLOCK_REALTIME, {1000, 0}};
  ScopedFakeClock monotonic_{CLOCK_MONOTONIC, {500, 0}};
};

TEST_F(KernelTimeoutFakeClock, RelativeDeadlineConversions) {
  const KernelTimeout t(Seconds(2));
  EXPECT_TRUE(t.is_relative_timeout());
  EXPECT_EQ(t.InNanosecondsFromNow(), 2000000000);
  // The 2 s left are added to the pinned realtime of 1000 s.
  EXPECT_EQ(t.MakeAbsNanos(), 1002000000000);
  ExpectTimespec(t.MakeAbsTimespec(), 1002, 0);
  ExpectTimespec(t.MakeRelativeTimespec(), 2, 0);
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC), 502, 0);
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_REALTIME), 1002, 0);
  EXPECT_EQ(t.InMillisecondsFromNow(), 2000u);
  EXPECT_EQ(t.ToChronoDuration(), std::chrono::seconds(2));
  EXPECT_EQ(t.ToChronoTimePoint().time_since_epoch(),
            std::chrono::seconds(1002));
  // Time passes on the steady clock only.
  monotonic_.Set({501, 500000000});
  // The deadline is fixed at 502 s, so at 501.5 s half a second is left, and MakeAbsNanos gives
  // 1000 s + 0.5 s.
  EXPECT_EQ(t.InNanosecondsFromNow(), 500000000);
  EXPECT_EQ(t.MakeAbsNanos(), 1000500000000);
  monotonic_.Set({503, 0});
  // One second past the deadline, the time left stops at 0 and MakeAbsNanos falls back to the
  // current realtime, while the clock-absolute form keeps the overrun: 503 s - 1 s = 502 s.
  EXPECT_EQ(t.InNanosecondsFromNow(), 0);
  EXPECT_EQ(t.MakeAbsNanos(), 1000000000000);
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC), 502, 0);
}

TEST_F(KernelTimeoutFakeClock, AbsoluteDeadlineConversions) {
  const KernelTimeout t(FromUnixSeconds(1003) + Nanoseconds(1));
  EXPECT_TRUE(t.is_absolute_timeout());
  EXPECT_EQ(t.InNanosecondsFromNow(), 3000000001);
  // The single nanosecond beyond 3000 ms costs a whole extra millisecond, so a wait cannot end
  // before the deadline.
  EXPECT_EQ(t.InMillisecondsFromNow(), 3001u);
  ExpectTimespec(t.MakeRelativeTimespec(), 3, 1);
  ExpectTimespec(t.MakeAbsTimespec(), 1003, 1);
  // The 3.000000001 s left on the realtime clock are moved onto the monotonic clock at 500 s.
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC), 503, 1);
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_REALTIME), 1003, 1);
  // The wall clock moving moves what is left of an absolute deadline.
  realtime_.Set({1002, 0});
  EXPECT_EQ(t.InNanosecondsFromNow(), 1000000001);
}

TEST_F(KernelTimeoutFakeClock, OneNanosecondRoundsUpToOneMillisecond) {
  EXPECT_EQ(KernelTimeout(Nanoseconds(1)).InMillisecondsFromNow(), 1u);
  EXPECT_EQ(KernelTimeout(Milliseconds(1)).InMillisecondsFromNow(), 1u);
  // 1000001 ns + 999999 = 2000000, which divides to 2. Zero stays zero, because 999999 / 1000000
  // is 0.
  EXPECT_EQ(
      KernelTimeout(Milliseconds(1) + Nanoseconds(1)).InMillisecondsFromNow(),
      2u);
  EXPECT_EQ(KernelTimeout(ZeroDuration()).InMillisecondsFromNow(), 0u);
  EXPECT_EQ(KernelTimeout(FromUnixSeconds(1000) + Nanoseconds(1))
                .InMillisecondsFromNow(),
            1u);
}

TEST_F(KernelTimeoutFakeClock, NegativeSpanIsADeadlineOfNow) {
  const KernelTimeout t(-Seconds(3));
  EXPECT_EQ(t.InNanosecondsFromNow(), 0);
  EXPECT_EQ(t.MakeAbsNanos(), 1000000000000);
  ExpectTimespec(t.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC), 500, 0);
}

TEST_F(KernelTimeoutFakeClock, DeadlinesInThePastGiveOneNanosecond) {
  // 10 s after the epoch is 990 s ago: on the monotonic clock that is
  // before its start.
  const KernelTimeout past(FromUnixSeconds(10));
  // 500 s - 990 s is negative, so the smallest deadline is returned. On the realtime clock the
  // same span gives 1000 s - 990 s = 10 s.
  ExpectTimespec(past.MakeClockAbsoluteTimespec(CLOCK_MONOTONIC), 0, 1);
  ExpectTimespec(past.MakeClockAbsoluteTimespec(CLOCK_REALTIME), 10, 0);
  const KernelTimeout epoch(UnixEpoch());
  // Here the sum is exactly zero, which also takes the one-nanosecond branch. MakeAbsTimespec
  // reaches the same answer through the minimum of 1 in MakeAbsNanos.
  ExpectTimespec(epoch.MakeClockAbsoluteTimespec(CLOCK_REALTIME), 0, 1);
  ExpectTimespec(epoch.MakeAbsTimespec(), 0, 1);
  EXPECT_EQ(epoch.InNanosecondsFromNow(), 0);
}

TEST_F(KernelTimeoutFakeClock, SteadyDeadlinesNearTheEndSaturate) {
  // A deadline a span left that, added to the wall clock, overflows.
  realtime_.Set({9000000000, 0});
  // The span is 1e9 s, so the steady deadline fits, but 9e9 s of realtime plus 1e9 s exceeds the
  // roughly 9.22e9 s that int64_t nanoseconds can hold.
  const KernelTimeout t(Nanoseconds(int64_t{1000000000000000000}));
  EXPECT_TRUE(t.has_timeout());
  EXPECT_EQ(t.MakeAbsNanos(), kMax);
  // The object still has a timeout, so the saturated nanoseconds are divided down instead of
  // becoming time_point::max().
  EXPECT_EQ(t.ToChronoTimePoint().time_since_epoch(),
            std::chrono::microseconds(kMax / 1000));
  // Spans that, added to the steady clock, overflow: no timeout.
  monotonic_.Set({9000000000, 0});
  EXPECT_FALSE(KernelTimeout(Seconds(300000000)).has_timeout());
  // The nanoseconds left between the pinned steady time and INT64_MAX; room - 1 is the longest
  // span that still gives a deadline.
  const int64_t room = kMax - int64_t{9000000000} * 1000000000;
  EXPECT_FALSE(KernelTimeout(Nanoseconds(room + 1)).has_timeout());
  // Exactly at the edge the deadline is the all-ones value: also none.
  EXPECT_FALSE(KernelTimeout(Nanoseconds(room)).has_timeout());
  EXPECT_TRUE(KernelTimeout(Nanoseconds(room - 1)).has_timeout());
}

TEST_F(KernelTimeoutFakeClock, MillisecondsThatWouldOverflowAreForever) {
  // With the steady clock at zero, the span, the stored deadline and the time left are all the
  // same number.
  monotonic_.Set({0, 0});
  EXPECT_EQ(KernelTimeout(Nanoseconds(kMax - 1)).InMillisecondsFromNow(),
            kForever);
  EXPECT_EQ(KernelTimeout(Nanoseconds(kMax - 999999)).InMillisecondsFromNow(),
            kForever);
  // One nanosecond below the cutoff: adding 999999 gives kMax - 1, which still fits and is divided
  // normally.
  EXPECT_EQ(KernelTimeout(Nanoseconds(kMax - 1000000)).InMillisecondsFromNow(),
            static_cast<unsigned long>((kMax - 1) / 1000000));
}

TEST(KernelTimeoutFakeClockDeathTest, AnUnreadableRealtimeClockIsFatal) {
  const KernelTimeout t(Seconds(1));
  // The clock is made to fail inside the statement, which runs in a child process, so the parent's
  // clock is untouched. A relative deadline still needs the realtime clock here, because
  // MakeAbsNanos adds the time left to it.
  EXPECT_DEATH(
      {
        olvt_test_clock::FailRealtimeClock();
        t.MakeAbsNanos();
      },
      "\\[get_current_time_posix : 17\\] RAW: Check clock_gettime\\("
      "CLOCK_REALTIME, &ts\\) == 0 failed: Failed to read real-time clock\\.");
  // The time left comes from the steady clock, so the first realtime read is the one on `c`, and
  // its own check is what fails.
  EXPECT_DEATH(
      {
        olvt_test_clock::FailRealtimeClock();
        t.MakeClockAbsoluteTimespec(CLOCK_REALTIME);
      },
      "Check clock_gettime\\(c, &now\\) == 0 failed: clock_gettime\\(\\) "
      "failed");
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
