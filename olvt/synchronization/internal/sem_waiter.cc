// The POSIX-semaphore waiter: an atomic count of pending wake-ups, with a
// semaphore to sleep on while it is zero.

#include "olvt/synchronization/internal/sem_waiter.h"

#include <errno.h>
#include <semaphore.h>
#include <time.h>

#include "olvt/base/internal/raw_logging.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

SemWaiter::SemWaiter() : wakeups_(0) {
  if (sem_init(&sem_, 0, 0) != 0) {
    OLVT_RAW_LOG(FATAL, "sem_init failed with errno %d\n", errno);
  }
}

int SemWaiter::TimedWait(KernelTimeout t) {
  const struct timespec abs = t.MakeAbsTimespec();
  return sem_timedwait(&sem_, &abs);
}

bool SemWaiter::Wait(KernelTimeout t) {
  bool first_pass = true;
  while (true) {
    int pending = wakeups_.load(std::memory_order_relaxed);
    while (pending != 0) {
      if (wakeups_.compare_exchange_weak(pending, pending - 1,
                                         std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
        return true;
      }
    }
    if (!first_pass) MaybeBecomeIdle();
    // Sleep until the semaphore is posted (a post or a poke), then look at
    // the count again.
    while (true) {
      if (!t.has_timeout()) {
        if (sem_wait(&sem_) == 0) break;
        if (errno == EINTR) continue;
        OLVT_RAW_LOG(FATAL, "sem_wait failed: %d", errno);
      }
      if (TimedWait(t) == 0) break;
      if (errno == EINTR) continue;
      if (errno == ETIMEDOUT) return false;
      OLVT_RAW_LOG(FATAL, "SemWaiter::TimedWait() failed: %d", errno);
    }
    first_pass = false;
  }
}

void SemWaiter::Post() {
  if (wakeups_.fetch_add(1, std::memory_order_release) == 0) Poke();
}

void SemWaiter::Poke() {
  if (sem_post(&sem_) != 0) {
    OLVT_RAW_LOG(FATAL, "sem_post failed with errno %d\n", errno);
  }
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
