// The process-wide entropy pools: eight Randen states seeded once from the
// operating system, from which any thread draws random bytes cheaply. A
// thread keeps to one pool, so up to eight threads draw without contention.
//
//   uint32_t seed[8];
//   GetEntropyFromRandenPool(seed, sizeof(seed));
//
// Start-up work: loading the library registers, with pthread_atfork, the
// handlers that hold every pool's lock across fork() and reseed the pools
// in the child, so that parent and child never draw the same bytes; while
// a fork waits for the locks, drawers stand aside before taking one. They
// are registered at load time rather than when the pools are first set
// up because handlers registered lazily were shown to hang a child forked
// while another thread was setting the pools up. The pools themselves are
// still seeded lazily, on the first draw.

#ifndef OLVT_RANDOM_INTERNAL_ENTROPY_POOL_H_
#define OLVT_RANDOM_INTERNAL_ENTROPY_POOL_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/span.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/random/internal/randen.h"
#include "olvt/random/internal/randen_traits.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// Fills `bytes` bytes at `dest` from the calling thread's pool. The first
// call seeds every pool; if the OS entropy source cannot be read then, the
// process ends (std::terminate).
void GetEntropyFromRandenPool(void* dest, size_t bytes);

// One pool: a Randen state behind its own spin lock. Output is taken a
// 32-bit word at a time from the rate; the capacity is never handed out.
class alignas(64) RandenPoolEntry {
 public:
  static constexpr size_t kStateWords = RandenTraits::kStateBytes / 4;
  static constexpr size_t kCapacityWords = RandenTraits::kCapacityBytes / 4;

  RandenPoolEntry() = default;
  RandenPoolEntry(const RandenPoolEntry&) = delete;
  RandenPoolEntry& operator=(const RandenPoolEntry&) = delete;

  // Copies the 64 words at `seed` into the state, marked exhausted so that
  // the first request runs the permutation before handing out a byte.
  void Init(Span<const uint32_t> seed) OLVT_LOCKS_EXCLUDED(mu_);

  // Copies `bytes` bytes of output to `out`. A word is never split between
  // two requests: the rest of a partly used word is discarded.
  void Fill(uint8_t* out, size_t bytes) OLVT_LOCKS_EXCLUDED(mu_);

  // fork() support: the parent holds every pool lock across the fork, so
  // that the child inherits no half-updated pool; the child then gives its
  // pools fresh seeds (else parent and child would hand out the same bytes).
  void LockForFork() OLVT_EXCLUSIVE_LOCK_FUNCTION(mu_);
  void UnlockAfterFork() OLVT_UNLOCK_FUNCTION(mu_);
  void ReseedAfterForkAndUnlock(Span<const uint32_t> seed)
      OLVT_UNLOCK_FUNCTION(mu_);

  // Test support: a FATAL raw log unless the lock is held (by any thread).
  void AssertLockHeld() const OLVT_ASSERT_EXCLUSIVE_LOCK(mu_) {
    mu_.AssertHeld();
  }

 private:
  uint32_t state_[kStateWords] OLVT_GUARDED_BY(mu_) = {};
  base_internal::SpinLock mu_{base_internal::kSchedCooperativeAndKernel};
  const Randen randen_;
  size_t next_word_ OLVT_GUARDED_BY(mu_) = kStateWords;
};

// Test support, so that a test can hold a thread at a chosen point while
// another forks. `in_set_up` runs in the thread setting the pools up, once
// they are built and before they are published; `in_fork_prepare` at the
// end of the fork prepare handler, after it has locked what it locks.
// Null (the default) turns a hook off; neither is on the drawing path.
void SetRandenPoolHooksForTesting(void (*in_set_up)(),
                                  void (*in_fork_prepare)());

// Test support: pool `i` (0 to 7), or null before the pools are published.
RandenPoolEntry* RandenPoolForTesting(size_t i);

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_ENTROPY_POOL_H_
