// StdcppWaiter: a per-thread semaphore waiter on the standard library's
// mutex and condition variable, with counts of sleeping waiters and pending
// wake-ups. Exported and fully working; this build's semaphore uses the
// futex waiter instead.
//
//   StdcppWaiter w;
//   w.Post();
//   bool ok = w.Wait(KernelTimeout(olvt::Milliseconds(1)));  // true

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_STDCPP_WAITER_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_STDCPP_WAITER_H_

#include <condition_variable>
#include <mutex>

#include "olvt/base/config.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/waiter_base.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

class StdcppWaiter : public WaiterBase {
 public:
  StdcppWaiter();

  bool Wait(KernelTimeout t);
  void Post();
  void Poke();

  // Wakes one sleeping waiter, if any. Post and Poke call it with the
  // waiter's mutex held; any other caller must be the waiter's only user
  // meanwhile.
  void InternalCondVarPoke();

  static constexpr char kName[] = "StdcppWaiter";

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiter_count_;
  int wakeup_count_;  // pending posts
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_STDCPP_WAITER_H_
