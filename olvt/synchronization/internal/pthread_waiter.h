// PthreadWaiter: a per-thread semaphore waiter on a pthread mutex and
// condition variable, with counts of sleeping waiters and pending
// wake-ups. Exported and fully working; this build's semaphore uses the
// futex waiter instead.
//
//   PthreadWaiter w;
//   w.Post();
//   bool ok = w.Wait(KernelTimeout(olvt::Milliseconds(1)));  // true

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_PTHREAD_WAITER_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_PTHREAD_WAITER_H_

#include <pthread.h>

#include "olvt/base/config.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/waiter_base.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

class PthreadWaiter : public WaiterBase {
 public:
  PthreadWaiter();

  bool Wait(KernelTimeout t);
  void Post();
  void Poke();

  // The two steps the calls above are made of. TimedWait is one
  // pthread_cond_timedwait until the realtime deadline of `t`, returning its
  // result (0, ETIMEDOUT, ...); it needs the waiter's mutex held, as Wait
  // holds it, so only Wait can call it. InternalCondVarPoke signals the
  // condition if a waiter sleeps; Post and Poke call it with the mutex
  // held, and any other caller must be the waiter's only user meanwhile.
  int TimedWait(KernelTimeout t);
  void InternalCondVarPoke();

  static constexpr char kName[] = "PthreadWaiter";

 private:
  pthread_mutex_t mu_;
  pthread_cond_t cv_;
  int waiter_count_;
  int wakeup_count_;  // pending posts
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_PTHREAD_WAITER_H_
