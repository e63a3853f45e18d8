// olvt::BlockingCounter: the count falls atomically, so only the final
// decrement takes the lock, to raise the flag the waiter sleeps on.

#include "olvt/synchronization/blocking_counter.h"

#include <atomic>

#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/tracing.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

using base_internal::ObjectKind;

namespace {
bool IsDone(bool* done) { return *done; }
}  // namespace

BlockingCounter::BlockingCounter(int initial_count)
    : count_(initial_count), num_waiting_(0), done_(initial_count == 0) {
  OLVT_RAW_CHECK(initial_count >= 0, "BlockingCounter initial_count negative");
}

bool BlockingCounter::DecrementCount() {
  int count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  OLVT_RAW_CHECK(count >= 0,
                 "BlockingCounter::DecrementCount() called too many times");
  if (count == 0) {
    base_internal::TraceSignal(this, ObjectKind::kBlockingCounter);
    MutexLock l(&lock_);
    done_ = true;
    return true;
  }
  // Not the last: the waiter cannot have been released, but this object
  // must not be touched again all the same.
  return false;
}

void BlockingCounter::Wait() {
  base_internal::TraceWait(this, ObjectKind::kBlockingCounter);
  {
    MutexLock l(&lock_);
    OLVT_RAW_CHECK(num_waiting_ == 0, "multiple threads called Wait()");
    num_waiting_++;
    lock_.Await(Condition(&IsDone, &done_));
  }
  // The decrementer that set done_ has released the lock; nothing else
  // touches this object after it, so the caller may destroy it.
  base_internal::TraceContinue(this, ObjectKind::kBlockingCounter);
}

OLVT_NAMESPACE_END
}  // namespace olvt
