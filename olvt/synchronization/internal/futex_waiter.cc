// The futex waiter: a count of pending posts in one futex word.

#include "olvt/synchronization/internal/futex_waiter.h"

#include <errno.h>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/synchronization/internal/futex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

int FutexWaiter::WaitUntil(std::atomic<int32_t>* word, int32_t value,
                           KernelTimeout t) {
  if (!t.has_timeout()) {
    return FutexImpl::WaitAbsoluteTimeout(word, value, nullptr);
  }
  if (t.is_relative_timeout()) {
    const struct timespec rel = t.MakeRelativeTimespec();
    return FutexImpl::WaitRelativeTimeout(word, value, &rel);
  }
  const struct timespec abs = t.MakeAbsTimespec();
  return FutexImpl::WaitAbsoluteTimeout(word, value, &abs);
}

bool FutexWaiter::Wait(KernelTimeout t) {
  bool first_pass = true;
  while (true) {
    int32_t pending = futex_.load(std::memory_order_relaxed);
    while (pending != 0) {
      // Acquire pairs with the poster's release: what the poster wrote
      // before posting is visible once the post is consumed.
      if (futex_.compare_exchange_weak(pending, pending - 1,
                                       std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return true;
      }
    }
    if (!first_pass) MaybeBecomeIdle();
    // The kernel sleeps only if the count still reads 0, so a post that
    // landed since the load above makes this return at once (-EAGAIN).
    const int err = WaitUntil(&futex_, 0, t);
    if (err != 0 && err != -EINTR && err != -EAGAIN) {
      if (err == -ETIMEDOUT) return false;
      OLVT_RAW_LOG(FATAL, "Futex operation failed with error %d\n", err);
    }
    first_pass = false;
  }
}

void FutexWaiter::Post() {
  if (futex_.fetch_add(1, std::memory_order_release) == 0) {
    // Only a count of 0 can have a sleeper; a higher count means the owner
    // has a post to consume without sleeping.
    Poke();
  }
}

void FutexWaiter::Poke() {
  const int err = FutexImpl::Wake(&futex_, 1);
  if (OLVT_PREDICT_FALSE(err < 0)) {
    OLVT_RAW_LOG(FATAL, "Futex operation failed with error %d\n", err);
  }
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
