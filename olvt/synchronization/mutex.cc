// olvt::Mutex below its inline fast paths: the waiter queue with its skip
// chains and priority insertion, blocking and self-removal, the back-off,
// the debug events, the release that chooses whom to wake, and the slow
// acquisition paths with conditions, deadlines and the transfer of
// condition-variable waiters.

#include "olvt/synchronization/mutex.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/atomic_hook.h"
#include "olvt/base/internal/cycleclock.h"
#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/synchronization/internal/address_mask.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

extern "C" OLVT_ATTRIBUTE_WEAK OLVT_ATTRIBUTE_NOINLINE void
OLVT_INTERNAL_C_SYMBOL(OlvtInternalMutexYield)() {
  sched_yield();
}

namespace olvt {
OLVT_NAMESPACE_BEGIN

using base_internal::CycleClock;
using base_internal::PerThreadSynch;
using base_internal::SpinLock;
using base_internal::SpinLockHolder;
using base_internal::ThreadIdentity;
using synchronization_internal::CurrentPerThreadSynch;
using synchronization_internal::GetPerThreadSynch;
using synchronization_internal::kCvDebug;
using synchronization_internal::kCvPtrMask;
using synchronization_internal::kCvQueueSpin;
using synchronization_internal::kDelayAggressive;
using synchronization_internal::kDelayGentle;
using synchronization_internal::KernelTimeout;
using synchronization_internal::kMuDebug;
using synchronization_internal::kMuDesignated;
using synchronization_internal::kMuFlagMask;
using synchronization_internal::kMuOneReader;
using synchronization_internal::kMuPtrMask;
using synchronization_internal::kMuQueueSpin;
using synchronization_internal::kMuReader;
using synchronization_internal::kMuWait;
using synchronization_internal::kMuWriter;
using synchronization_internal::kMuWrWait;
using synchronization_internal::MutexDelay;
using synchronization_internal::Next;
using synchronization_internal::PerThreadSem;
using synchronization_internal::PostSynchEvent;
using synchronization_internal::ReleaseNextNull;
using synchronization_internal::SetNext;
using synchronization_internal::TakeCondVarWord;

namespace {

static_assert(PerThreadSynch::kAlignment > kMuFlagMask,
              "waiter addresses must leave the flag byte free");
static_assert(kMuReader << 3 == kMuWriter && kMuWait << 3 == kMuWrWait,
              "the corruption check relies on these bit positions");

// Contention hooks (first registration wins).
OLVT_CONST_INIT base_internal::AtomicHook<void (*)(int64_t)> mutex_profiler;
OLVT_CONST_INIT
base_internal::AtomicHook<void (*)(const char*, const void*, int64_t)>
    mutex_tracer;

// Attempts of the spinning stage of lock(): 0 until the first slow lock of
// the process sets it once, to kLockSpinAttempts on several CPUs and to -1
// (one attempt) on one. Relaxed: every value it ever holds is valid.
constexpr int kLockSpinAttempts = 1500;
std::atomic<int> spin_attempts{0};

// On several CPUs: spin rounds of the aggressive and gentle modes, and the
// sleep between rounds. On one CPU the sleep is a few yields' worth,
// bounded below and above.
constexpr int kAggressiveSpins = 5000;
constexpr int kGentleSpins = 250;
constexpr int64_t kMinSleepNanos = 10 * 1000;
constexpr int64_t kMaxSleepNanos = 1000 * 1000;
constexpr int64_t kYieldsPerSleep = 5;

// The back-off settings packed in one word, so that a thread reads all of them
// or none: the aggressive spin rounds in bits 0-15, the gentle ones in bits
// 16-31 and the sleep in nanoseconds in bits 32-63; 0 until the first
// MutexDelay publishes them (the sleep is never 0). They are facts about
// the machine, so they need no guard: threads that race to compute them
// publish by compare-and-swap from 0 and the first to publish wins, so
// every caller sees one set (on one CPU racers may measure different
// sleeps; the first is kept). A one-time word here would leave a child
// forked while another thread held it waiting on it for ever, at its first
// contended lock. The computation takes no lock and does not allocate.
constexpr int kSpinBits = 16;
constexpr uint64_t kSpinMask = (uint64_t{1} << kSpinBits) - 1;
constexpr int kSleepShift = 2 * kSpinBits;
static_assert(kAggressiveSpins <= kSpinMask && kGentleSpins <= kSpinMask,
              "the spin rounds must fit their fields");
static_assert(kMaxSleepNanos < (int64_t{1} << (64 - kSleepShift)),
              "the sleep must fit its field");
std::atomic<uint64_t> mutex_settings{0};

std::atomic<void (*)()> settings_hook{nullptr};

OLVT_ATTRIBUTE_NOINLINE uint64_t ComputeMutexSettings() {
  uint64_t aggressive_spins = 0;
  uint64_t gentle_spins = 0;
  int64_t sleep_nanos = kMinSleepNanos;
  if (base_internal::NumCPUs() > 1) {
    aggressive_spins = kAggressiveSpins;
    gentle_spins = kGentleSpins;
  } else {
    const Time before = Now();
    OLVT_INTERNAL_C_SYMBOL(OlvtInternalMutexYield)();
    const int64_t yield_nanos = ToInt64Nanoseconds(Now() - before);
    sleep_nanos = std::clamp(kYieldsPerSleep * yield_nanos, kMinSleepNanos,
                             kMaxSleepNanos);
  }
  const uint64_t fresh = aggressive_spins | (gentle_spins << kSpinBits) |
                         (static_cast<uint64_t>(sleep_nanos) << kSleepShift);
  base_internal::RunTestHook(settings_hook);
  uint64_t expected = 0;
  return mutex_settings.compare_exchange_strong(expected, fresh,
                                                std::memory_order_relaxed)
             ? fresh
             : expected;
}

uint64_t GetMutexSettings() {
  const uint64_t word = mutex_settings.load(std::memory_order_relaxed);
  return OLVT_PREDICT_TRUE(word != 0) ? word : ComputeMutexSettings();
}

// The fields of a settings word; mode is kDelayAggressive or kDelayGentle.
int SpinRounds(uint64_t settings, int mode) {
  return static_cast<int>((settings >> (mode * kSpinBits)) & kSpinMask);
}
int64_t SleepNanos(uint64_t settings) {
  return static_cast<int64_t>(settings >> kSleepShift);
}

// v with kMuDesignated cleared when the caller has already blocked (it was
// woken as the designated waker, and its attempt ends that role).
intptr_t ClearDesignatedIfBlocked(intptr_t v, int flags) {
  return (flags & kLockHasBlocked) != 0 ? v & ~kMuDesignated : v;
}

// A thread that has already blocked may join readers past a waiting
// writer; others may not.
intptr_t IgnoreWaitingWritersMask(int flags) {
  return (flags & kLockHasBlocked) != 0 ? ~kMuWrWait
                                        : ~static_cast<intptr_t>(0);
}

bool ExactlyOneReader(intptr_t v) { return (v & kMuPtrMask) == kMuOneReader; }

bool EvalCondition(const Condition* cond) {
  return cond == nullptr || cond->Eval();
}

// The calling thread's own condition, evaluated just after it took mu in
// mode how. A condition that throws would leave the lock held by a call
// that failed: release it before the exception reaches the caller. A catch
// block rather than the scope guard: inlined at two evaluations in one
// function, the guard's state goes to the frame before every evaluation,
// where the catch keeps it in registers (g++ -O2, callgrind, an uncontended
// LockWhen with a true condition: 56.1 Ir with the catch, 59.1 with the
// guard); and a release that throws too (the mutex's invariant) passes its
// exception on, where from the guard's destructor it would end the process.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline bool EvalOwnCondition(
    Mutex* mu, MuHow how, const Condition* cond) {
  if (cond == nullptr) return true;
  try {
    return cond->Eval();
  } catch (...) {
    if (how == kExclusiveMode) {
      mu->unlock();
    } else {
      mu->unlock_shared();
    }
    throw;
  }
}

// Waiters that a scan may treat alike: same mode, same priority, and
// certainly the same condition.
bool MuEquivalentWaiter(const PerThreadSynch* x, const PerThreadSynch* y) {
  return x->waitp->how == y->waitp->how &&
         x->sched_priority == y->sched_priority &&
         Condition::GuaranteedEqual(x->waitp->cond, y->waitp->cond);
}

// The last waiter of x's run of equivalent waiters, shortening the skip
// chain on the way (each visited link then jumps two).
PerThreadSynch* Skip(PerThreadSynch* x) {
  PerThreadSynch* x0 = nullptr;
  PerThreadSynch* x1 = x;
  PerThreadSynch* x2 = x->skip;
  if (x2 != nullptr) {
    while ((x0 = x1, x1 = x2, x2 = x2->skip) != nullptr) {
      x0->skip = x2;
    }
    x->skip = x1;
  }
  return x1;
}

// Keeps ancestor's skip valid when `removed`, its successor, leaves.
void FixSkip(PerThreadSynch* ancestor, PerThreadSynch* removed) {
  if (ancestor->skip != removed) return;
  if (removed->skip != nullptr) {
    ancestor->skip = removed->skip;
  } else if (Next(ancestor) != removed) {
    ancestor->skip = Next(ancestor);
  } else {
    ancestor->skip = nullptr;
  }
}

// Removes pw's successor from the queue whose last waiter is h; returns
// the new last waiter (null when the queue empties).
PerThreadSynch* Dequeue(PerThreadSynch* h, PerThreadSynch* pw) {
  PerThreadSynch* w = Next(pw);
  SetNext(pw, Next(w));
  if (h == w) return pw == w ? nullptr : pw;
  PerThreadSynch* n = Next(pw);
  if (pw != h && MuEquivalentWaiter(pw, n)) {
    pw->skip = n->skip != nullptr ? n->skip : n;
  }
  return h;
}

// Moves the waiters marked woken from pw's successor onwards to the wake
// list, stopping after the first writer; returns the new last waiter. The
// wake list holds the threads a release wakes, in order: it starts at
// *wake_list (kPerThreadSynchNull while empty), ends at *wake_tail (null
// while empty), and its last `next` is kPerThreadSynchNull.
PerThreadSynch* DequeueAllWakeable(PerThreadSynch* h, PerThreadSynch* pw,
                                   PerThreadSynch** wake_list,
                                   PerThreadSynch** wake_tail) {
  PerThreadSynch* orig_h = h;
  PerThreadSynch* w = Next(pw);
  bool skipped = false;
  do {
    if (w->woken) {
      OLVT_RAW_CHECK(pw->skip == nullptr, "bad skip in DequeueAllWakeable");
      h = Dequeue(h, pw);
      SetNext(w, kPerThreadSynchNull);
      if (*wake_tail == nullptr) {
        *wake_list = w;
      } else {
        SetNext(*wake_tail, w);
      }
      *wake_tail = w;
      if (w->waitp->how == kExclusiveMode) break;
    } else {
      pw = Skip(w);
      skipped = true;
    }
    w = Next(pw);
  } while (orig_h == h && (pw != h || !skipped));
  return h;
}

// Queues the waiter on the condition variable of waitp->cv_word, clearing
// it in waitp.
void CondVarEnqueue(SynchWaitParams* waitp) {
  std::atomic<intptr_t>* cv_word = waitp->cv_word;
  waitp->cv_word = nullptr;
  const intptr_t v = TakeCondVarWord(cv_word, ~intptr_t{0}, kCvQueueSpin,
                                     /*give_up_when_zero=*/false);
  PerThreadSynch* s = waitp->thread;
  OLVT_RAW_CHECK(waitp->thread->waitp == nullptr, "waiting when shouldn't be");
  s->waitp = waitp;
  PerThreadSynch* t = reinterpret_cast<PerThreadSynch*>(v & kCvPtrMask);
  if (t == nullptr) {
    SetNext(s, s);
  } else {
    SetNext(s, Next(t));
    SetNext(t, s);
  }
  s->queue_state.store(PerThreadSynch::kStateQueued, std::memory_order_relaxed);
  cv_word->store((v & kCvDebug) | reinterpret_cast<intptr_t>(s),
                 std::memory_order_release);
}

// Refreshes s's scheduling priority if the last reading is a second old.
void RefreshPriority(PerThreadSynch* s) {
  const int64_t now = CycleClock::Now();
  if (s->next_priority_check >= now) return;
  int policy;
  struct sched_param param;
  const int err = pthread_getschedparam(pthread_self(), &policy, &param);
  if (err != 0) {
    OLVT_RAW_LOG(ERROR, "pthread_getschedparam failed: %d", err);
    return;
  }
  s->sched_priority = param.sched_priority;
  s->next_priority_check = now + static_cast<int64_t>(CycleClock::Frequency());
}

// Adds waitp's thread to the queue whose last waiter is h (null: empty),
// with `word_value` the word's value (its high bits carry the reader count
// when the queue is empty). Returns the new last waiter; a
// condition-variable wait goes to that condition variable instead and h is
// returned unchanged.
PerThreadSynch* Enqueue(PerThreadSynch* h, SynchWaitParams* waitp,
                        intptr_t word_value, int flags) {
  if (waitp->cv_word != nullptr) {
    CondVarEnqueue(waitp);
    return h;
  }
  PerThreadSynch* s = waitp->thread;
  OLVT_RAW_CHECK(
      s->waitp == nullptr || s->waitp == waitp || s->suppress_fatal_errors,
      "detected illegal recursion into Mutex code");
  s->waitp = waitp;
  s->skip = nullptr;
  s->skip_allowed = true;
  s->woken = false;
  s->is_cond_wait = (flags & kLockIsCond) != 0;
  if ((flags & kLockIsTransfer) == 0) RefreshPriority(s);
  const bool unconditioned_writer =
      waitp->how == kExclusiveMode && waitp->cond == nullptr;
  if (h == nullptr) {
    SetNext(s, s);
    s->reader_count = word_value;
    s->maybe_unlocking = false;
    h = s;
  } else {
    PerThreadSynch* enqueue_after = nullptr;
    if (s->sched_priority > h->sched_priority) {
      if (!h->maybe_unlocking) {
        // Before the first waiter of lower priority; the walk ends at h at
        // the latest, whose priority is lower.
        PerThreadSynch* advance_to = h;
        do {
          enqueue_after = advance_to;
          advance_to = Skip(Next(enqueue_after));
        } while (s->sched_priority <= advance_to->sched_priority);
      } else if (unconditioned_writer) {
        enqueue_after = h;  // at the front
      }
    }
    if (enqueue_after != nullptr) {
      SetNext(s, Next(enqueue_after));
      SetNext(enqueue_after, s);
      OLVT_RAW_CHECK(enqueue_after->skip == nullptr ||
                         MuEquivalentWaiter(enqueue_after, s),
                     "Mutex Enqueue failure");
      if (enqueue_after != h && enqueue_after->skip_allowed &&
          MuEquivalentWaiter(enqueue_after, s)) {
        enqueue_after->skip = s;
      }
      if (MuEquivalentWaiter(s, Next(s))) s->skip = Next(s);
    } else if ((flags & kLockHasBlocked) != 0 &&
               s->sched_priority >= Next(h)->sched_priority &&
               (!h->maybe_unlocking || unconditioned_writer)) {
      // A woken thread that lost the race goes back to the front.
      SetNext(s, Next(h));
      SetNext(h, s);
      if (MuEquivalentWaiter(s, Next(s))) s->skip = Next(s);
    } else {
      SetNext(s, Next(h));
      SetNext(h, s);
      s->reader_count = h->reader_count;
      s->maybe_unlocking = h->maybe_unlocking;
      if (h->skip_allowed && MuEquivalentWaiter(h, s)) h->skip = s;
      h = s;
    }
  }
  s->queue_state.store(PerThreadSynch::kStateQueued, std::memory_order_relaxed);
  return h;
}

// A fatal report of a corrupt word; sound words cost one test.
void CheckForMutexCorruption(intptr_t v, const char* label) {
  const uintptr_t w = static_cast<uintptr_t>(v ^ kMuWait);
  if (OLVT_PREDICT_TRUE((w & (w << 3) &
                         static_cast<uintptr_t>(kMuWriter | kMuWrWait)) == 0)) {
    return;
  }
  if ((v & (kMuWriter | kMuReader)) == (kMuWriter | kMuReader)) {
    OLVT_RAW_LOG(FATAL,
                 "Check (v & (kMuWriter | kMuReader)) != (kMuWriter | "
                 "kMuReader) failed: %s: Mutex corrupt: both reader and "
                 "writer lock held: %p",
                 label, reinterpret_cast<void*>(v));
  }
  OLVT_RAW_LOG(FATAL,
               "Check (v & (kMuWait | kMuWrWait)) != kMuWrWait failed: %s: "
               "Mutex corrupt: waiting writer with no waiters: %p",
               label, reinterpret_cast<void*>(v));
}

// ----------------------------------------------------------------------
// Debug events.

// Flags of an event.
enum : int {
  kEventShared = 0x01,    // a reader's event
  kEventLockHeld = 0x02,  // the lock is held after it: the invariant runs
  kEventTryLock = 0x04,
  kEventUnlock = 0x08,
};

struct EventProperties {
  int flags;
  const char* msg;
};

// Indexed by synchronization_internal::SynchEvent.
constexpr EventProperties kEventProperties[] = {
    {kEventLockHeld | kEventTryLock, "TryLock succeeded "},
    {0, "TryLock failed "},
    {kEventShared | kEventLockHeld | kEventTryLock, "ReaderTryLock succeeded "},
    {0, "ReaderTryLock failed "},
    {0, "Lock blocking "},
    {kEventLockHeld, "Lock returning "},
    {0, "ReaderLock blocking "},
    {kEventShared | kEventLockHeld, "ReaderLock returning "},
    {kEventLockHeld | kEventUnlock, "Unlock "},
    {kEventShared | kEventLockHeld | kEventUnlock, "ReaderUnlock "},
    {0, "Wait on "},
    {0, "Wait unblocked "},
    {0, "Signal on "},
    {0, "SignalAll on "},
};
static_assert(sizeof(kEventProperties) / sizeof(kEventProperties[0]) ==
                  synchronization_internal::kSynchEventSignalAll + 1,
              "one entry per event");

// Buckets of the record table: a prime, so that addresses spread.
constexpr size_t kDebugBuckets = 1031;
// Record creations between purges: a guard against code that enables
// debugging on short-lived objects in production.
constexpr size_t kMaxDebugRecords = 100 << 10;
// Return addresses and text room of an event's stack.
constexpr int kEventStackDepth = 40;
constexpr size_t kEventStackText = 960;

OLVT_CONST_INIT SpinLock debug_table_lock(base_internal::kSchedKernelOnly);
synchronization_internal::SynchDebugRecord* debug_table[kDebugBuckets];
size_t debug_record_count = 0;
std::atomic<bool> invariant_debugging{false};

}  // namespace

