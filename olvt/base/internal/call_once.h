// One-time initialisation on a bare 32-bit control word, usable where
// std::call_once is not: before static constructors run, inside the
// allocator, and without any lock but the word itself.
//
//   static std::atomic<uint32_t> once;   // zero-initialised: not started
//   static int value;
//   LowLevelCallOnce(&once, kSchedKernelOnly, [] { value = Compute(); });
//
// Exactly one caller runs the function; every other caller returns only
// after it has finished, sleeping on the word in the meantime. The function
// must not throw.

#ifndef OLVT_BASE_INTERNAL_CALL_ONCE_H_
#define OLVT_BASE_INTERNAL_CALL_ONCE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/scheduling_mode.h"
#include "olvt/base/internal/spinlock_wait.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// The states of a control word. The busy values are unlikely bit patterns
// so that a word that was never a control word is not mistaken for one.
enum : uint32_t {
  kOnceIdle = 0,
  kOnceBusy = 0x65C2937B,
  kOnceBusyWithWaiters = 0x05A308D2,
  kOnceComplete = 0xDD,
};

// Runs fn(args...) unless another call on `control` has started it, and
// returns once it has finished. Callers test for kOnceComplete first (as
// LowLevelCallOnce does) so that the finished case costs one load.
template <typename Callable, typename... Args>
void CallOnceImpl(std::atomic<uint32_t>* control, SchedulingMode mode,
                  Callable&& fn, Args&&... args) {
  // Take the word from idle; failing that, wait for whoever has it. The
  // wait ends by taking it from idle after all, or by seeing it complete.
  static constexpr SpinLockWaitTransition trans[] = {
      {kOnceIdle, kOnceBusy, true},
      {kOnceBusy, kOnceBusyWithWaiters, false},
      {kOnceComplete, kOnceComplete, true}};
  uint32_t old_control = kOnceIdle;
  if (!control->compare_exchange_strong(old_control, kOnceBusy,
                                        std::memory_order_relaxed) &&
      SpinLockWait(control, 3, trans, mode) != kOnceIdle) {
    return;  // complete
  }
  std::invoke(std::forward<Callable>(fn), std::forward<Args>(args)...);
  old_control = control->exchange(kOnceComplete, std::memory_order_release);
  if (old_control == kOnceBusyWithWaiters) SpinLockWake(control, true);
}

// CallOnceImpl behind the one-load test for an already finished word.
template <typename Callable, typename... Args>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void LowLevelCallOnce(
    std::atomic<uint32_t>* control, SchedulingMode mode, Callable&& fn,
    Args&&... args) {
  if (OLVT_PREDICT_FALSE(control->load(std::memory_order_acquire) !=
                         kOnceComplete)) {
    CallOnceImpl(control, mode, std::forward<Callable>(fn),
                 std::forward<Args>(args)...);
  }
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_CALL_ONCE_H_
