// olvt::Barrier: a rendezvous for a fixed number of threads. Block returns
// once all of them have called it, and returns true to exactly one of them:
// the last to leave, which may then destroy the barrier.
//
//   olvt::Barrier* barrier = new olvt::Barrier(kThreads);
//   // in each of the kThreads threads:
//   if (barrier->Block()) delete barrier;
//
// A barrier serves one round only; more than `num_threads` calls to Block
// are fatal.

#ifndef OLVT_SYNCHRONIZATION_BARRIER_H_
#define OLVT_SYNCHRONIZATION_BARRIER_H_

#include "olvt/base/config.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class Barrier {
 public:
  explicit Barrier(int num_threads)
      : num_to_block_(num_threads), num_to_exit_(num_threads) {}

  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  // Waits until `num_threads` threads have called Block. Returns true to
  // the one caller that touches the barrier last.
  bool Block();

 private:
  Mutex lock_;
  int num_to_block_ OLVT_GUARDED_BY(lock_);
  int num_to_exit_ OLVT_GUARDED_BY(lock_);
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_BARRIER_H_
