// Conversions between olvt::Time and Unix counts, C structures, UDate,
// Universal counts and the standard system clock. Out of Time everything
// floors toward the infinite past and saturates.

#include "olvt/time/time.h"

#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace {

using time_internal::GetRepHi;
using time_internal::GetRepLo;
using time_internal::ToUnixDuration;

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// d / unit rounded toward the infinite past, saturating.
int64_t FloorToUnit(Duration d, Duration unit) {
  Duration rem;
  const int64_t q = IDivDuration(d, unit, &rem);
  // IDivDuration truncates toward zero and rem keeps the sign of d, so a negative rem means q lies
  // one too high: -1.5 ns by 1 ns gives q = -1, rem = -0.5 ns, result -2. A saturated q stays, as
  // subtracting would overflow.
  return (q > 0 || rem >= ZeroDuration() || q == kInt64Min) ? q : q - 1;
}

}  // namespace

int64_t ToUnixNanos(Time t) {
  const Duration d = ToUnixDuration(t);
  const int64_t hi = GetRepHi(d);
  // Below 2^33 seconds the product is at most about 8.6e18, which fits int64_t. Infinite and
  // negative values fail the test and take the division.
  if (hi >= 0 && hi >> 33 == 0) {
    return hi * 1000000000 + GetRepLo(d) / time_internal::kTicksPerNanosecond;
  }
  return FloorToUnit(d, Nanoseconds(1));
}

int64_t ToUnixMicros(Time t) {
  const Duration d = ToUnixDuration(t);
  const int64_t hi = GetRepHi(d);
  // A microsecond is 4000 ticks; 2^43 seconds is about 8.8e18 microseconds, still in range.
  if (hi >= 0 && hi >> 43 == 0) return hi * 1000000 + GetRepLo(d) / 4000;
  return FloorToUnit(d, Microseconds(1));
}

int64_t ToUnixMillis(Time t) {
  const Duration d = ToUnixDuration(t);
  const int64_t hi = GetRepHi(d);
  if (hi >= 0 && hi >> 53 == 0) return hi * 1000 + GetRepLo(d) / 4000000;
  return FloorToUnit(d, Milliseconds(1));
}

// The stored seconds are already the floor, and the infinities hold INT64_MAX or INT64_MIN there,
// so no case is needed.
int64_t ToUnixSeconds(Time t) { return GetRepHi(ToUnixDuration(t)); }

time_t ToTimeT(Time t) {
  if (t == InfiniteFuture()) return std::numeric_limits<time_t>::max();
  if (t == InfinitePast()) return std::numeric_limits<time_t>::min();
  return static_cast<time_t>(GetRepHi(ToUnixDuration(t)));
}

timespec ToTimespec(Time t) {
  timespec ts;
  // The infinities go first because their ticks are a marker, not a fraction: divided by 4 it
  // would give 1073741823, beyond a valid tv_nsec.
  if (t == InfiniteFuture()) {
    ts.tv_sec = std::numeric_limits<time_t>::max();
    ts.tv_nsec = 999999999;
    return ts;
  }
  if (t == InfinitePast()) {
    ts.tv_sec = std::numeric_limits<time_t>::min();
    ts.tv_nsec = 0;
    return ts;
  }
  const Duration d = ToUnixDuration(t);
  ts.tv_sec = static_cast<time_t>(GetRepHi(d));
  // Ticks count forward from the floored second, also before the epoch: -0.25 ns is second -1 with
  // 3999999999 ticks, so tv_nsec is 999999999.
  ts.tv_nsec =
      static_cast<long>(GetRepLo(d) / time_internal::kTicksPerNanosecond);
  return ts;
}

timeval ToTimeval(Time t) {
  const timespec ts = ToTimespec(t);
  timeval tv;
  tv.tv_sec = ts.tv_sec;
  // tv_nsec is never negative here, so this division floors too.
  tv.tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  return tv;
}

Time TimeFromTimespec(timespec ts) {
  return time_internal::FromUnixDuration(DurationFromTimespec(ts));
}

Time TimeFromTimeval(timeval tv) {
  return time_internal::FromUnixDuration(DurationFromTimeval(tv));
}

Time FromUDate(double udate) {
  return time_internal::FromUnixDuration(Milliseconds(1) * udate);
}

double ToUDate(Time t) {
  return FDivDuration(ToUnixDuration(t), Milliseconds(1));
}

Time FromUniversal(int64_t universal) {
  // Scaled by 100 as a Duration, because universal * 100 could overflow int64_t.
  return UniversalEpoch() + Nanoseconds(universal) * 100;
}

int64_t ToUniversal(Time t) {
  return FloorToUnit(t - UniversalEpoch(), Nanoseconds(100));
}

Time FromChrono(const std::chrono::system_clock::time_point& tp) {
  return time_internal::FromChronoTimePoint(tp);
}

std::chrono::system_clock::time_point ToChronoTime(Time t) {
  // ToChronoTimePoint floors negative values to the clock's tick first, as the chrono conversion
  // alone truncates toward zero.
  return time_internal::ToChronoTimePoint<std::chrono::system_clock::duration>(
      t);
}

OLVT_NAMESPACE_END
}  // namespace olvt
