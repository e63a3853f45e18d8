// The wait-transition engine under spin locks and one-time initialisation,
// and the default futex-based sleep and wake hooks.

#include "olvt/base/internal/spinlock_wait.h"

#include <atomic>
#include <climits>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/errno_saver.h"
#include "olvt/base/internal/futex.h"
#include "olvt/base/internal/scheduling_mode.h"

extern "C" {

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockDelay)(
    std::atomic<uint32_t>* w, uint32_t value, int /*loop*/,
    olvt::base_internal::SchedulingMode /*scheduling_mode*/) {
  olvt::base_internal::ErrnoSaver errno_saver;
  // A spurious or interrupted return only repeats the caller's loop.
  olvt::base_internal::FutexWait(w, value);
}

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockWake)(
    std::atomic<uint32_t>* w, bool all) {
  olvt::base_internal::FutexWake(w, all ? INT_MAX : 1);
}

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

uint32_t SpinLockWait(std::atomic<uint32_t>* w, int n,
                      const SpinLockWaitTransition trans[],
                      SchedulingMode mode) {
  int loop = 0;
  for (;;) {
    uint32_t v = w->load(std::memory_order_acquire);
    int i = 0;
    while (i != n && v != trans[i].from) ++i;
    if (i == n) {
      SpinLockDelay(w, v, ++loop, mode);  // no transition matches yet
      continue;
    }
    if (trans[i].to == v ||
        w->compare_exchange_strong(v, trans[i].to, std::memory_order_acquire,
                                   std::memory_order_relaxed)) {
      if (trans[i].done) return v;
    }
    // A lost race, or a change that does not end the wait: look again now.
  }
}

// Process-wide state of the delay's pseudo-random jitter. Loads and stores
// are relaxed and unsynchronised: a lost update only repeats a value.
static std::atomic<uint64_t> delay_rand;

int SpinLockSuggestedDelayNS(int loop) {
  // The 48-bit linear congruential step of drand48.
  uint64_t r = delay_rand.load(std::memory_order_relaxed);
  r = 0x5DEECE66DULL * r + 0xB;
  delay_rand.store(r, std::memory_order_relaxed);

  // 128 KiB nanoseconds (about 131 microseconds), doubled every 8 attempts
  // up to 32 attempts.
  constexpr int kMinDelay = 128 << 10;
  if (loop < 0 || loop > 32) loop = 32;
  const int delay = kMinDelay << (loop / 8);
  const uint32_t jitter = static_cast<uint32_t>(delay - 1) &
                          static_cast<uint32_t>(r);  // the low 32 bits
  return delay | static_cast<int>(jitter);
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
