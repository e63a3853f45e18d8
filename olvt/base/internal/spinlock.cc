// The contended paths of SpinLock: spin, mark the word, sleep on it, and on
// unlock wake a sleeper and report the recorded wait.

#include "olvt/base/internal/spinlock.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/atomic_hook.h"
#include "olvt/base/internal/cycleclock.h"
#include "olvt/base/internal/spinlock_wait.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/internal/test_hook.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

OLVT_CONST_INIT AtomicHook<void (*)(const void* lock, int64_t wait_cycles)>
    submit_profile_data;

// The number of reads SpinLoop makes, 0 until the first contended lock sets
// it. It is a function of the CPU count alone, so racing threads compute
// and store the same value and need no guard; a one-time word here would
// leave a child forked while another thread held it waiting on it for ever,
// at its first contended lock.
std::atomic<int> adaptive_spin_count{0};

std::atomic<void (*)()> spin_count_hook{nullptr};

OLVT_ATTRIBUTE_NOINLINE int ComputeAdaptiveSpinCount() {
  // On one CPU the holder cannot run while we spin, so look only once.
  const int count = NumCPUs() > 1 ? 1000 : 1;
  RunTestHook(spin_count_hook);
  adaptive_spin_count.store(count, std::memory_order_relaxed);
  return count;
}

}  // namespace

void RegisterSpinLockProfiler(void (*fn)(const void* lock,
                                         int64_t wait_cycles)) {
  submit_profile_data.Store(fn);
}

void SetAdaptiveSpinCountHookForTesting(void (*hook)()) {
  spin_count_hook.store(hook, std::memory_order_release);
}

uint32_t SpinLock::SpinLoop() {
  int c = adaptive_spin_count.load(std::memory_order_relaxed);
  if (OLVT_PREDICT_FALSE(c == 0)) c = ComputeAdaptiveSpinCount();
  uint32_t v;
  do {
    v = lockword_.load(std::memory_order_relaxed);
  } while ((v & kHeldBit) != 0 && --c > 0);
  return v;
}

void SpinLock::SlowLock() {
  uint32_t v = SpinLoop();
  if (TryLockFrom(v, 0)) return;

  const SchedulingMode mode = (v & kCooperativeBit) != 0
                                  ? kSchedCooperativeAndKernel
                                  : kSchedKernelOnly;
  const int64_t wait_start = CycleClock::Now();
  uint32_t wait = 0;
  int calls = 0;
  for (;;) {
    if ((v & kHeldBit) == 0) {
      if (TryLockFrom(v, wait)) return;
      continue;  // v is the word that attempt saw
    }
    if ((v & kWaitFieldMask) == 0) {
      // Mark the word so that the holder's unlock wakes us. If the word
      // changed meanwhile, look at what it holds now.
      if (!lockword_.compare_exchange_strong(v, v | kSleeperMark,
                                             std::memory_order_relaxed,
                                             std::memory_order_relaxed)) {
        continue;
      }
      v |= kSleeperMark;
    }
    SpinLockDelay(&lockword_, v, ++calls, mode);
    v = SpinLoop();
    wait = EncodeWaitCycles(wait_start, CycleClock::Now());
  }
}

void SpinLock::SlowUnlock(uint32_t old_word) {
  SpinLockWake(&lockword_, false);
  // A bare sleeper mark records no wait, so there is nothing to report.
  if ((old_word & kWaitFieldMask) != kSleeperMark) {
    submit_profile_data(this, DecodeWaitCycles(old_word));
  }
}

uint32_t SpinLock::EncodeWaitCycles(int64_t wait_start, int64_t wait_end) {
  int64_t scaled = (wait_end - wait_start) >> kProfileTimestampShift;
  if (scaled > kMaxWaitTime) scaled = kMaxWaitTime;
  if (scaled < 0) scaled = 0;  // a clock that went back records no wait
  uint32_t wait = static_cast<uint32_t>(scaled) << kWaitFieldShift;
  // Zero would say "nobody sleeps" and the bare mark "no wait recorded":
  // keep the wake-up, and keep a real wait distinguishable from the mark.
  if (wait == 0) {
    wait = kSleeperMark;
  } else if (wait == kSleeperMark) {
    wait = kSleeperMark << 1;
  }
  return wait;
}

int64_t SpinLock::DecodeWaitCycles(uint32_t lock_word) {
  return static_cast<int64_t>(lock_word & kWaitFieldMask)
         << (kProfileTimestampShift - kWaitFieldShift);
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
