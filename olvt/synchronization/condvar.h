// olvt::CondVar: a condition variable for olvt::Mutex, in one word. A
// signal hands the oldest waiter to the mutex, which wakes it only once it
// can take the lock, so a signal under the mutex wakes nobody early.
//
//   mu.lock();
//   while (!ready) cv.Wait(&mu);  // mu is held again on return
//   mu.unlock();
//   ...
//   { olvt::MutexLock l(&mu); ready = true; }  cv.Signal();
//
// Include olvt/synchronization/mutex.h, which includes this header with the
// Mutex it waits on. A waiter releases the mutex and queues itself in one
// step, so no signal falls between the two. Waiters may hold the mutex
// exclusively or shared, and hold it again in the same mode on return.
// Waits may end without a signal (after a timeout, say), so callers wait in
// a loop on their own predicate.
//
// Names chosen here: Wait / WaitWithTimeout / WaitWithDeadline; the timed
// forms return true when the wait timed out.

#ifndef OLVT_SYNCHRONIZATION_CONDVAR_H_
#define OLVT_SYNCHRONIZATION_CONDVAR_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class Mutex;

namespace base_internal {
struct PerThreadSynch;
}  // namespace base_internal

namespace synchronization_internal {
struct MutexTestPeer;
}  // namespace synchronization_internal

class CondVar {
 public:
  constexpr CondVar() : cv_(0) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // With mu held, releases it, waits for a signal and reacquires it.
  void Wait(Mutex* mu) OLVT_SHARED_LOCKS_REQUIRED(mu) {
    WaitCommon(mu, synchronization_internal::KernelTimeout::Never());
  }
  // As Wait, giving up after `timeout` or at `deadline`. Returns true when
  // the wait timed out; mu is held again either way.
  bool WaitWithTimeout(Mutex* mu, olvt::Duration timeout)
      OLVT_SHARED_LOCKS_REQUIRED(mu) {
    return WaitCommon(mu, synchronization_internal::KernelTimeout(timeout));
  }
  bool WaitWithDeadline(Mutex* mu, olvt::Time deadline)
      OLVT_SHARED_LOCKS_REQUIRED(mu) {
    return WaitCommon(mu, synchronization_internal::KernelTimeout(deadline));
  }

  // Wakes the oldest waiter / every waiter, if any. The signalling thread
  // need not hold the mutex.
  void Signal();
  void SignalAll();

  // Debug events for this condition variable (see Mutex::EnableDebugLog).
  void EnableDebugLog(const char* name);

 private:
  friend struct synchronization_internal::MutexTestPeer;

  bool WaitCommon(Mutex* mutex, synchronization_internal::KernelTimeout t);
  void Remove(base_internal::PerThreadSynch* s);

  // Bit 0: the spin bit of the waiter list; bit 1: a debug record; the
  // rest: the newest waiter, whose successor is the oldest.
  std::atomic<intptr_t> cv_;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_CONDVAR_H_
