// The clock read and the sleep loop with clock_gettime and nanosleep
// replaced in this program (testing/interposed_clock.cc): readings the
// host's clock cannot give, a clock that fails, and the exact nanosleep
// requests of the default sleep hook.

#include <time.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/clock.h"
#include "olvt/time/testing/interposed_clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using olvt_test_clock::ScopedFakeClock;
using olvt_test_clock::ScopedSleepRecorder;
using time_internal::GetRepHi;
using time_internal::GetRepLo;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A tick is a quarter of a nanosecond, so the expected ticks are tv_nsec times 4: 123456789 gives
// 493827156. Seconds are floored and ticks never negative, so -1 ns is second -1 plus 999999999
// ns, or 3999999996 ticks.
TEST(ClockInterposed, NowSplitsReadingsByFloorDivision) {
  struct Case {
    timespec reading;
    int64_t seconds;
    uint32_t ticks;
  };
  // The last two readings lie close to the ends of the int64 nanosecond range, yet the sum
  // computed in the loop still fits.
  const Case kCases[] = {
      {{-1, 999999999}, -1, 3999999996},  // -1 ns
      {{0, 0}, 0, 0},
      {{0, 1}, 0, 4},
      {{-1, 0}, -1, 0},
      {{-2, 500000000}, -2, 2000000000},
      {{1500000000, 123456789}, 1500000000, 493827156},
      {{9223372035, 999999999}, 9223372035, 3999999996},
      {{-9223372035, 1}, -9223372035, 4},
  };
  ScopedFakeClock realtime(CLOCK_REALTIME, {0, 0});
  for (const Case& c : kCases) {
    realtime.Set(c.reading);
    const int64_t nanos =
        int64_t{c.reading.tv_sec} * 1000000000 + c.reading.tv_nsec;
    EXPECT_EQ(GetCurrentTimeNanos(), nanos);
    const Duration d = time_internal::ToUnixDuration(Now());
    EXPECT_EQ(GetRepHi(d), c.seconds) << nanos;
    EXPECT_EQ(GetRepLo(d), c.ticks) << nanos;
    // Converting back to nanoseconds must lose nothing, before the epoch as well as after it.
    EXPECT_EQ(ToUnixNanos(Now()), nanos);
  }
}

// EXPECT_DEATH runs its statement in a child process, so the failing clock does not carry over to
// the other tests. Both ways of reading the clock must end in the same check.
TEST(ClockInterposedDeathTest, AnUnreadableClockIsFatal) {
  EXPECT_DEATH(
      {
        olvt_test_clock::FailRealtimeClock();
        GetCurrentTimeNanos();
      },
      "\\[get_current_time_posix : 17\\] RAW: Check clock_gettime\\("
      "CLOCK_REALTIME, &ts\\) == 0 failed: Failed to read real-time clock\\.");
  EXPECT_DEATH(
      {
        olvt_test_clock::FailRealtimeClock();
        Now();
      },
      "\\[get_current_time_posix : 17\\] RAW: Check clock_gettime");
}

void ExpectRequests(const std::vector<timespec>& got,
                    const std::vector<timespec>& want) {
  // A size mismatch returns from this helper before the loop could index past the end of want; the
  // calling test itself goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].tv_sec, want[i].tv_sec) << i;
    EXPECT_EQ(got[i].tv_nsec, want[i].tv_nsec) << i;
  }
}

// The loop of the sleep hook runs only while the duration is above zero, so even a single tick
// below zero, -0.25 ns, must not reach nanosleep.
TEST(ClockInterposed, ZeroAndNegativeSleepsMakeNoSystemCall) {
  ScopedSleepRecorder recorder;
  SleepFor(ZeroDuration());
  SleepFor(-Nanoseconds(0.25));
  SleepFor(-Seconds(5));
  SleepFor(-InfiniteDuration());
  EXPECT_TRUE(recorder.requests().empty());
}

TEST(ClockInterposed, SleepRequestsTheSpanAsATimespec) {
  {
    // Each block has its own recorder, so its list holds only the requests of that block.
    ScopedSleepRecorder recorder;
    SleepFor(Seconds(1.5));
    ExpectRequests(recorder.requests(), {{1, 500000000}});
  }
  {
    // Below a nanosecond the request is zero, and the loop still ends.
    ScopedSleepRecorder recorder;
    // A quarter nanosecond is one tick, which the timespec drops. The hook subtracts the whole
    // duration rather than the rounded request, so one pass leaves zero.
    SleepFor(Nanoseconds(0.25));
    ExpectRequests(recorder.requests(), {{0, 0}});
  }
}

TEST(ClockInterposed, LongestSpansSleepInChunksOfInt64MaxSeconds) {
  ScopedSleepRecorder recorder;
  // With the seconds field at its maximum, the first chunk is kMax whole seconds. The 8 ticks left
  // over are 2 ns and make the second request.
  SleepFor(time_internal::MakeDuration(kMax, uint32_t{8}));
  ExpectRequests(recorder.requests(), {{kMax, 0}, {0, 2}});
}

TEST(ClockInterposed, InterruptedSleepsResumeWithTheTimeLeft) {
  ScopedSleepRecorder recorder(/*interruptions=*/3);
  SleepFor(Seconds(8));
  // The hook passes one timespec as both request and remainder, so each retry asks for what the
  // interrupted call left. Here each of the three interruptions leaves half, 8 to 4 to 2 to 1, and
  // the fourth call completes.
  ExpectRequests(recorder.requests(), {{8, 0}, {4, 0}, {2, 0}, {1, 0}});
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
