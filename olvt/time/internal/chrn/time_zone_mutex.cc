// The zone engine's one mutex, allocated under the language's thread-safe
// static initialisation on first use.

#include "olvt/time/internal/chrn/time_zone_mutex.h"

#include <mutex>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

std::mutex& TimeZoneMutex() {
  static std::mutex* const mu = new std::mutex;
  return *mu;
}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