namespace synchronization_internal {

struct SynchDebugRecord {
  int refs;  // one for the table, one for each holder
  SynchDebugRecord* next;
  uintptr_t masked_address;
  void (*invariant)(void*);
  void* invariant_arg;
  bool log;
  char name[1];  // NUL-terminated, allocated to fit
};

namespace {

size_t BucketOf(const void* object) {
  return reinterpret_cast<uintptr_t>(object) % kDebugBuckets;
}

// Sets `bits` in *word once `spin_bit` is clear; false if they were all set
// already.
bool SetDebugBits(std::atomic<intptr_t>* word, intptr_t bits,
                  intptr_t spin_bit) {
  for (;;) {
    intptr_t v = word->load(std::memory_order_relaxed);
    if ((v & bits) == bits) return false;
    if ((v & spin_bit) != 0) continue;
    if (word->compare_exchange_weak(v, v | bits, std::memory_order_release,
                                    std::memory_order_relaxed)) {
      return true;
    }
  }
}

// Drops one reference with the table lock held; true if that was the last.
bool UnrefLocked(SynchDebugRecord* e) { return --e->refs == 0; }

// A copy of the fields that EnsureDebugRecord may change, taken under the
// table lock.
struct DebugSnapshot {
  bool log = false;
  void (*invariant)(void*) = nullptr;
  void* invariant_arg = nullptr;
};

SynchDebugRecord* FindDebugRecord(const void* object, DebugSnapshot* snap) {
  SpinLockHolder holder(&debug_table_lock);
  const uintptr_t masked = MaskAddress(object);
  SynchDebugRecord* e = debug_table[BucketOf(object)];
  while (e != nullptr && e->masked_address != masked) e = e->next;
  if (e != nullptr) {
    ++e->refs;
    snap->log = e->log;
    snap->invariant = e->invariant;
    snap->invariant_arg = e->invariant_arg;
  }
  return e;
}

}  // namespace

SynchDebugRecord* EnsureDebugRecord(std::atomic<intptr_t>* word,
                                    const char* name, intptr_t bits,
                                    intptr_t spin_bit,
                                    const SynchDebugUpdate& update) {
  const size_t bucket = BucketOf(word);
  SpinLockHolder holder(&debug_table_lock);
  if (++debug_record_count > kMaxDebugRecords) {
    debug_record_count = 0;
    OLVT_RAW_LOG(ERROR,
                 "Accumulated %zu Mutex debug objects. If you see this in "
                 "production, it may mean that the production code "
                 "accidentally calls "
                 "Mutex/CondVar::EnableDebugLog/EnableInvariantDebugging.",
                 kMaxDebugRecords);
    for (SynchDebugRecord*& head : debug_table) {
      for (SynchDebugRecord* e = head; e != nullptr;) {
        SynchDebugRecord* next = e->next;
        if (UnrefLocked(e)) base_internal::LowLevelAlloc::Free(e);
        e = next;
      }
      head = nullptr;
    }
  }
  SynchDebugRecord* e = nullptr;
  if (!SetDebugBits(word, bits, spin_bit)) {
    const uintptr_t masked = MaskAddress(word);
    for (e = debug_table[bucket]; e != nullptr && e->masked_address != masked;
         e = e->next) {
    }
  }
  if (e == nullptr) {
    if (name == nullptr) name = "";
    const size_t len = strlen(name);
    e = static_cast<SynchDebugRecord*>(
        base_internal::LowLevelAlloc::Alloc(sizeof(*e) + len));
    e->refs = 2;
    e->masked_address = MaskAddress(word);
    e->invariant = nullptr;
    e->invariant_arg = nullptr;
    e->log = false;
    memcpy(e->name, name, len + 1);
    e->next = debug_table[bucket];
    debug_table[bucket] = e;
  } else {
    ++e->refs;
  }
  // Changed here, under the table lock, so that an event posted meanwhile
  // sees either the old pair or the new one, never a mixture.
  if (update.set_log) e->log = true;
  if (update.invariant != nullptr) {
    e->invariant = update.invariant;
    e->invariant_arg = update.invariant_arg;
  }
  return e;
}

void DropDebugRecord(SynchDebugRecord* e) {
  if (e == nullptr) return;
  bool last;
  {
    SpinLockHolder holder(&debug_table_lock);
    last = UnrefLocked(e);
  }
  if (last) base_internal::LowLevelAlloc::Free(e);
}

const char* DebugRecordName(const SynchDebugRecord* e) {
  return e == nullptr ? "" : e->name;
}

void PostSynchEvent(const void* object, int event) {
  DebugSnapshot snap;
  SynchDebugRecord* e = FindDebugRecord(object, &snap);
  if (e == nullptr || snap.log) {
    void* pcs[kEventStackDepth];
    const int n = GetStackTrace(pcs, kEventStackDepth, 1);
    char text[kEventStackText] = " @";
    size_t used = 2;
    for (int i = 0; i < n; ++i) {
      char piece[32];
      const int len = snprintf(piece, sizeof(piece), " %p", pcs[i]);
      if (len < 0 || static_cast<size_t>(len) >= sizeof(piece) ||
          used + static_cast<size_t>(len) >= sizeof(text)) {
        break;
      }
      memcpy(text + used, piece, static_cast<size_t>(len) + 1);
      used += static_cast<size_t>(len);
    }
    OLVT_RAW_LOG(INFO, "%s%p %s %s", kEventProperties[event].msg, object,
                 DebugRecordName(e), text);
  }
  if (e != nullptr && (kEventProperties[event].flags & kEventLockHeld) != 0 &&
      snap.invariant != nullptr) {
    (*snap.invariant)(snap.invariant_arg);
  }
  DropDebugRecord(e);
}

size_t DebugRecordCountForTest() {
  SpinLockHolder holder(&debug_table_lock);
  return debug_record_count;
}

int32_t MutexDelay(int32_t c, int mode) {
  const uint64_t settings = GetMutexSettings();
  const int32_t limit = SpinRounds(settings, mode);
  if (c < limit) return c + 1;
  if (c == limit) {
    OLVT_INTERNAL_C_SYMBOL(OlvtInternalMutexYield)();
    return c + 1;
  }
  SleepFor(Nanoseconds(SleepNanos(settings)));
  return 0;
}

void SetMutexSettingsHookForTesting(void (*hook)()) {
  settings_hook.store(hook, std::memory_order_release);
}

MutexSettings GetMutexSettingsForTest() {
  const uint64_t word = GetMutexSettings();
  MutexSettings settings;
  settings.spins[kDelayAggressive] = SpinRounds(word, kDelayAggressive);
  settings.spins[kDelayGentle] = SpinRounds(word, kDelayGentle);
  settings.sleep_nanos = SleepNanos(word);
  settings.lock_spin_attempts = spin_attempts.load(std::memory_order_relaxed);
  return settings;
}

}  // namespace synchronization_internal

