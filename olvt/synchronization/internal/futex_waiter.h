// FutexWaiter: the per-thread semaphore's waiter in this build, one 32-bit
// futex word counting the posts not yet consumed. An uncontended post and
// wait pair makes no system call; a post makes a wake call only when it
// finds the count at zero, and a wait sleeps on the word only while the
// count reads zero, so a post that lands just before the sleep makes the
// kernel return at once.
//
//   FutexWaiter w;
//   w.Post();                          // on any thread
//   bool ok = w.Wait(KernelTimeout()); // on the owner: true, at once

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_FUTEX_WAITER_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_FUTEX_WAITER_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/waiter_base.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

class FutexWaiter : public WaiterBase {
 public:
  FutexWaiter() : futex_(0) {}

  bool Wait(KernelTimeout t);
  void Post();
  void Poke();

  // Sleeps while *word holds `value`, until `t`: a steady deadline as a
  // relative futex wait, an absolute one as a realtime bitset wait. Returns
  // 0 or a negated errno (-ETIMEDOUT, -EINTR, -EAGAIN, ...).
  static int WaitUntil(std::atomic<int32_t>* word, int32_t value,
                       KernelTimeout t);

  static constexpr char kName[] = "FutexWaiter";

 private:
  // Posts not yet consumed.
  std::atomic<int32_t> futex_;
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_FUTEX_WAITER_H_
