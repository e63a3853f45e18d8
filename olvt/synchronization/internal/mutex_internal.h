// The mutex's internals shared with the code built on its queue (condition
// variables, tests): the lock-mode tables, the record of one wait, the
// condition-variable word, the waiter links, the back-off, the debug-event
// records and the weak yield hook.
//
//   SynchWaitParams waitp(kExclusiveMode, nullptr, KernelTimeout::Never(),
//                         nullptr, self, nullptr);
//   c = MutexDelay(c, kDelayGentle);           // between retries
//   PostSynchEvent(&mu, kSynchEventUnlock);    // with kMuDebug set

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_MUTEX_INTERNAL_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_MUTEX_INTERNAL_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/mutex.h"

// Called by the back-off between spinning and sleeping; sched_yield() by
// default. Weak, so an application may define its own.
extern "C" OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalMutexYield)();

namespace olvt {
OLVT_NAMESPACE_BEGIN

// One lock mode, as the masks and increments the lock paths apply to the
// word. kExclusiveMode and kSharedMode are the only instances.
struct MuHowS {
  intptr_t fast_must_be_zero;        // forbid the first fast attempt
  intptr_t fast_set_bits;            // ORed into the word on acquisition
  intptr_t fast_add_value;           // added after the OR
  intptr_t slow_must_be_zero;        // forbid acquisition in the slow loop
  intptr_t reader_inc_must_be_zero;  // forbid a reader joining past waiters
};

using MuHow = const MuHowS*;
extern const MuHow kSharedMode;
extern const MuHow kExclusiveMode;

// Flags of the slow paths.
enum : int {
  kLockHasBlocked = 0x01,  // already blocked once in this acquisition
  kLockIsCond = 0x02,      // waits for a Condition or a condition variable
  kLockIsTransfer = 0x04,  // moved from a condition variable by another
};

// One wait in progress; it lives on the waiting thread's stack.
struct SynchWaitParams {
  SynchWaitParams(MuHow how_arg, const Condition* cond_arg,
                  synchronization_internal::KernelTimeout deadline_arg,
                  Mutex* cv_mutex_arg,
                  base_internal::PerThreadSynch* thread_arg,
                  std::atomic<intptr_t>* cv_word_arg);

