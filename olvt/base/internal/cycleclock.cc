// CycleClock over std::chrono::steady_clock: portable, monotonic, and on
// Linux a vDSO clock_gettime(CLOCK_MONOTONIC) without a system call.

#include "olvt/base/internal/cycleclock.h"

#include <chrono>
#include <cstdint>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

int64_t CycleClock::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double CycleClock::Frequency() { return 1e9; }

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
