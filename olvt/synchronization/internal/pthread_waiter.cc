// The pthread waiter: pending wake-ups counted under a pthread mutex and
// signalled through a pthread condition variable.

#include "olvt/synchronization/internal/pthread_waiter.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include "olvt/base/internal/raw_logging.h"

namespace olvt {
// Keeps pending wake-ups as a number, so the condition variable only tells a sleeper to look at
// that number again. Wait, Post and Poke each hold the mutex for their whole body, apart from the
// time Wait spends asleep, when pthread releases it. Post raises the count and then signals, while
// Poke signals alone. An unexpected pthread error is logged as fatal.
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

// Holds a pthread mutex for a scope; failures are fatal.
class PthreadMutexHolder {
 public:
  explicit PthreadMutexHolder(pthread_mutex_t* mu) : mu_(mu) {
    const int err = pthread_mutex_lock(mu_);
    if (err != 0) {
      OLVT_RAW_LOG(FATAL, "pthread_mutex_lock failed: %d", err);
    }
  }
  PthreadMutexHolder(const PthreadMutexHolder&) = delete;
  PthreadMutexHolder& operator=(const PthreadMutexHolder&) = delete;
  ~PthreadMutexHolder() {
    const int err = pthread_mutex_unlock(mu_);
    if (err != 0) {
      OLVT_RAW_LOG(FATAL, "pthread_mutex_unlock failed: %d", err);
    }
  }

 private:
  pthread_mutex_t* mu_;
};

}  // namespace

PthreadWaiter::PthreadWaiter() : waiter_count_(0), wakeup_count_(0) {
  const int err = pthread_mutex_init(&mu_, nullptr);
  if (err != 0) {
    OLVT_RAW_LOG(FATAL, "pthread_mutex_init failed: %d", err);
  }
  const int err2 = pthread_cond_init(&cv_, nullptr);
  if (err2 != 0) {
    OLVT_RAW_LOG(FATAL, "pthread_cond_init failed: %d", err2);
  }
}

bool PthreadWaiter::Wait(KernelTimeout t) {
  PthreadMutexHolder holder(&mu_);
  ++waiter_count_;
  bool first_pass = true;
  // Tested before any sleep, so an earlier post is consumed even if the deadline has passed. A
  // poke or spurious wake-up leaves the count at zero and loops back to sleep.
  while (wakeup_count_ == 0) {
    if (!first_pass) MaybeBecomeIdle();
    if (!t.has_timeout()) {
      const int err = pthread_cond_wait(&cv_, &mu_);
      if (err != 0) {
        OLVT_RAW_LOG(FATAL, "pthread_cond_wait failed: %d", err);
      }
    } else {
      const int err = TimedWait(t);
      if (err == ETIMEDOUT) {
        // A post landing between the expiry and the mutex being retaken stays counted for the next
        // Wait.
        --waiter_count_;
        return false;
      }
      if (err != 0) {
        OLVT_RAW_LOG(FATAL, "PthreadWaiter::TimedWait() failed: %d", err);
      }
    }
    first_pass = false;
  }
  --wakeup_count_;
  --waiter_count_;
  return true;
}

void PthreadWaiter::Post() {
  PthreadMutexHolder holder(&mu_);
  // The woken thread cannot recheck the count until this mutex is released, so it sees the
  // increment.
  ++wakeup_count_;
  InternalCondVarPoke();
}

void PthreadWaiter::Poke() {
  PthreadMutexHolder holder(&mu_);
  InternalCondVarPoke();
}

int PthreadWaiter::TimedWait(KernelTimeout t) {
  // The condition variable was made with the default (realtime) clock.
  const struct timespec abs = t.MakeAbsTimespec();
  return pthread_cond_timedwait(&cv_, &mu_, &abs);
}

void PthreadWaiter::InternalCondVarPoke() {
  // Skipping the signal loses nothing: two posts with nobody waiting leave wakeup_count_ at 2, and
  // the next two Waits return without sleeping.
  if (waiter_count_ == 0) return;
  const int err = pthread_cond_signal(&cv_);
  if (err != 0) {
    OLVT_RAW_LOG(FATAL, "pthread_cond_signal failed: %d", err);
  }
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
