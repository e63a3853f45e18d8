// The zone engine's one mutex, constant-initialised when the library is
// loaded, never destroyed, and held across fork().

#include "olvt/time/internal/chrn/time_zone_mutex.h"

#include <pthread.h>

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

// Holds the mutex across fork(): a child that inherited it held by a thread
// that does not exist there would wait on it for ever at its first zone
// load, and one taken in the middle of a map update would inherit the map
// half changed. Its holders only look up and insert into the map and the
// abbreviation set, with plain allocation, and take no other lock, so the
// prepare handler waits for one short operation at most and can wait on
// nothing that another prepare handler holds. (The C library locks its
// allocator only after every prepare handler has run.)
void LockForFork() { time_zone_mutex.mu.lock(); }
void UnlockAfterFork() { time_zone_mutex.mu.unlock(); }

// Registered when the library is loaded, before any zone is loaded.
[[maybe_unused]] const int fork_handlers_registered =
    pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);

}  // namespace

std::mutex& TimeZoneMutex() { return time_zone_mutex.mu; }

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
