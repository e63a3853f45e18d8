// The wall clock and sleeping: olvt::Now() reads the current instant and
// olvt::SleepFor() blocks the calling thread for a Duration.
//
//   olvt::Time start = olvt::Now();
//   olvt::SleepFor(olvt::Milliseconds(10));
//   olvt::Duration slept = olvt::Now() - start;  // at least 10ms
//
// SleepFor calls the weak C hook OlvtInternalSleepFor, which an application
// may replace by defining OLVT_INTERNAL_C_SYMBOL(OlvtInternalSleepFor).

#ifndef OLVT_TIME_CLOCK_H_
#define OLVT_TIME_CLOCK_H_

#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The current instant of the realtime clock.
Time Now();

// CLOCK_REALTIME in nanoseconds since the Unix epoch. A clock that cannot be
// read is a fatal error.
int64_t GetCurrentTimeNanos();

OLVT_NAMESPACE_END
}  // namespace olvt

// Blocks the calling thread for `duration`, resuming after signals; returns
// at once for a zero or negative span and never for InfiniteDuration().
extern "C" OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalSleepFor)(olvt::Duration duration);

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Sleeps for at least `duration` (see OlvtInternalSleepFor).
inline void SleepFor(Duration duration) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalSleepFor)(duration);
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_CLOCK_H_
