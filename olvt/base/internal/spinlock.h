// SpinLock: a one-word lock for short critical sections that must not
// depend on olvt::Mutex (allocator arenas, free lists, sampling lists).
//
// Lock and unlock are one atomic operation each and inline; a contended
// lock spins briefly, then sleeps in the kernel (futex) until the holder's
// unlock wakes it. Not reentrant; there is no owner record.
//
//   OLVT_CONST_INIT static SpinLock lock(kSchedKernelOnly);
//   {
//     SpinLockHolder holder(&lock);
//     ... short critical section, no blocking ...
//   }
//
// The lock word: bit 0 is held, bit 1 marks a cooperative lock and
// survives every unlock, bit 2 is reserved, and bits 3 to 31 (the wait
// field) are 0 while nobody sleeps, exactly 8 when somebody sleeps or is
// about to, and otherwise the holder's own encoded wait time, which also
// means sleepers may exist.

#ifndef OLVT_BASE_INTERNAL_SPINLOCK_H_
#define OLVT_BASE_INTERNAL_SPINLOCK_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/scheduling_mode.h"
#include "olvt/base/thread_annotations.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

class OLVT_LOCKABLE SpinLock {
 public:
  // A cooperative lock.
  constexpr SpinLock() : SpinLock(kSchedCooperativeAndKernel) {}

  constexpr explicit SpinLock(SchedulingMode mode)
      : lockword_(mode == kSchedCooperativeAndKernel ? kCooperativeBit : 0) {}

  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  inline void lock() OLVT_EXCLUSIVE_LOCK_FUNCTION() {
    uint32_t v = lockword_.load(std::memory_order_relaxed);
    if ((v & kHeldBit) == 0 && lockword_.compare_exchange_strong(
                                   v, v | kHeldBit, std::memory_order_acquire,
                                   std::memory_order_relaxed)) {
      return;
    }
    SlowLock();
  }

  inline void unlock() OLVT_UNLOCK_FUNCTION() {
    const uint32_t old = lockword_.exchange(
        lockword_.load(std::memory_order_relaxed) & kCooperativeBit,
        std::memory_order_release);
    // Any bit of the wait field means a thread may sleep on the word.
    if (OLVT_PREDICT_FALSE(old > kReservedBitsMask)) SlowUnlock(old);
  }

  // A FATAL raw log unless the lock is held (by any thread).
  inline void AssertHeld() const OLVT_ASSERT_EXCLUSIVE_LOCK() {
    if (OLVT_PREDICT_FALSE(!IsHeld())) {
      OLVT_RAW_LOG(FATAL, "thread should hold the lock on SpinLock");
    }
  }

 private:
  friend struct SpinLockTestPeer;

  static constexpr uint32_t kHeldBit = 1;
  static constexpr uint32_t kCooperativeBit = 2;
  static constexpr uint32_t kNoReschedBit = 4;  // never set here
  static constexpr uint32_t kReservedBitsMask = 7;
  static constexpr uint32_t kWaitFieldMask = ~kReservedBitsMask;
  // A wait field of exactly this value: somebody sleeps, no wait recorded.
  static constexpr uint32_t kSleeperMark = 8;
  // Wait times are kept in units of 128 cycle-clock ticks...
  static constexpr int kProfileTimestampShift = 7;
  // ...shifted above the reserved bits, at most 29 bits of them.
  static constexpr int kWaitFieldShift = 3;
  static constexpr int64_t kMaxWaitTime = 0x1FFFFFFF;

  bool IsHeld() const {
    return (lockword_.load(std::memory_order_relaxed) & kHeldBit) != 0;
  }

  // Takes the lock from the word value v if v shows it free, recording
  // `wait` in the wait field. On failure v is the value seen.
  bool TryLockFrom(uint32_t& v, uint32_t wait) {
    if ((v & kHeldBit) != 0) return false;
    return lockword_.compare_exchange_strong(v, v | wait | kHeldBit,
                                             std::memory_order_acquire,
                                             std::memory_order_relaxed);
  }

  void SlowLock() OLVT_ATTRIBUTE_COLD;
  void SlowUnlock(uint32_t old_word) OLVT_ATTRIBUTE_COLD;
  // Reads the word until it shows the lock free, at most the adaptive spin
  // count of times; returns the last value read.
  uint32_t SpinLoop();

  // The wait field for a wait from `wait_start` to `wait_end` (cycle-clock
  // ticks): never 0 and never the bare sleeper mark.
  static uint32_t EncodeWaitCycles(int64_t wait_start, int64_t wait_end);
  // The wait recorded in a lock word, in cycle-clock ticks.
  static int64_t DecodeWaitCycles(uint32_t lock_word);

  std::atomic<uint32_t> lockword_;
};

// Holds a SpinLock for the lifetime of the holder.
class OLVT_SCOPED_LOCKABLE SpinLockHolder {
 public:
  inline explicit SpinLockHolder(SpinLock* l) OLVT_EXCLUSIVE_LOCK_FUNCTION(l)
      : lock_(l) {
    l->lock();
  }
  inline ~SpinLockHolder() OLVT_UNLOCK_FUNCTION() { lock_->unlock(); }

  SpinLockHolder(const SpinLockHolder&) = delete;
  SpinLockHolder& operator=(const SpinLockHolder&) = delete;

 private:
  SpinLock* lock_;
};

// Installs the contention profiler, called on an unlock after a recorded
// wait with the lock's address and the wait in cycle-clock ticks. First
// registration wins.
void RegisterSpinLockProfiler(void (*fn)(const void* lock,
                                         int64_t wait_cycles));

// Test support: when set, `hook` runs in every thread that computes the
// number of reads a contended lock spins for, before it stores the number,
// so that a test can hold a thread there while another forks. Null (the
// default) turns it off; it is not on the path once the number is stored.
void SetAdaptiveSpinCountHookForTesting(void (*hook)());

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_SPINLOCK_H_
