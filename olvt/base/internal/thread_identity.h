// ThreadIdentity, the per-thread record that blocking primitives queue and
// wake, and the binding of the calling thread to it. The record is made
// and recycled by the synchronization component
// (olvt/synchronization/internal/create_thread_identity.h); this header
// describes its layout, binds it to a thread and finds it again.
//
//   ThreadIdentity* self = CurrentThreadIdentityIfPresent();
//   if (self == nullptr) {
//     self = MakeIdentity();
//     SetCurrentThreadIdentity(self, ReclaimIdentity);
//   }
//
// Start-up work: loading the library registers, with pthread_atfork, a
// child handler that frees the key's one-time word if a fork left it busy,
// so that a child forked while another thread made the key can bind.

#ifndef OLVT_BASE_INTERNAL_THREAD_IDENTITY_H_
#define OLVT_BASE_INTERNAL_THREAD_IDENTITY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The mutex's record of one wait in progress and its per-thread record of
// held locks; both are defined by the mutex code.
struct SynchWaitParams;
struct SynchLocksHeld;

namespace base_internal {

struct ThreadIdentity;

// The part of a thread's identity that the mutex and condition-variable
// waiter queues link together, so that blocking never allocates. It sits at
// the start of a ThreadIdentity whose address is a multiple of kAlignment:
// the low kLowZeroBits bits of its address are always zero, and the lock
// words keep their flag bits there.
struct PerThreadSynch {
  static constexpr int kLowZeroBits = 8;
  static constexpr int kAlignment = 1 << kLowZeroBits;

  // Values of queue_state.
  enum State : int {
    kStateAvailable = 0,  // not queued; the thread may run
    kStateQueued = 1,     // on a waiter queue
  };

  // Successor in a (circular) waiter queue. Atomic because a waiter whose
  // wait timed out polls it, without the queue lock, until the releasing
  // thread that dequeued it has cleared it.
  std::atomic<PerThreadSynch*> next;
  // A later waiter of a run of equivalent waiters, or null.
  PerThreadSynch* skip;
  // This waiter may be skipped over together with its predecessor.
  bool skip_allowed;
  // Chosen to be woken by the release in progress.
  bool woken;
  // The wait in progress is for a condition; not counted as contention.
  bool is_cond_wait;
  // (Queue head only.) A releasing thread may be scanning the queue
  // without holding the queue's spin bit.
  bool maybe_unlocking;
  // Set while the mutex is used from a fatal signal handler: disables the
  // queue-consistency checks.
  bool suppress_fatal_errors;
  // The thread's scheduling priority, refreshed at most once a second.
  int sched_priority;
  // kStateAvailable or kStateQueued.
  std::atomic<int> queue_state;
  // The wait in progress; null when not waiting.
  SynchWaitParams* waitp;
  // (Queue head only.) Readers folded into the queue for the reader-count
  // field of the mutex word.
  intptr_t reader_count;
  // CycleClock time of the next priority refresh.
  int64_t next_priority_check;
  // Locks held, for deadlock detection; arena memory, freed at thread exit.
  SynchLocksHeld* held_locks;

  // The identity this record begins.
  ThreadIdentity* thread_identity() {
    return reinterpret_cast<ThreadIdentity*>(this);
  }
};

// One thread's record: its waiter node, then its per-thread semaphore.
struct ThreadIdentity {
  // Must stay the first member: the waiter queues convert between the two
  // pointers.
  PerThreadSynch per_thread_synch;

  // Storage of the per-thread semaphore's waiter, constructed in place by
  // the semaphore's initialisation hook. Large enough for any of the
  // library's waiters.
  struct WaiterState {
    alignas(void*) char data[128];
  } waiter_state;

  // Incremented while the thread blocks on its semaphore, if set.
  std::atomic<int>* blocked_counter;
  // Ticks seen (the semaphore's external ticker); relaxed.
  std::atomic<int> tick_count;
  // tick_count when the current wait began; 0 when not waiting.
  std::atomic<int> wait_start_tick;
  // The thread has waited long enough to count as idle.
  std::atomic<bool> idle;

  // Link in the free list of recycled identities.
  ThreadIdentity* free_next;
};

static_assert(offsetof(ThreadIdentity, per_thread_synch) == 0,
              "the waiter node begins the identity");

// Called with a thread's identity when the thread exits.
using ThreadIdentityReclaimerFunction = void (*)(void*);

// Binds `identity` to the calling thread. The reclaimer of the first call in
// the process is the one that runs at every thread's exit; later ones are
// not used. Signals are blocked meanwhile, so a signal handler never sees a
// half-made binding.
void SetCurrentThreadIdentity(ThreadIdentity* identity,
                              ThreadIdentityReclaimerFunction reclaimer);

// Does nothing: the binding ends with the thread, when the reclaimer runs.
void ClearCurrentThreadIdentity();

// The calling thread's identity, or null if it has none. Safe in signal
// handlers.
ThreadIdentity* CurrentThreadIdentityIfPresent();

// Test support: when set, `hook` runs in the thread creating the process's
// identity key, after it is made and before it is published, so that a
// test can hold the thread there while another forks. Null (the default)
// turns it off; it runs at most once per process (and child).
void SetIdentityKeyHookForTesting(void (*hook)());

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_THREAD_IDENTITY_H_
