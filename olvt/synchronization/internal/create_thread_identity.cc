// Thread identities from the default arena, aligned by hand to 256 bytes
// and recycled through a free list guarded by a kernel-only spin lock,
// which is held across fork().

#include "olvt/synchronization/internal/create_thread_identity.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/base/internal/scheduling_mode.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/synchronization/internal/per_thread_sem.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using base_internal::PerThreadSynch;
using base_internal::ThreadIdentity;

// Kernel-only: the free list is taken while a thread is being set up for
// cooperative scheduling, and at thread exit.
base_internal::SpinLock freelist_lock(base_internal::kSchedKernelOnly);
ThreadIdentity* thread_identity_freelist = nullptr;

std::atomic<void (*)()> freelist_hook{nullptr};
std::atomic<void (*)()> fork_prepare_hook{nullptr};

// Holds the free list's lock across fork(): a child that inherited it held
// by a thread that does not exist there could never create an identity, so
// its first Mutex wait would hang. The lock is always there to take, so
// the parent and child undo exactly what the prepare handler did. The
// analysis cannot follow a lock taken in one handler and released in
// another; the three handlers pair it by construction.
void PrepareFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  base_internal::RunTestHook(fork_prepare_hook);
  freelist_lock.lock();
}

void AfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS { freelist_lock.unlock(); }

// Registered when the library is loaded, before any identity is made.
[[maybe_unused]] const int fork_handlers_registered =
    pthread_atfork(PrepareFork, AfterFork, AfterFork);

// Runs through the identity key's destructor when a thread exits.
void ReclaimThreadIdentity(void* v) {
  ThreadIdentity* identity = static_cast<ThreadIdentity*>(v);
  if (identity->per_thread_synch.held_locks != nullptr) {
    base_internal::LowLevelAlloc::Free(identity->per_thread_synch.held_locks);
  }
  base_internal::ClearCurrentThreadIdentity();
  base_internal::SpinLockHolder holder(&freelist_lock);
  identity->free_next = thread_identity_freelist;
  thread_identity_freelist = identity;
}

// Rounds `addr` up to a multiple of `align`, a power of two.
uintptr_t RoundUp(uintptr_t addr, uintptr_t align) {
  return (addr + align - 1) & ~(align - 1);
}

void ResetThreadIdentityBetweenReuse(ThreadIdentity* identity) {
  PerThreadSynch* pts = &identity->per_thread_synch;
  pts->next.store(nullptr, std::memory_order_relaxed);
  pts->skip = nullptr;
  pts->skip_allowed = false;
  pts->woken = false;
  pts->is_cond_wait = false;
  pts->maybe_unlocking = false;
  pts->suppress_fatal_errors = false;
  pts->sched_priority = 0;
  pts->queue_state.store(PerThreadSynch::kStateAvailable,
                         std::memory_order_relaxed);
  pts->waitp = nullptr;
  pts->reader_count = 0;
  pts->next_priority_check = 0;
  pts->held_locks = nullptr;
  identity->blocked_counter = nullptr;
  identity->tick_count.store(0, std::memory_order_relaxed);
  identity->wait_start_tick.store(0, std::memory_order_relaxed);
  identity->idle.store(false, std::memory_order_relaxed);
  identity->free_next = nullptr;
}

ThreadIdentity* NewThreadIdentity() {
  ThreadIdentity* identity = nullptr;
  {
    base_internal::SpinLockHolder holder(&freelist_lock);
    base_internal::RunTestHook(freelist_hook);
    if (thread_identity_freelist != nullptr) {
      identity = thread_identity_freelist;
      thread_identity_freelist = identity->free_next;
    }
  }
  if (identity == nullptr) {
    // The arena knows no alignment beyond its own; ask for enough to round
    // up to one. The raw allocation is never freed.
    void* raw = base_internal::LowLevelAlloc::Alloc(
        sizeof(ThreadIdentity) + PerThreadSynch::kAlignment - 1);
    identity = reinterpret_cast<ThreadIdentity*>(
        RoundUp(reinterpret_cast<uintptr_t>(raw), PerThreadSynch::kAlignment));
    // Placement-construct the fields' atomics before anything stores to
    // them, then give the semaphore its waiter.
    new (identity) ThreadIdentity();
    OneTimeInitThreadIdentity(identity);
  }
  ResetThreadIdentityBetweenReuse(identity);
  return identity;
}

}  // namespace

void OneTimeInitThreadIdentity(ThreadIdentity* identity) {
  PerThreadSem::Init(identity);
  identity->tick_count.store(0, std::memory_order_relaxed);
  identity->wait_start_tick.store(0, std::memory_order_relaxed);
  identity->idle.store(false, std::memory_order_relaxed);
}

void SetThreadIdentityHooksForTesting(void (*in_freelist)(),
                                      void (*in_fork_prepare)()) {
  freelist_hook.store(in_freelist, std::memory_order_release);
  fork_prepare_hook.store(in_fork_prepare, std::memory_order_release);
}

ThreadIdentity* CreateThreadIdentity() {
  ThreadIdentity* identity = NewThreadIdentity();
  base_internal::SetCurrentThreadIdentity(identity, ReclaimThreadIdentity);
  return identity;
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
