// SpinLockWait: waits until a 32-bit word holds one of a list of expected
// values, then moves it on by compare-and-swap. Spin locks and one-time
// initialisation sleep through it.
//
//   static constexpr SpinLockWaitTransition kTrans[] = {
//       {kIdle, kBusy, true},          // take it
//       {kBusy, kBusyWithWaiters, false},  // mark that we wait, keep waiting
//       {kDone, kDone, true}};         // somebody else finished
//   uint32_t seen = SpinLockWait(&word, 3, kTrans, kSchedKernelOnly);
//
// Sleeping and waking go through two weak C-linkage hooks,
// OlvtInternalSpinLockDelay and OlvtInternalSpinLockWake; an application
// that defines them replaces the futex calls everywhere.

#ifndef OLVT_BASE_INTERNAL_SPINLOCK_WAIT_H_
#define OLVT_BASE_INTERNAL_SPINLOCK_WAIT_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/scheduling_mode.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// One allowed change of a wait word: from `from` to `to`; `done` tells
// whether the wait ends when this change is made.
struct SpinLockWaitTransition {
  uint32_t from;
  uint32_t to;
  bool done;
};

// Waits until *w matches trans[i].from for some i, then makes that change.
// Returns the value that matched a transition whose `done` is true; a
// transition without `done` is made and the wait goes on at once.
uint32_t SpinLockWait(std::atomic<uint32_t>* w, int n,
                      const SpinLockWaitTransition trans[],
                      SchedulingMode mode);

// Wakes one thread (or all of them) sleeping in SpinLockDelay on w.
inline void SpinLockWake(std::atomic<uint32_t>* w, bool all);

// Sleeps while *w holds `value`; `loop` counts the caller's attempts so far.
// May return at any time: callers re-check the word.
inline void SpinLockDelay(std::atomic<uint32_t>* w, uint32_t value, int loop,
                          SchedulingMode scheduling_mode);

// A randomised delay in nanoseconds for the `loop`-th attempt: in
// [131072, 262144) doubling every 8 attempts, up to 16 times that; loop is
// clamped to 0..32.
int SpinLockSuggestedDelayNS(int loop);

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

// The replaceable sleep and wake. The defaults are one futex call each,
// with errno preserved. Their link names carry the release suffix.
extern "C" {
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalSpinLockWake)(std::atomic<uint32_t>* w, bool all);
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalSpinLockDelay)(
    std::atomic<uint32_t>* w, uint32_t value, int loop,
    olvt::base_internal::SchedulingMode scheduling_mode);
}

inline void olvt::base_internal::SpinLockWake(std::atomic<uint32_t>* w,
                                              bool all) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockWake)(w, all);
}

inline void olvt::base_internal::SpinLockDelay(
    std::atomic<uint32_t>* w, uint32_t value, int loop,
    olvt::base_internal::SchedulingMode scheduling_mode) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockDelay)
  (w, value, loop, scheduling_mode);
}

#endif  // OLVT_BASE_INTERNAL_SPINLOCK_WAIT_H_
