// olvt::Barrier: arrivals count down under the mutex and wait for zero;
// departures count down too, so that the last one out knows it is last.

#include "olvt/synchronization/barrier.h"

#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace {
bool IsZero(int* value) { return *value == 0; }
}  // namespace

bool Barrier::Block() {
  MutexLock l(&lock_);
  num_to_block_--;
  if (num_to_block_ < 0) {
    OLVT_RAW_LOG(FATAL,
                 "Block() called too many times.  num_to_block_=%d out of "
                 "total=%d",
                 num_to_block_, num_to_exit_);
  }
  lock_.Await(Condition(&IsZero, &num_to_block_));
  num_to_exit_--;
  OLVT_RAW_CHECK(this->num_to_exit_ >= 0, "barrier underflow");
  // Read under the lock: once it is released, another thread may already
  // have been told it is last and destroyed the barrier.
  return num_to_exit_ == 0;
}

OLVT_NAMESPACE_END
}  // namespace olvt
