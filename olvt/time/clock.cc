// The wall clock (Now, GetCurrentTimeNanos) and the default sleep hook, a
// nanosleep loop that resumes with the time left after each signal.

#include "olvt/time/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/time/internal/get_current_time_posix.inc"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

int64_t GetCurrentTimeNanos() {
  return time_internal::GetCurrentTimeNanosFromSystem();
}

Time Now() {
  constexpr uint64_t kNanosPerSecond = 1000000000;
  const int64_t n = time_internal::GetCurrentTimeNanosFromSystem();
  if (n >= 0) {
    return time_internal::FromUnixDuration(time_internal::MakeDuration(
        n / 1000000000, (n % 1000000000) * time_internal::kTicksPerNanosecond));
  }
  // Floor division of a negative count, exact for INT64_MIN.
  const uint64_t magnitude = uint64_t{0} - static_cast<uint64_t>(n);
  const int64_t seconds = static_cast<int64_t>(magnitude / kNanosPerSecond);
  const uint32_t nanos = static_cast<uint32_t>(magnitude % kNanosPerSecond);
  if (nanos == 0) {
    return time_internal::FromUnixDuration(
        time_internal::MakeDuration(-seconds, uint32_t{0}));
  }
  return time_internal::FromUnixDuration(time_internal::MakeDuration(
      -seconds - 1, time_internal::kTicksPerSecond -
                        time_internal::kTicksPerNanosecond * nanos));
}

OLVT_NAMESPACE_END
}  // namespace olvt

extern "C" OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalSleepFor)(olvt::Duration duration) {
  // nanosleep takes at most INT64_MAX whole seconds at a time; longer spans
  // (the infinite one included) sleep in chunks of that size.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max();
  while (duration > olvt::ZeroDuration()) {
    const olvt::Duration to_sleep =
        olvt::time_internal::GetRepHi(duration) == kMaxSeconds
            ? olvt::Seconds(kMaxSeconds)
            : duration;
    struct timespec sleep_time = olvt::ToTimespec(to_sleep);
    while (nanosleep(&sleep_time, &sleep_time) != 0 && errno == EINTR) {
      // Resume with the time left.
    }
    duration -= to_sleep;
  }
}
