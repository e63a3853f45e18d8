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

// The floor split of GetCurrentTimeNanos() into seconds and ticks is the
// reading's own fields (tv_nsec is below 1e9), so no division is needed.
Time Now() {
  const struct timespec ts = time_internal::ReadRealtimeClock();
  return time_internal::FromUnixDuration(time_internal::MakeDuration(
      int64_t{ts.tv_sec},
      int64_t{ts.tv_nsec} * time_internal::kTicksPerNanosecond));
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
