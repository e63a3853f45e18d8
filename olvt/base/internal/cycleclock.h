// CycleClock: the library's monotonic tick source for contention timing and
// rate limits. A tick is one nanosecond of the steady clock.
//
//   int64_t start = CycleClock::Now();
//   ...
//   double seconds = (CycleClock::Now() - start) / CycleClock::Frequency();

#ifndef OLVT_BASE_INTERNAL_CYCLECLOCK_H_
#define OLVT_BASE_INTERNAL_CYCLECLOCK_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

class CycleClock {
 public:
  CycleClock() = delete;

  // The steady clock's time, in nanoseconds since an unspecified start.
  static int64_t Now();

  // Ticks per second: 1e9.
  static double Frequency();
};

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_CYCLECLOCK_H_
