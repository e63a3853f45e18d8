// KernelTimeout: the one deadline type below the library's blocking calls.
// A wait that takes an olvt::Time or olvt::Duration converts it once into
// this 64-bit value, which the waiter later turns into whatever its kernel
// call needs.
//
//   KernelTimeout t(olvt::Milliseconds(50));  // 50ms from now, steady clock
//   if (!t.has_timeout()) { /* wait forever */ }
//   struct timespec rel = t.MakeRelativeTimespec();  // time left
//
// A Time gives an absolute realtime deadline; a Duration gives a deadline
// on the steady clock, so that changes of the wall clock do not move it.

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_KERNEL_TIMEOUT_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_KERNEL_TIMEOUT_H_

#include <time.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "olvt/base/config.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

class KernelTimeout {
 public:
  // An absolute deadline on the realtime clock. The infinite future means
  // no timeout; instants before the epoch count as the epoch.
  explicit KernelTimeout(olvt::Time t);

  // A deadline `d` from now on the steady clock. The infinite Duration, or
  // one so long that the deadline does not fit, means no timeout; negative
  // spans count as zero.
  explicit KernelTimeout(olvt::Duration d);

  // No timeout.
  constexpr KernelTimeout() : rep_(kNoTimeout) {}
  static constexpr KernelTimeout Never() { return KernelTimeout(); }

  bool has_timeout() const { return rep_ != kNoTimeout; }
  // Given as an olvt::Time.
  bool is_absolute_timeout() const { return has_timeout() && (rep_ & 1) == 0; }
  // Given as an olvt::Duration.
  bool is_relative_timeout() const { return has_timeout() && (rep_ & 1) == 1; }

  // The steady clock's time in nanoseconds.
  static int64_t SteadyClockNow();

  // The deadline in Unix-epoch nanoseconds; INT64_MAX without a timeout. A
  // deadline of 0 is returned as 1, so that it never reads as "none".
  int64_t MakeAbsNanos() const;

  // Nanoseconds until the deadline on its own clock (at least 0); INT64_MAX
  // without a timeout.
  int64_t InNanosecondsFromNow() const;

  // The deadline as a realtime timespec (for FUTEX_WAIT_BITSET and
  // pthread_cond_timedwait).
  struct timespec MakeAbsTimespec() const;

  // The time left as a timespec (for FUTEX_WAIT).
  struct timespec MakeRelativeTimespec() const;

  // The deadline as an absolute timespec on `c`; at least 1 nanosecond. A
  // clock that clock_gettime rejects is fatal.
  struct timespec MakeClockAbsoluteTimespec(clockid_t c) const;

  // Milliseconds left, rounded up; the maximum without a timeout or when
  // rounding up would overflow.
  unsigned long InMillisecondsFromNow() const;

  // The deadline as a system-clock time point, truncated to microseconds;
  // time_point::max() without a timeout.
  std::chrono::time_point<std::chrono::system_clock> ToChronoTimePoint() const;

  // The time left; nanoseconds::max() without a timeout.
  std::chrono::nanoseconds ToChronoDuration() const;

 private:
  // All ones: no timeout. Otherwise bit 0 says which clock (set: steady)
  // and the bits above it hold the deadline in nanoseconds.
  static constexpr uint64_t kNoTimeout = std::numeric_limits<uint64_t>::max();

  // The deadline's nanoseconds on its own clock.
  int64_t RawNanos() const { return static_cast<int64_t>(rep_ >> 1); }

  uint64_t rep_;
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_KERNEL_TIMEOUT_H_