// ----------------------------------------------------------------------
// Lock modes, Condition, hooks.

namespace {
constexpr MuHowS kSharedModeS = {
    kMuWriter | kMuWait | kMuDebug,        // fast_must_be_zero
    kMuReader,                             // fast_set_bits
    kMuOneReader,                          // fast_add_value
    kMuWriter | kMuWait,                   // slow_must_be_zero
    kMuQueueSpin | kMuWriter | kMuWrWait,  // reader_inc_must_be_zero
};
constexpr MuHowS kExclusiveModeS = {
    kMuWriter | kMuReader | kMuDebug,  // fast_must_be_zero
    kMuWriter,                         // fast_set_bits
    0,                                 // fast_add_value
    kMuWriter | kMuReader,             // slow_must_be_zero
    ~static_cast<intptr_t>(0),         // reader_inc_must_be_zero
};
}  // namespace

const MuHow kSharedMode = &kSharedModeS;
const MuHow kExclusiveMode = &kExclusiveModeS;

SynchWaitParams::SynchWaitParams(MuHow how_arg, const Condition* cond_arg,
                                 KernelTimeout deadline_arg,
                                 Mutex* cv_mutex_arg,
                                 PerThreadSynch* thread_arg,
                                 std::atomic<intptr_t>* cv_word_arg)
    : how(how_arg),
      cond(cond_arg),
      deadline(deadline_arg),
      cv_mutex(cv_mutex_arg),
      thread(thread_arg),
      cv_word(cv_word_arg),
      contention_start(CycleClock::Now()),
      report_contention(false) {}

