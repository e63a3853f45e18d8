// SemWaiter: a per-thread semaphore waiter on a POSIX semaphore, with an
// atomic count of pending wake-ups in front of it so that a post finding
// the count non-zero makes no system call. Exported and fully working;
// this build's semaphore uses the futex waiter instead.
//
//   SemWaiter w;
//   w.Post();
//   bool ok = w.Wait(KernelTimeout(olvt::Milliseconds(1)));  // true

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_SEM_WAITER_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_SEM_WAITER_H_

#include <semaphore.h>

#include <atomic>

#include "olvt/base/config.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/waiter_base.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

class SemWaiter : public WaiterBase {
 public:
  SemWaiter();

  bool Wait(KernelTimeout t);
  void Post();
  void Poke();

  // One sem_timedwait on the semaphore until the realtime deadline of `t`:
  // 0 once the semaphore has been posted (by Post or Poke), else -1 with
  // errno set (ETIMEDOUT, EINTR). It consumes a post of the semaphore, not a
  // pending wake-up: Wait is made of it.
  int TimedWait(KernelTimeout t);

  static constexpr char kName[] = "SemWaiter";

 private:
  sem_t sem_;
  // Pending posts. The semaphore's own count only says "look again".
  std::atomic<int> wakeups_;
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_SEM_WAITER_H_
