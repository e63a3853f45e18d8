// KernelTimeout construction and its conversions for the waiters' kernel
// calls. Every overflow saturates to "no timeout" or to INT64_MAX.

#include "olvt/synchronization/internal/kernel_timeout.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
// Packs a deadline and a mark for its clock into one 64-bit value at construction. Conversions
// that need the time left take a new reading of that clock on each call, so two calls on the same
// object can give different answers. The timespec, millisecond and chrono forms build on
// MakeAbsNanos and InNanosecondsFromNow, except MakeClockAbsoluteTimespec, which does its own
// arithmetic so that a passed deadline stays in the past.
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// a - b, saturating at the int64_t limits.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t diff;
  if (__builtin_sub_overflow(a, b, &diff)) {
    // Subtraction overflows only when the signs differ, so the sign of b gives the direction:
    // INT64_MAX - (-1) goes to the maximum, INT64_MIN - 1 to the minimum.
    return b < 0 ? kInt64Max : std::numeric_limits<int64_t>::min();
  }
  return diff;
}

}  // namespace

KernelTimeout::KernelTimeout(olvt::Time t) : rep_(kNoTimeout) {
  if (t == olvt::InfiniteFuture()) return;
  int64_t nanos = olvt::ToUnixNanos(t);
  if (nanos == kInt64Max) return;
  if (nanos < 0) nanos = 0;
  rep_ = static_cast<uint64_t>(nanos) << 1;
}

KernelTimeout::KernelTimeout(olvt::Duration d) : rep_(kNoTimeout) {
  if (d == olvt::InfiniteDuration()) return;
  int64_t nanos = olvt::ToInt64Nanoseconds(d);
  const int64_t now = SteadyClockNow();
  // Compared before adding, since now + nanos would be signed overflow. A sum of exactly INT64_MAX
  // passes, but shifted with bit 0 set it is all ones, which is kNoTimeout as well.
  if (nanos > kInt64Max - now) return;
  if (nanos < 0) nanos = 0;
  rep_ = (static_cast<uint64_t>(now + nanos) << 1) | uint64_t{1};
}

int64_t KernelTimeout::SteadyClockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t KernelTimeout::MakeAbsNanos() const {
  if (!has_timeout()) return kInt64Max;
  const int64_t nanos = RawNanos();
  if (is_absolute_timeout()) return std::max<int64_t>(nanos, 1);
  // The remaining span carries a steady deadline over to the realtime clock: a deadline of 502 s
  // read at 500 s, with realtime at 1000 s, gives 1002 s. Once it has passed, the result is the
  // current realtime.
  const int64_t left = SaturatingSub(nanos, SteadyClockNow());
  const int64_t real_now = olvt::GetCurrentTimeNanos();
  if (left > kInt64Max - real_now) return kInt64Max;
  return real_now + std::max<int64_t>(left, 0);
}

int64_t KernelTimeout::InNanosecondsFromNow() const {
  if (!has_timeout()) return kInt64Max;
  const int64_t now =
      is_absolute_timeout() ? olvt::GetCurrentTimeNanos() : SteadyClockNow();
  return std::max<int64_t>(SaturatingSub(RawNanos(), now), 0);
}

struct timespec KernelTimeout::MakeAbsTimespec() const {
  return olvt::ToTimespec(olvt::Nanoseconds(MakeAbsNanos()));
}

struct timespec KernelTimeout::MakeRelativeTimespec() const {
  return olvt::ToTimespec(olvt::Nanoseconds(InNanosecondsFromNow()));
}

struct timespec KernelTimeout::MakeClockAbsoluteTimespec(clockid_t c) const {
  if (!has_timeout()) return olvt::ToTimespec(olvt::Nanoseconds(kInt64Max));
  // Left unclamped, unlike InNanosecondsFromNow: a deadline 1 s ago on a clock now at 503 s must
  // come out as 502 s.
  const int64_t left = SaturatingSub(
      RawNanos(),
      is_absolute_timeout() ? olvt::GetCurrentTimeNanos() : SteadyClockNow());
  struct timespec now;
  OLVT_RAW_CHECK(clock_gettime(c, &now) == 0, "clock_gettime() failed");
  const olvt::Duration sum =
      olvt::DurationFromTimespec(now) + olvt::Nanoseconds(left);
  // A deadline from before the target clock's zero would be negative here, and one exactly at zero
  // would read as 0.
  if (sum <= olvt::ZeroDuration()) {
    struct timespec one_nanosecond;
    one_nanosecond.tv_sec = 0;
    one_nanosecond.tv_nsec = 1;
    return one_nanosecond;
  }
  return olvt::ToTimespec(sum);
}

unsigned long KernelTimeout::InMillisecondsFromNow() const {
  constexpr unsigned long kForever = std::numeric_limits<unsigned long>::max();
  constexpr int64_t kNanosPerMilli = 1000000;
  if (!has_timeout()) return kForever;
  const int64_t nanos = InNanosecondsFromNow();
  // Keeps the addition below within int64_t. The boundary value itself also counts as forever.
  if (nanos >= kInt64Max - (kNanosPerMilli - 1)) return kForever;
  return static_cast<unsigned long>((nanos + kNanosPerMilli - 1) /
                                    kNanosPerMilli);
}

std::chrono::time_point<std::chrono::system_clock>
KernelTimeout::ToChronoTimePoint() const {
  // Needed because INT64_MAX nanoseconds cut to microseconds would be an ordinary time point, not
  // max().
  if (!has_timeout()) {
    return std::chrono::time_point<std::chrono::system_clock>::max();
  }
  // Truncation to whole microseconds, then the clock's own tick.
  const auto micros = std::chrono::microseconds(MakeAbsNanos() / 1000);
  return std::chrono::time_point<std::chrono::system_clock>(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(micros));
}

std::chrono::nanoseconds KernelTimeout::ToChronoDuration() const {
  if (!has_timeout()) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(InNanosecondsFromNow());
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