namespace synchronization_internal {

// The check is made here, beside the mutex's other checks of the wait
// record, so that its report names the mutex's source as every other
// broken-queue report does.
void FinishCondVarWait(SynchWaitParams& waitp) {
  OLVT_RAW_CHECK(waitp.thread->waitp != nullptr, "not waiting when should be");
  waitp.thread->waitp = nullptr;
}

}  // namespace synchronization_internal

void RegisterMutexProfiler(void (*fn)(int64_t wait_cycles)) {
  mutex_profiler.Store(fn);
}

void RegisterMutexTracer(void (*fn)(const char* msg, const void* obj,
                                    int64_t wait_cycles)) {
  mutex_tracer.Store(fn);
}

void EnableMutexInvariantDebugging(bool enabled) {
  invariant_debugging.store(enabled, std::memory_order_release);
}

void SetMutexDeadlockDetectionMode(OnDeadlockCycle) {}

namespace {
// The callback of Condition(const bool*).
bool Dereference(void* arg) { return *static_cast<const bool*>(arg); }
}  // namespace

const Condition Condition::kTrue;

Condition::Condition(bool (*func)(void*), void* arg)
    : callback_{}, eval_(&CallVoidPtrFunction), arg_(arg) {
  StoreCallback(func);
}

Condition::Condition(const bool* cond)
    : callback_{}, eval_(&CallVoidPtrFunction), arg_(const_cast<bool*>(cond)) {
  StoreCallback(&Dereference);
}

bool Condition::CallVoidPtrFunction(const Condition* c) {
  InternalFunctionType function;
  c->ReadCallback(&function);
  return (*function)(c->arg_);
}

bool Condition::GuaranteedEqual(const Condition* a, const Condition* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->eval_ == b->eval_ && a->arg_ == b->arg_ &&
         memcmp(a->callback_, b->callback_, kCallbackSize) == 0;
}

// ----------------------------------------------------------------------
// The queue's Mutex members: waking, removal, blocking.

void Mutex::IncrementSynchSem(Mutex*, PerThreadSynch* w) {
  PerThreadSem::Post(w->thread_identity());
}

bool Mutex::DecrementSynchSem(Mutex*, PerThreadSynch*, KernelTimeout t) {
  return PerThreadSem::Wait(t);
}

PerThreadSynch* Mutex::Wakeup(PerThreadSynch* w) {
  PerThreadSynch* next = Next(w);
  ReleaseNextNull(w);
  w->queue_state.store(PerThreadSynch::kStateAvailable,
                       std::memory_order_release);
  IncrementSynchSem(this, w);
  return next;
}

