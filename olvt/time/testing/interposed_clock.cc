// Test support: definitions of clock_gettime and nanosleep in the test
// program, which take precedence over the C library's for every caller in
// the process. They pass through to the system calls unless a test steers
// them (see interposed_clock.h).

#include "olvt/time/testing/interposed_clock.h"

#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace olvt_test_clock {
namespace {

// The value counts only while pinned is true. The fields are atomics because clock_gettime reads
// them without a lock, from whichever thread calls it.
struct FakeClock {
  std::atomic<bool> pinned{false};
  std::atomic<int64_t> sec{0};
  std::atomic<int64_t> nsec{0};
};

FakeClock fake_realtime;
FakeClock fake_monotonic;
std::atomic<bool> realtime_fails{false};

std::atomic<bool> recording{false};
std::atomic<int> interruptions_left{0};
std::mutex requests_mu;
// Never deleted, so a nanosleep during static destruction still finds a live vector.
std::vector<timespec>* recorded_requests = new std::vector<timespec>;

// Null means the clock cannot be pinned. clock_gettime checks for that, but ScopedFakeClock
// dereferences the result, so it must be given one of these two clocks.
FakeClock* FakeFor(clockid_t clock) {
  if (clock == CLOCK_REALTIME) return &fake_realtime;
  if (clock == CLOCK_MONOTONIC) return &fake_monotonic;
  return nullptr;
}

}  // namespace

ScopedFakeClock::ScopedFakeClock(clockid_t clock, timespec value)
    : clock_(clock) {
  Set(value);
  // Pinned last, so that a reader who sees the flag also finds the new value.
  FakeFor(clock_)->pinned.store(true);
}

ScopedFakeClock::~ScopedFakeClock() { FakeFor(clock_)->pinned.store(false); }

void ScopedFakeClock::Set(timespec value) {
  FakeClock* fake = FakeFor(clock_);
  fake->sec.store(value.tv_sec);
  fake->nsec.store(value.tv_nsec);
}

// Nothing resets this flag, and it outranks a pinned value because clock_gettime tests it first.
void FailRealtimeClock() { realtime_fails.store(true); }

ScopedSleepRecorder::ScopedSleepRecorder(int interruptions) {
  std::lock_guard<std::mutex> lock(requests_mu);
  recorded_requests->clear();
  interruptions_left.store(interruptions);
  // Set last, so that the first recorded call finds an empty list and its interruption count in
  // place.
  recording.store(true);
}

ScopedSleepRecorder::~ScopedSleepRecorder() { recording.store(false); }

std::vector<timespec> ScopedSleepRecorder::requests() const {
  std::lock_guard<std::mutex> lock(requests_mu);
  return *recorded_requests;
}

}  // namespace olvt_test_clock

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
  using namespace olvt_test_clock;
  if (clock == CLOCK_REALTIME && realtime_fails.load()) {
    errno = EINVAL;
    return -1;
  }
  FakeClock* fake = FakeFor(clock);
  if (fake != nullptr && fake->pinned.load()) {
    ts->tv_sec = static_cast<time_t>(fake->sec.load());
    ts->tv_nsec = static_cast<long>(fake->nsec.load());
    return 0;
  }
  // A direct system call, since calling clock_gettime by name would come back here and recurse.
  return static_cast<int>(syscall(SYS_clock_gettime, clock, ts));
}

extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
  using namespace olvt_test_clock;
  if (!recording.load()) {
    return static_cast<int>(syscall(SYS_nanosleep, req, rem));
  }
  // Copied before rem is written, as a caller may pass the same struct for both.
  const timespec request = *req;
  {
    std::lock_guard<std::mutex> lock(requests_mu);
    recorded_requests->push_back(request);
  }
  // fetch_sub gives the old count: starting from 2, calls see 2, 1, 0, so the first two fail.
  if (interruptions_left.fetch_sub(1) > 0) {
    if (rem != nullptr) {
      // Only the odd second is turned into nanoseconds, which avoids overflow for long requests:
      // 3.5 s gives half = 750000000 and a remainder of 1 + 0 s and 750000000 ns.
      const int64_t half =
          (int64_t{request.tv_sec % 2} * 1000000000 + request.tv_nsec) / 2;
      rem->tv_sec = request.tv_sec / 2 + half / 1000000000;
      rem->tv_nsec = static_cast<long>(half % 1000000000);
    }
    errno = EINTR;
    return -1;
  }
  return 0;
}
