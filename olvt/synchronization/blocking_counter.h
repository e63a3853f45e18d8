// olvt::BlockingCounter: one thread waits until a count, set at
// construction, has been brought to zero by other threads.
//
//   olvt::BlockingCounter pending(kWorkers);
//   for (int i = 0; i < kWorkers; ++i) {
//     pool.Schedule([&pending] { Work(); pending.DecrementCount(); });
//   }
//   pending.Wait();  // every Work() has finished
//
// Only one thread may Wait. Once Wait returns, no decrementing thread
// touches the counter again, so the waiter may destroy it. Decrementing
// below zero, a negative initial count and a second waiter are fatal.

#ifndef OLVT_SYNCHRONIZATION_BLOCKING_COUNTER_H_
#define OLVT_SYNCHRONIZATION_BLOCKING_COUNTER_H_

#include <atomic>

#include "olvt/base/config.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class BlockingCounter {
 public:
  explicit BlockingCounter(int initial_count);

  BlockingCounter(const BlockingCounter&) = delete;
  BlockingCounter& operator=(const BlockingCounter&) = delete;

  // Lowers the count by one; returns true to the call that reached zero.
  bool DecrementCount();

  // Blocks until the count is zero.
  void Wait();

 private:
  Mutex lock_;
  std::atomic<int> count_;
  int num_waiting_ OLVT_GUARDED_BY(lock_);
  bool done_ OLVT_GUARDED_BY(lock_);
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_BLOCKING_COUNTER_H_
