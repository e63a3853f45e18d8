// Test support: a test program linked with interposed_clock.cc defines
// clock_gettime and nanosleep itself, so that calls from the libraries (and
// from the standard library's steady clock) reach it. By default both pass
// through to the kernel; a test may pin a clock to a value, make a clock
// fail, or record sleeps instead of sleeping.
//
//   ScopedFakeClock realtime(CLOCK_REALTIME, {-1, 999999999});
//   EXPECT_EQ(olvt::ToUnixNanos(olvt::Now()), -1);

#ifndef OLVT_TIME_TESTING_INTERPOSED_CLOCK_H_
#define OLVT_TIME_TESTING_INTERPOSED_CLOCK_H_

#include <time.h>

#include <vector>

namespace olvt_test_clock {

// Pins `clock` (CLOCK_REALTIME or CLOCK_MONOTONIC) to `value` for the
// object's lifetime.
class ScopedFakeClock {
 public:
  ScopedFakeClock(clockid_t clock, timespec value);
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
  ~ScopedFakeClock();

  // Moves the pinned clock to `value`.
  void Set(timespec value);

 private:
  clockid_t clock_;
};

// Makes every clock_gettime(CLOCK_REALTIME) fail with EINVAL from now on
// (for death tests: the child process only).
void FailRealtimeClock();

// While alive, nanosleep does not sleep: it records each request and
// returns at once. The first `interruptions` calls fail with EINTR after
// writing half the request into the remaining time.
class ScopedSleepRecorder {
 public:
  explicit ScopedSleepRecorder(int interruptions = 0);
  ScopedSleepRecorder(const ScopedSleepRecorder&) = delete;
  ScopedSleepRecorder& operator=(const ScopedSleepRecorder&) = delete;
  ~ScopedSleepRecorder();

  // The requests nanosleep received, in order.
  std::vector<timespec> requests() const;
};

}  // namespace olvt_test_clock

#endif  // OLVT_TIME_TESTING_INTERPOSED_CLOCK_H_