  const MuHowS* how;
  const Condition* cond;  // null: none; cleared by a timed-out wait
  synchronization_internal::KernelTimeout deadline;
  Mutex* cv_mutex;  // the mutex to reacquire after a condition-variable wait
  base_internal::PerThreadSynch* thread;
  // The condition variable to queue on, until queued there.
  std::atomic<intptr_t>* cv_word;
  int64_t contention_start;  // CycleClock time when contention began
  bool report_contention;    // a release has accounted this wait
};

// The terminator of wake lists; distinct from null, which `next` holds for
// a waiter outside every queue.
inline base_internal::PerThreadSynch* const kPerThreadSynchNull =
    reinterpret_cast<base_internal::PerThreadSynch*>(1);

namespace synchronization_internal {

// Ends a condition-variable wait once its thread is off every queue: clears
// the thread's wait record, which must still be set (fatal "not waiting when
// should be" otherwise).
void FinishCondVarWait(SynchWaitParams& waitp);

// The bits of a condition variable's word: the spin bit that guards its
// waiter list and the debug bit; the bits above hold the newest waiter,
// whose successor is the oldest.
inline constexpr intptr_t kCvQueueSpin = 0x0001;
inline constexpr intptr_t kCvDebug = 0x0002;
inline constexpr intptr_t kCvPtrMask = ~static_cast<intptr_t>(3);

// The waiter at the address part of a mutex word, or null.
inline base_internal::PerThreadSynch* GetPerThreadSynch(intptr_t v) {
  return reinterpret_cast<base_internal::PerThreadSynch*>(v & kMuPtrMask);
}

// The calling thread's waiter node, creating its identity if needed.
inline base_internal::PerThreadSynch* CurrentPerThreadSynch() {
  return &GetOrCreateCurrentThreadIdentity()->per_thread_synch;
}

// `next` is only read and written under the queue's spin bit (or by the
// thread that owns the waiter while it is outside every queue), except for
// the poll of a timed-out waiter, which pairs an acquire load with the
// release stores of null by whoever takes the waiter off a queue.
inline base_internal::PerThreadSynch* Next(
    const base_internal::PerThreadSynch* s) {
  return s->next.load(std::memory_order_relaxed);
}
inline void SetNext(base_internal::PerThreadSynch* s,
                    base_internal::PerThreadSynch* n) {
  s->next.store(n, std::memory_order_relaxed);
}
inline void ReleaseNextNull(base_internal::PerThreadSynch* s) {
  s->next.store(nullptr, std::memory_order_release);
}

// Takes a condition variable's word: once its spin bit is clear, replaces
// the word v by (v & keep) | set in one compare-and-swap (acquire), backing
// off between attempts, and returns v. (set = kCvQueueSpin takes the spin
// bit; keep = kCvDebug, set = 0 takes the whole waiter list.) With
// `give_up_when_zero`, returns 0 without taking anything as soon as the word
// reads 0: no waiters and no debug record, so nothing to do.
intptr_t TakeCondVarWord(std::atomic<intptr_t>* cv_word, intptr_t keep,
                         intptr_t set, bool give_up_when_zero);

// Back-off modes of MutexDelay: the lock side is gentle, releases are
// aggressive.
enum : int {
  kDelayAggressive = 0,
  kDelayGentle = 1,
};

// One step of back-off for a retry loop: returns the next value of `c`,
// starting from 0. Spins (returns at once) while c is below the mode's
// limit, yields once at the limit, then sleeps and starts over.
int32_t MutexDelay(int32_t c, int mode);

// The process-wide settings of the back-off and the lock spinning, as the
// first use computed them (for tests).
struct MutexSettings {
  int spins[2];            // indexed by kDelayAggressive, kDelayGentle
  int64_t sleep_nanos;     // the sleep of MutexDelay
  int lock_spin_attempts;  // 0 until the first slow lock
};
MutexSettings GetMutexSettingsForTest();

// Test support: when set, `hook` runs in every thread that computes the
// back-off settings, before it publishes them, so that a test can hold a
// thread there while another forks. Null (the default) turns it off; it is
// not on the path once the settings are known.
void SetMutexSettingsHookForTesting(void (*hook)());

// Debug events, indexed into the event table.
enum SynchEvent : int {
  kSynchEventTryLockSuccess,
  kSynchEventTryLockFailed,
  kSynchEventReaderTryLockSuccess,
  kSynchEventReaderTryLockFailed,
  kSynchEventLock,
  kSynchEventLockReturning,
  kSynchEventReaderLock,
  kSynchEventReaderLockReturning,
  kSynchEventUnlock,
  kSynchEventReaderUnlock,
  kSynchEventWait,
  kSynchEventWaitUnblocked,
  kSynchEventSignal,
  kSynchEventSignalAll,
};

// The debug record of one mutex or condition variable.
struct SynchDebugRecord;

// What EnsureDebugRecord also changes in the record, under the table lock,
// so that no thread reads a half-made change.
struct SynchDebugUpdate {
  bool set_log = false;
  void (*invariant)(void*) = nullptr;  // set with its argument if not null
  void* invariant_arg = nullptr;
};

// Sets `bits` in *word (waiting while `spin_bit` is set) and returns its
// record, with one reference for the caller, made if needed with `name`.
SynchDebugRecord* EnsureDebugRecord(std::atomic<intptr_t>* word,
                                    const char* name, intptr_t bits,
                                    intptr_t spin_bit,
                                    const SynchDebugUpdate& update);
// Drops one reference (null is ignored).
void DropDebugRecord(SynchDebugRecord* e);
// The record's name, fixed when it was made.
const char* DebugRecordName(const SynchDebugRecord* e);

// Writes the event's line (unless the record exists without logging) and,
// after lock-holding events, runs the invariant.
void PostSynchEvent(const void* object, int event);

// The condition-variable tracer hook (see RegisterCondVarTracer).
void CallCondVarTracer(const char* msg, const void* cv);

// The number of debug records made since the last purge (for tests).
size_t DebugRecordCountForTest();

}  // namespace synchronization_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_MUTEX_INTERNAL_H_
