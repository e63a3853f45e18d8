// The zone engine's one mutex, constant-initialised when the library is
// loaded and never destroyed.

#include "olvt/time/internal/chrn/time_zone_mutex.h"

#include <mutex>

#include "olvt/base/attributes.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

namespace {

// A union member is never destroyed unless the union says so: the mutex
// outlives every exit-time destructor. Its constant initialisation takes
// no guard, which a fork taken while another thread was making the mutex
// would leave busy for the child's first zone load.
union NeverDestroyedMutex {
  constexpr NeverDestroyedMutex() : mu() {}
  ~NeverDestroyedMutex() {}
  std::mutex mu;
};

OLVT_CONST_INIT NeverDestroyedMutex time_zone_mutex;

}  // namespace

std::mutex& TimeZoneMutex() { return time_zone_mutex.mu; }

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
