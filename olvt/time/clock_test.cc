// The wall clock against clock_gettime(CLOCK_REALTIME), and the default
// sleep hook against the steady clock.

#include "olvt/time/clock.h"

#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "gtest/gtest.h"
#include "olvt/time/testing/voluntary_switches.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

int64_t RealtimeNanos() {
  timespec ts;
  EXPECT_EQ(clock_gettime(CLOCK_REALTIME, &ts), 0);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

TEST(Clock, NowIsBracketedByClockGettime) {
  for (int i = 0; i < 1000; ++i) {
    const int64_t before = RealtimeNanos();
    const Time now = Now();
    const int64_t nanos = GetCurrentTimeNanos();
    const int64_t after = RealtimeNanos();
    EXPECT_LE(FromUnixNanos(before), now);
    EXPECT_LE(now, FromUnixNanos(after));
    EXPECT_LE(before, nanos);
    EXPECT_LE(nanos, after);
    // Now() keeps whole nanoseconds.
    EXPECT_EQ(time_internal::GetRepLo(time_internal::ToUnixDuration(now)) % 4,
              0u);
  }
}

TEST(Clock, NowAgreesWithTheSystemClock) {
  const auto before = std::chrono::system_clock::now();
  const Time now = Now();
  const auto after = std::chrono::system_clock::now();
  EXPECT_LE(FromChrono(before), now);
  EXPECT_LE(now, FromChrono(after));
}

Duration SteadyElapsed(std::chrono::steady_clock::time_point start) {
  return FromChrono(std::chrono::steady_clock::now() - start);
}

// Only the lower bound is checked: how far a sleep overruns depends on the
// machine. The exact span handed to the kernel is checked by
// clock_interpose_test, and a sleep that never ends is left to the test's
// TIMEOUT.
TEST(Clock, SleepForSleepsAtLeastTheSpan) {
  for (const Duration d : {Milliseconds(20), Microseconds(1500),
                           Nanoseconds(0.25), Seconds(0.05)}) {
    const auto start = std::chrono::steady_clock::now();
    SleepFor(d);
    const Duration elapsed = SteadyElapsed(start);
    EXPECT_GE(elapsed, Floor(d, Nanoseconds(1))) << d;
  }
}

TEST(Clock, SleepForZeroOrNegativeReturnsAtOnce) {
  const long switches = time_internal::VoluntarySwitches();
  for (int i = 0; i < 1000; ++i) {
    SleepFor(ZeroDuration());
    SleepFor(-Seconds(1000));
    SleepFor(-InfiniteDuration());
    SleepFor(-Nanoseconds(0.25));
  }
  // None of them put the thread to sleep.
  EXPECT_EQ(time_internal::VoluntarySwitches(), switches);
}

// An infinite sleep never returns, and signals do not end it: the child
// takes SIGALRM every 20 ms and exits from the handler on the fifth, which
// it reaches only if the sleep resumed after each interruption.
volatile sig_atomic_t alarms_taken = 0;

void OnAlarm(int) {
  // Not ++: C++20 deprecates increments of volatile objects.
  alarms_taken = alarms_taken + 1;
  if (alarms_taken == 5) _exit(0);
}

void SleepForeverThroughAlarms() {
  struct sigaction action = {};
  action.sa_handler = OnAlarm;  // no SA_RESTART: nanosleep sees EINTR
  sigaction(SIGALRM, &action, nullptr);
  itimerval every_20ms = {{0, 20000}, {0, 20000}};
  setitimer(ITIMER_REAL, &every_20ms, nullptr);
  SleepFor(InfiniteDuration());
  _exit(1);  // the sleep returned
}

TEST(ClockDeathTest, InfiniteSleepNeverReturnsAndSurvivesSignals) {
  EXPECT_EXIT(SleepForeverThroughAlarms(), testing::ExitedWithCode(0), "");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