void Mutex::TryRemove(PerThreadSynch* s) {
  intptr_t v = word_.load(std::memory_order_relaxed);
  // Only with waiters, a free queue and a free lock; the remover then holds
  // both the queue and the lock.
  if ((v & (kMuWait | kMuQueueSpin | kMuWriter | kMuReader)) != kMuWait ||
      !word_.compare_exchange_strong(v, v | kMuQueueSpin | kMuWriter,
                                     std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
    return;
  }
  PerThreadSynch* h = GetPerThreadSynch(v);
  if (h != nullptr) {
    PerThreadSynch* pw = h;
    PerThreadSynch* w;
    if ((w = Next(pw)) != s) {
      do {
        if (!MuEquivalentWaiter(s, w)) {
          pw = Skip(w);  // no waiter of that run can skip to s
        } else {
          FixSkip(w, s);
          pw = w;
        }
      } while ((w = Next(pw)) != s && pw != h);
    }
    if (w == s) {
      h = Dequeue(h, pw);
      ReleaseNextNull(s);
      s->queue_state.store(PerThreadSynch::kStateAvailable,
                           std::memory_order_release);
    }
  }
  intptr_t nv;
  do {
    v = word_.load(std::memory_order_relaxed);
    nv = v & (kMuDesignated | kMuDebug);
    if (h != nullptr) {
      nv |= kMuWait | reinterpret_cast<intptr_t>(h);
      h->reader_count = 0;
      h->maybe_unlocking = false;
    }
  } while (!word_.compare_exchange_weak(v, nv, std::memory_order_release,
                                        std::memory_order_relaxed));
}

void Mutex::Block(PerThreadSynch* s) {
  while (s->queue_state.load(std::memory_order_acquire) ==
         PerThreadSynch::kStateQueued) {
    if (!DecrementSynchSem(this, s, s->waitp->deadline)) {
      // Timed out: leave the queue, or wait until the releaser that has
      // already taken this waiter off it has finished with it.
      int c = 0;
      TryRemove(s);
      while (s->next.load(std::memory_order_acquire) != nullptr) {
        c = MutexDelay(c, kDelayGentle);
        TryRemove(s);
      }
      // From now on the wait is unconditional and untimed.
      s->waitp->deadline = KernelTimeout::Never();
      s->waitp->cond = nullptr;
    }
  }
  OLVT_RAW_CHECK(s->waitp != nullptr || s->suppress_fatal_errors,
                 "detected illegal recursion in Mutex code");
  s->waitp = nullptr;
}

// ----------------------------------------------------------------------
// Release.

namespace {

// One release in progress, as the passes of UnlockSlow's loop learn it: the
// waiters chosen to wake and how far the queue has been scanned. Each step
// below runs with the queue's spin bit held, `v` being the word as the spin
// bit was taken and `h` its last waiter; a step that ends the release
// stores the word, which frees the spin bit and the lock at once.
struct ReleaseScan {
  ReleaseScan(std::atomic<intptr_t>* word_arg, SynchWaitParams* waitp_arg)
      : word(word_arg), waitp(waitp_arg) {}

  // No waiters: only a wait can bring a release here. Releases the lock and
  // queues the caller, alone, in one step.
  void ReleaseAndQueueAlone();
  // Not the last reader: nobody to wake. Releases this reader's share (and
  // queues the caller, for a wait) unless the lock is held otherwise;
  // returns whether it did.
  bool ReleaseOneOfSeveralReaders(intptr_t v, PerThreadSynch* h);
  // Lets the end of the previous scan be skipped over again.
  void ReopenPreviousScanEnd(PerThreadSynch* h);
  // Chooses whom to wake without evaluating a condition, if that is
  // possible now: an unconditioned writer at the front, or the choice of a
  // scan that nothing new can change. Returns whether w and pw are set.
  bool ChooseWithoutScanning(PerThreadSynch* h);
  // The whole queue was scanned, nobody new arrived and nobody can proceed:
  // releases the lock, waking nobody.
  void ReleaseWakingNobody(intptr_t v, PerThreadSynch* h);
  // Evaluates the conditions of the waiters not yet scanned, with the lock
  // held but the queue free (frees the spin bit first), so that others can
  // queue meanwhile (at the back, or an unconditioned writer at the front).
  void ScanConditions(intptr_t v, PerThreadSynch* h);
  // Takes the chosen waiters off the queue onto the wake list and releases
  // the lock with kMuDesignated set.
  void DequeueAndRelease(intptr_t v, PerThreadSynch* h);

  std::atomic<intptr_t>* const word;
  SynchWaitParams* const waitp;     // the caller's wait to queue, or null
  PerThreadSynch* w = nullptr;      // first waiter chosen to wake
  PerThreadSynch* pw = nullptr;     // its predecessor
  PerThreadSynch* old_h = nullptr;  // last waiter of the previous scan
  PerThreadSynch* wake_list = kPerThreadSynchNull;  // the threads to wake
  PerThreadSynch* wake_tail = nullptr;              // the last of them
  intptr_t wr_wait = 0;  // kMuWrWait when a writer is to be woken or waits
};

void ReleaseScan::ReleaseAndQueueAlone() {
  OLVT_RAW_CHECK(waitp != nullptr, "UnlockSlow is confused");
  bool do_enqueue = true;
  intptr_t v;
  intptr_t nv;
  do {
    v = word->load(std::memory_order_relaxed);
    const intptr_t new_readers = v >= kMuOneReader ? v - kMuOneReader : v;
    PerThreadSynch* new_h = nullptr;
    if (do_enqueue) {
      // A condition-variable wait is queued there once and for all.
      do_enqueue = (waitp->cv_word == nullptr);
      new_h = Enqueue(nullptr, waitp, new_readers, kLockIsCond);
    }
    intptr_t clear = kMuWrWait | kMuWriter;
    if ((v & kMuWriter) == 0 && ExactlyOneReader(v)) {
      clear = kMuWrWait | kMuReader;
    }
    nv = v & kMuFlagMask & ~clear & ~kMuQueueSpin;
    if (new_h != nullptr) {
      nv |= kMuWait | reinterpret_cast<intptr_t>(new_h);
    } else {
      nv |= new_readers & kMuPtrMask;
    }
  } while (!word->compare_exchange_weak(v, nv, std::memory_order_release,
                                        std::memory_order_relaxed));
}

bool ReleaseScan::ReleaseOneOfSeveralReaders(intptr_t v, PerThreadSynch* h) {
  if ((v & kMuReader) == 0 || (h->reader_count & kMuPtrMask) <= kMuOneReader) {
    return false;
  }
  h->reader_count -= kMuOneReader;
  intptr_t nv = v;  // without the spin bit
  if (waitp != nullptr) {
    PerThreadSynch* new_h = Enqueue(h, waitp, v, kLockIsCond);
    OLVT_RAW_CHECK(new_h != nullptr, "waiters disappeared during Enqueue()!");
    nv = (v & kMuFlagMask) | kMuWait | reinterpret_cast<intptr_t>(new_h);
  }
  word->store(nv, std::memory_order_release);
  return true;
}

void ReleaseScan::ReopenPreviousScanEnd(PerThreadSynch* h) {
  OLVT_RAW_CHECK(old_h == nullptr || h->maybe_unlocking,
                 "Mutex queue changed beneath us");
  if (old_h == nullptr || old_h->skip_allowed) return;
  old_h->skip_allowed = true;
  OLVT_RAW_CHECK(old_h->skip == nullptr, "illegal skip from head");
  if (h != old_h && MuEquivalentWaiter(old_h, Next(old_h))) {
    old_h->skip = Next(old_h);
  }
}

bool ReleaseScan::ChooseWithoutScanning(PerThreadSynch* h) {
  PerThreadSynch* front = Next(h);
  if (front->waitp->how == kExclusiveMode && front->waitp->cond == nullptr) {
    // An unconditioned writer at the front: wake it, evaluate nothing.
    pw = h;
    w = front;
    w->woken = true;
    wr_wait = kMuWrWait;
    return true;
  }
  if (w != nullptr && (w->waitp->how == kExclusiveMode || h == old_h)) {
    // The scan has chosen; nothing new could change the choice.
    if (pw == nullptr) pw = h;
    return true;
  }
  return false;
}

void ReleaseScan::ReleaseWakingNobody(intptr_t v, PerThreadSynch* h) {
  intptr_t nv = v & ~(kMuReader | kMuWriter | kMuWrWait);
  h->reader_count = 0;
  h->maybe_unlocking = false;
  if (waitp != nullptr) {
    PerThreadSynch* new_h = Enqueue(h, waitp, v, kLockIsCond);
    nv &= kMuFlagMask;
    if (new_h != nullptr) {
      nv |= kMuWait | reinterpret_cast<intptr_t>(new_h);
    }
  }
  word->store(nv, std::memory_order_release);
}

void ReleaseScan::ScanConditions(intptr_t v, PerThreadSynch* h) {
  PerThreadSynch* w_walk;
  PerThreadSynch* pw_walk;
  if (old_h != nullptr) {
    pw_walk = old_h;
    w_walk = Next(old_h);
  } else {
    pw_walk = nullptr;
    w_walk = Next(h);
  }
  h->skip_allowed = false;
  OLVT_RAW_CHECK(h->skip == nullptr, "illegal skip from head");
  h->maybe_unlocking = true;
  word->store(v, std::memory_order_release);  // frees the spin bit
  old_h = h;
  while (pw_walk != h) {
    w_walk->woken = false;
    if (EvalCondition(w_walk->waitp->cond)) {
      if (w == nullptr) {
        w_walk->woken = true;
        w = w_walk;
        pw = pw_walk;
        if (w_walk->waitp->how == kExclusiveMode) {
          wr_wait = kMuWrWait;
          break;
        }
      } else if (w_walk->waitp->how == kSharedMode) {
        w_walk->woken = true;
      } else {
        wr_wait = kMuWrWait;  // a writer that can go, behind readers
      }
    }
    pw_walk = w_walk->woken ? w_walk : Skip(w_walk);
    if (pw_walk != h) w_walk = Next(pw_walk);
  }
}

void ReleaseScan::DequeueAndRelease(intptr_t v, PerThreadSynch* h) {
  // A check under the spin bit, so the load's default order costs nothing
  // that matters.
  OLVT_RAW_CHECK(pw->next == w, "pw not w's predecessor");
  h = DequeueAllWakeable(h, pw, &wake_list, &wake_tail);
  intptr_t nv = (v & kMuDebug) | kMuDesignated;
  if (waitp != nullptr) h = Enqueue(h, waitp, v, kLockIsCond);
  OLVT_RAW_CHECK(wake_list != kPerThreadSynchNull,
                 "unexpected empty wake list");
  if (h != nullptr) {
    h->reader_count = 0;
    h->maybe_unlocking = false;
    nv |= wr_wait | kMuWait | reinterpret_cast<intptr_t>(h);
  }
  word->store(nv, std::memory_order_release);
}

}  // namespace

void Mutex::UnlockSlow(SynchWaitParams* waitp) {
  intptr_t v = word_.load(std::memory_order_relaxed);
  AssertReaderHeld();
  CheckForMutexCorruption(v, "Unlock");
  if ((v & kMuDebug) != 0) {
    PostSynchEvent(this,
                   (v & kMuWriter) != 0
                       ? synchronization_internal::kSynchEventUnlock
                       : synchronization_internal::kSynchEventReaderUnlock);
  }
  int c = 0;
  ReleaseScan scan(&word_, waitp);
  OLVT_RAW_CHECK(waitp == nullptr || waitp->thread->waitp == nullptr ||
                     waitp->thread->suppress_fatal_errors,
                 "detected illegal recursion into Mutex code");
  for (;;) {
    v = word_.load(std::memory_order_relaxed);
    if ((v & kMuWriter) != 0 && (v & (kMuWait | kMuDesignated)) != kMuWait &&
        waitp == nullptr) {
      if (word_.compare_exchange_strong(v, v & ~(kMuWrWait | kMuWriter),
                                        std::memory_order_release,
                                        std::memory_order_relaxed)) {
        return;
      }
    } else if ((v & (kMuReader | kMuWait)) == kMuReader && waitp == nullptr) {
      const intptr_t clear =
          ExactlyOneReader(v) ? kMuReader | kMuOneReader : kMuOneReader;
      if (word_.compare_exchange_strong(v, v - clear, std::memory_order_release,
                                        std::memory_order_relaxed)) {
        return;
      }
    } else if ((v & kMuQueueSpin) == 0 &&
               word_.compare_exchange_strong(v, v | kMuQueueSpin,
                                             std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
      if ((v & kMuWait) == 0) {
        scan.ReleaseAndQueueAlone();
        break;
      }
      PerThreadSynch* h = GetPerThreadSynch(v);
      if (scan.ReleaseOneOfSeveralReaders(v, h)) break;
      scan.ReopenPreviousScanEnd(h);
      if (!scan.ChooseWithoutScanning(h)) {
        if (scan.old_h == h) {
          scan.ReleaseWakingNobody(v, h);
          break;
        }
        scan.ScanConditions(v, h);
        continue;  // again from the top, without delay
      }
      scan.DequeueAndRelease(v, h);
      break;
    }
    c = MutexDelay(c, kDelayAggressive);
  }

  // The lock is released; wake the chosen. Only the values of this mutex's
  // address are used from here on: a woken thread may destroy it.
  PerThreadSynch* wake = scan.wake_list;
  if (wake != kPerThreadSynchNull) {
    int64_t total_wait_cycles = 0;
    const int64_t now = CycleClock::Now();
    do {
      if (!wake->is_cond_wait) {
        SynchWaitParams* wp = wake->waitp;
        total_wait_cycles += now - wp->contention_start;
        wp->contention_start = now;
        wp->report_contention = true;
      }
      wake = Wakeup(wake);
    } while (wake != kPerThreadSynchNull);
    if (total_wait_cycles > 0) {
      mutex_tracer("slow release", this, total_wait_cycles);
      mutex_profiler(total_wait_cycles);
    }
  }
}

// ----------------------------------------------------------------------
// Acquisition.

void Mutex::LockSpinThenSlow() {
  // Waiting threads do not stop a spinning writer from taking a free lock.
  int c = spin_attempts.load(std::memory_order_relaxed);
  do {
    intptr_t v = word_.load(std::memory_order_relaxed);
    if ((v & (kMuReader | kMuDebug)) != 0) break;
    if ((v & kMuWriter) == 0 && word_.compare_exchange_strong(
                                    v, v | kMuWriter, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
      return;
    }
  } while (--c > 0);
  LockSlow(kExclusiveMode, nullptr, 0);
}

void Mutex::ReaderLockSlow() { LockSlow(kSharedMode, nullptr, 0); }

bool Mutex::TryLockSlow() {
  intptr_t v = word_.load(std::memory_order_relaxed);
  if ((v & kExclusiveMode->slow_must_be_zero) == 0 &&
      word_.compare_exchange_strong(v, kExclusiveMode->fast_set_bits | v,
                                    std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
    PostSynchEvent(this, synchronization_internal::kSynchEventTryLockSuccess);
    return true;
  }
  PostSynchEvent(this, synchronization_internal::kSynchEventTryLockFailed);
  return false;
}

bool Mutex::ReaderTryLockSlow() {
  intptr_t v = word_.load(std::memory_order_relaxed);
  for (int attempts = 0; attempts < 5 && (v & (kMuWriter | kMuWait)) == 0;
       ++attempts) {
    if (word_.compare_exchange_strong(v, (kMuReader | v) + kMuOneReader,
                                      std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      PostSynchEvent(this,
                     synchronization_internal::kSynchEventReaderTryLockSuccess);
      return true;
    }
  }
  PostSynchEvent(this,
                 synchronization_internal::kSynchEventReaderTryLockFailed);
  return false;
}

void Mutex::LockSlow(MuHow how, const Condition* cond, int flags) {
  if (spin_attempts.load(std::memory_order_relaxed) == 0) {
    spin_attempts.store(base_internal::NumCPUs() > 1 ? kLockSpinAttempts : -1,
                        std::memory_order_relaxed);
  }
  OLVT_RAW_CHECK(
      this->LockSlowWithDeadline(how, cond, KernelTimeout::Never(), flags),
      "condition untrue on return from LockSlow");
}

bool Mutex::LockSlowWithDeadline(MuHow how, const Condition* cond,
                                 KernelTimeout t, int flags) {
  intptr_t v = word_.load(std::memory_order_relaxed);
  bool unlock_first = false;
  if ((v & how->fast_must_be_zero) == 0 &&
      word_.compare_exchange_strong(
          v,
          (how->fast_set_bits | ClearDesignatedIfBlocked(v, flags)) +
              how->fast_add_value,
          std::memory_order_acquire, std::memory_order_relaxed)) {
    if (EvalOwnCondition(this, how, cond)) return true;
    unlock_first = true;
  }
  SynchWaitParams waitp(how, cond, t, nullptr, CurrentPerThreadSynch(),
                        nullptr);
  if (cond != nullptr) flags |= kLockIsCond;
  if (unlock_first) {
    UnlockSlow(&waitp);
    Block(waitp.thread);
    flags |= kLockHasBlocked;
  }
  LockSlowLoop(&waitp, flags);
  return waitp.cond != nullptr || EvalOwnCondition(this, how, cond);
}

namespace {

// The steps of LockSlowLoop that queue the caller or let it join the
// readers past waiters, given `v`, the word as last read. Each returns
// whether it did; otherwise the word is as before.

// No queue yet: makes one of the caller alone, in one compare-and-swap that
// leaves the lock as it is. A waiting writer holds off new readers.
bool QueueAlone(std::atomic<intptr_t>* word, SynchWaitParams* waitp, intptr_t v,
                int flags) {
  const bool exclusive = waitp->how == kExclusiveMode;
  PerThreadSynch* new_h = Enqueue(nullptr, waitp, v, flags);
  OLVT_RAW_CHECK(new_h != nullptr, "Enqueue to empty list failed");
  intptr_t nv = (ClearDesignatedIfBlocked(v, flags) & kMuFlagMask) | kMuWait |
                reinterpret_cast<intptr_t>(new_h);
  if (exclusive && (v & kMuReader) != 0) nv |= kMuWrWait;
  if (word->compare_exchange_strong(v, nv, std::memory_order_release,
                                    std::memory_order_relaxed)) {
    return true;
  }
  waitp->thread->waitp = nullptr;  // undo Enqueue's mark
  return false;
}

// A reader joins the readers while others wait: takes the spin bit and a
// share of the lock in one compare-and-swap, counts itself in the last
// waiter's reader count, then frees the spin bit. *v is updated as the
// word's compare-and-swaps see it.
bool JoinReadersPastWaiters(std::atomic<intptr_t>* word, intptr_t* v,
                            int flags) {
  if (!word->compare_exchange_strong(
          *v, ClearDesignatedIfBlocked(*v, flags) | kMuQueueSpin | kMuReader,
          std::memory_order_acquire, std::memory_order_relaxed)) {
    return false;
  }
  PerThreadSynch* h = GetPerThreadSynch(*v);
  h->reader_count += kMuOneReader;
  do {
    *v = word->load(std::memory_order_relaxed);
  } while (!word->compare_exchange_weak(*v, (*v & ~kMuQueueSpin) | kMuReader,
                                        std::memory_order_release,
                                        std::memory_order_relaxed));
  return true;
}

// With waiters queued: takes the spin bit, queues the caller among them and
// frees the spin bit, leaving the lock as it is. A waiting writer holds off
// new readers.
bool QueueAmongWaiters(std::atomic<intptr_t>* word, SynchWaitParams* waitp,
                       intptr_t v, int flags) {
  if ((v & kMuQueueSpin) != 0 ||
      !word->compare_exchange_strong(
          v, ClearDesignatedIfBlocked(v, flags) | kMuQueueSpin | kMuWait,
          std::memory_order_acquire, std::memory_order_relaxed)) {
    return false;
  }
  const bool exclusive = waitp->how == kExclusiveMode;
  PerThreadSynch* h = GetPerThreadSynch(v);
  PerThreadSynch* new_h = Enqueue(h, waitp, v, flags);
  OLVT_RAW_CHECK(new_h != nullptr, "Enqueue to list failed");
  const intptr_t wr_wait = exclusive && (v & kMuReader) != 0 ? kMuWrWait : 0;
  do {
    v = word->load(std::memory_order_relaxed);
  } while (!word->compare_exchange_weak(
      v,
      (v & kMuFlagMask & ~kMuQueueSpin) | kMuWait | wr_wait |
          reinterpret_cast<intptr_t>(new_h),
      std::memory_order_release, std::memory_order_relaxed));
  return true;
}

}  // namespace

void Mutex::LockSlowLoop(SynchWaitParams* waitp, int flags) {
  const bool exclusive = waitp->how == kExclusiveMode;
  intptr_t v = word_.load(std::memory_order_relaxed);
  if ((v & kMuDebug) != 0) {
    PostSynchEvent(this, exclusive
                             ? synchronization_internal::kSynchEventLock
                             : synchronization_internal::kSynchEventReaderLock);
  }
  OLVT_RAW_CHECK(
      waitp->thread->waitp == nullptr || waitp->thread->suppress_fatal_errors,
      "detected illegal recursion into Mutex code");
  int c = 0;
  // Sleeps until a release wakes this thread, which then tries again.
  auto block = [&] {
    Block(waitp->thread);
    flags |= kLockHasBlocked;
    c = 0;
  };
  for (;;) {
    v = word_.load(std::memory_order_relaxed);
    CheckForMutexCorruption(v, "Lock");
    if ((v & waitp->how->slow_must_be_zero) == 0) {
      if (word_.compare_exchange_strong(
              v,
              (waitp->how->fast_set_bits | ClearDesignatedIfBlocked(v, flags)) +
                  waitp->how->fast_add_value,
              std::memory_order_acquire, std::memory_order_relaxed)) {
        if (EvalOwnCondition(this, waitp->how, waitp->cond)) break;
        UnlockSlow(waitp);
        block();
      }
    } else if ((v & (kMuQueueSpin | kMuWait)) == 0) {
      if (QueueAlone(&word_, waitp, v, flags)) block();
    } else if ((v & waitp->how->reader_inc_must_be_zero &
                IgnoreWaitingWritersMask(flags)) == 0) {
      if (JoinReadersPastWaiters(&word_, &v, flags)) {
        if (EvalOwnCondition(this, waitp->how, waitp->cond)) break;
        UnlockSlow(waitp);
        block();
      }
    } else if (QueueAmongWaiters(&word_, waitp, v, flags)) {
      block();
    }
    OLVT_RAW_CHECK(
        waitp->thread->waitp == nullptr || waitp->thread->suppress_fatal_errors,
        "detected illegal recursion into Mutex code");
    c = MutexDelay(c, kDelayGentle);
  }
  OLVT_RAW_CHECK(
      waitp->thread->waitp == nullptr || waitp->thread->suppress_fatal_errors,
      "detected illegal recursion into Mutex code");
  if ((v & kMuDebug) != 0) {
    PostSynchEvent(
        this, exclusive
                  ? synchronization_internal::kSynchEventLockReturning
                  : synchronization_internal::kSynchEventReaderLockReturning);
  }
}

bool Mutex::LockWhenCommon(const Condition& cond, KernelTimeout t, bool write) {
  return LockSlowWithDeadline(write ? kExclusiveMode : kSharedMode, &cond, t,
                              0);
}

bool Mutex::AwaitCommon(const Condition& cond, KernelTimeout t) {
  if (cond.Eval()) return true;
  MuHow how = (word_.load(std::memory_order_relaxed) & kMuWriter) != 0
                  ? kExclusiveMode
                  : kSharedMode;
  SynchWaitParams waitp(how, &cond, t, nullptr, CurrentPerThreadSynch(),
                        nullptr);
  UnlockSlow(&waitp);
  Block(waitp.thread);
  LockSlowLoop(&waitp, kLockHasBlocked | kLockIsCond);
  const bool res = waitp.cond != nullptr || cond.Eval();
  OLVT_RAW_CHECK(res || t.has_timeout(),
                 "condition untrue on return from Await");
  return res;
}

void Mutex::Trans(MuHow how) {
  LockSlow(how, nullptr, kLockHasBlocked | kLockIsCond);
}

void Mutex::Fer(PerThreadSynch* w) {
  OLVT_RAW_CHECK(w->waitp->cond == nullptr,
                 "Mutex::Fer while waiting on Condition");
  OLVT_RAW_CHECK(w->waitp->cv_word == nullptr,
                 "Mutex::Fer with pending CondVar queueing");
  // The condition variable's deadline does not apply to the mutex wait.
  w->waitp->deadline = KernelTimeout::Never();
  int c = 0;
  for (;;) {
    intptr_t v = word_.load(std::memory_order_relaxed);
    const intptr_t conflicting =
        kMuWriter | (w->waitp->how == kSharedMode ? 0 : kMuReader);
    if ((v & conflicting) == 0) {
      // w could take the lock now, so no release would wake it: wake it.
      ReleaseNextNull(w);
      w->queue_state.store(PerThreadSynch::kStateAvailable,
                           std::memory_order_release);
      IncrementSynchSem(this, w);
      return;
    }
    if ((v & (kMuQueueSpin | kMuWait)) == 0) {
      PerThreadSynch* new_h =
          Enqueue(nullptr, w->waitp, v, kLockIsCond | kLockIsTransfer);
      OLVT_RAW_CHECK(new_h != nullptr, "Enqueue failed");
      if (word_.compare_exchange_strong(
              v,
              reinterpret_cast<intptr_t>(new_h) | (v & kMuFlagMask) | kMuWait,
              std::memory_order_release, std::memory_order_relaxed)) {
        return;
      }
    } else if ((v & kMuQueueSpin) == 0 &&
               word_.compare_exchange_strong(v, v | kMuQueueSpin | kMuWait,
                                             std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
      PerThreadSynch* h = GetPerThreadSynch(v);
      PerThreadSynch* new_h =
          Enqueue(h, w->waitp, v, kLockIsCond | kLockIsTransfer);
      OLVT_RAW_CHECK(new_h != nullptr, "Enqueue failed");
      do {
        v = word_.load(std::memory_order_relaxed);
      } while (!word_.compare_exchange_weak(
          v,
          (v & kMuFlagMask & ~kMuQueueSpin) | kMuWait |
              reinterpret_cast<intptr_t>(new_h),
          std::memory_order_release, std::memory_order_relaxed));
      return;
    }
    c = MutexDelay(c, kDelayGentle);
  }
}

// ----------------------------------------------------------------------
// Asserts, debugging, the rest.

namespace {
// The debug name of the object at `word`, into `buffer`; empty without a
// record. A copy, so that the record can be dropped before a fatal log.
void CopyDebugName(const void* object, char* buffer, size_t size) {
  buffer[0] = '\0';
  synchronization_internal::DebugSnapshot snap;
  synchronization_internal::SynchDebugRecord* e =
      synchronization_internal::FindDebugRecord(object, &snap);
  if (e == nullptr) return;
  snprintf(buffer, size, "%s", synchronization_internal::DebugRecordName(e));
  synchronization_internal::DropDebugRecord(e);
}
constexpr size_t kNameBuffer = 256;
}  // namespace

void Mutex::AssertHeld() const {
  if ((word_.load(std::memory_order_relaxed) & kMuWriter) == 0) {
    char name[kNameBuffer];
    CopyDebugName(this, name, sizeof(name));
    OLVT_RAW_LOG(FATAL, "thread should hold write lock on Mutex %p %s",
                 static_cast<const void*>(this), name);
  }
}

void Mutex::AssertReaderHeld() const {
  if ((word_.load(std::memory_order_relaxed) & (kMuReader | kMuWriter)) == 0) {
    char name[kNameBuffer];
    CopyDebugName(this, name, sizeof(name));
    OLVT_RAW_LOG(FATAL,
                 "thread should hold at least a read lock on Mutex %p %s",
                 static_cast<const void*>(this), name);
  }
}

void Mutex::EnableDebugLog(const char* name) {
  synchronization_internal::SynchDebugUpdate update;
  update.set_log = true;
  synchronization_internal::DropDebugRecord(
      synchronization_internal::EnsureDebugRecord(&word_, name, kMuDebug,
                                                  kMuQueueSpin, update));
}

void Mutex::EnableInvariantDebugging(void (*invariant)(void*), void* arg) {
  if (!invariant_debugging.load(std::memory_order_acquire) ||
      invariant == nullptr) {
    return;
  }
  synchronization_internal::SynchDebugUpdate update;
  update.invariant = invariant;
  update.invariant_arg = arg;
  synchronization_internal::DropDebugRecord(
      synchronization_internal::EnsureDebugRecord(&word_, nullptr, kMuDebug,
                                                  kMuQueueSpin, update));
}

void Mutex::InternalAttemptToUseMutexInFatalSignalHandler() {
  ThreadIdentity* identity = base_internal::CurrentThreadIdentityIfPresent();
  if (identity != nullptr) {
    identity->per_thread_synch.suppress_fatal_errors = true;
  }
}

// Deadlock detection is compiled out: these keep their exported names and
// do nothing.
void Mutex::Dtor() {}
void Mutex::AssertNotHeld() const {}
void Mutex::ForgetDeadlockInfo() {}

void ReleasableMutexLock::Release() {
  OLVT_RAW_CHECK(this->mu_ != nullptr,
                 "ReleasableMutexLock::Release may only be called once");
  this->mu_->unlock();
  this->mu_ = nullptr;
}

OLVT_NAMESPACE_END
}  // namespace olvt
