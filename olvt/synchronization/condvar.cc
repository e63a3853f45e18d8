// olvt::CondVar below its inline waits: queueing a waiter while its mutex is
// released, self-removal after a timeout, and the signals that hand waiters
// over to their mutexes.

#include "olvt/synchronization/condvar.h"

#include <atomic>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/atomic_hook.h"
#include "olvt/base/internal/scope_guard.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

using base_internal::PerThreadSynch;
using synchronization_internal::CurrentPerThreadSynch;
using synchronization_internal::kCvDebug;
using synchronization_internal::kCvPtrMask;
using synchronization_internal::kCvQueueSpin;
using synchronization_internal::kDelayGentle;
using synchronization_internal::KernelTimeout;
using synchronization_internal::kMuWriter;
using synchronization_internal::MutexDelay;
using synchronization_internal::Next;
using synchronization_internal::PostSynchEvent;
using synchronization_internal::ReleaseNextNull;
using synchronization_internal::SetNext;
using synchronization_internal::TakeCondVarWord;

namespace {

// The condition-variable tracer (first registration wins).
OLVT_CONST_INIT base_internal::AtomicHook<void (*)(const char*, const void*)>
    cond_var_tracer;

PerThreadSynch* CvWaiter(intptr_t v) {
  return reinterpret_cast<PerThreadSynch*>(v & kCvPtrMask);
}

}  // namespace

void RegisterCondVarTracer(void (*fn)(const char* msg, const void* cv)) {
  cond_var_tracer.Store(fn);
}

namespace synchronization_internal {

void CallCondVarTracer(const char* msg, const void* cv) {
  cond_var_tracer(msg, cv);
}

intptr_t TakeCondVarWord(std::atomic<intptr_t>* cv_word, intptr_t keep,
                         intptr_t set, bool give_up_when_zero) {
  int c = 0;
  for (intptr_t v = cv_word->load(std::memory_order_relaxed);;
       v = cv_word->load(std::memory_order_relaxed)) {
    if (give_up_when_zero && v == 0) return 0;
    if ((v & kCvQueueSpin) == 0 &&
        cv_word->compare_exchange_strong(v, (v & keep) | set,
                                         std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
      return v;
    }
    c = MutexDelay(c, kDelayGentle);
  }
}

}  // namespace synchronization_internal

void CondVar::EnableDebugLog(const char* name) {
  synchronization_internal::SynchDebugUpdate update;
  update.set_log = true;
  synchronization_internal::DropDebugRecord(
      synchronization_internal::EnsureDebugRecord(&cv_, name, kCvDebug,
                                                  kCvQueueSpin, update));
}

void CondVar::Remove(PerThreadSynch* s) {
  const intptr_t v = TakeCondVarWord(&cv_, ~intptr_t{0}, kCvQueueSpin,
                                     /*give_up_when_zero=*/false);
  PerThreadSynch* h = CvWaiter(v);
  if (h != nullptr) {
    PerThreadSynch* w = h;
    while (Next(w) != s && Next(w) != h) w = Next(w);
    if (Next(w) == s) {
      SetNext(w, Next(s));
      if (h == s) h = (w == s) ? nullptr : w;
      // Only when s was found here: a waiter that a signal has already
      // moved to its mutex's queue stays queued there.
      ReleaseNextNull(s);
      s->queue_state.store(PerThreadSynch::kStateAvailable,
                           std::memory_order_release);
    }
  }
  cv_.store((v & kCvDebug) | reinterpret_cast<intptr_t>(h),
            std::memory_order_release);
}

bool CondVar::WaitCommon(Mutex* mutex, KernelTimeout t) {
  bool timed_out = false;
  const MuHow mode =
      (mutex->word_.load(std::memory_order_relaxed) & kMuWriter) != 0
          ? kExclusiveMode
          : kSharedMode;
  const intptr_t v = cv_.load(std::memory_order_relaxed);
  cond_var_tracer("Wait", this);
  if ((v & kCvDebug) != 0) {
    PostSynchEvent(this, synchronization_internal::kSynchEventWait);
  }
  SynchWaitParams waitp(mode, nullptr, t, mutex, CurrentPerThreadSynch(), &cv_);
  // Releases the mutex and queues this thread here in one step.
  mutex->UnlockSlow(&waitp);
  while (waitp.thread->queue_state.load(std::memory_order_acquire) ==
         PerThreadSynch::kStateQueued) {
    if (!Mutex::DecrementSynchSem(mutex, waitp.thread, t)) {
      // Either this removes the thread, or a signal is moving it and will
      // wake it; wait on without a deadline meanwhile.
      Remove(waitp.thread);
      t = KernelTimeout::Never();
      timed_out = true;
    }
  }
  synchronization_internal::FinishCondVarWait(waitp);
  // The caller holds the mutex again whatever happens, as Wait promises.
  // The guard retakes it only when the tracer or the debug event throws;
  // the normal path retakes it itself, so that a relock that throws (the
  // mutex's invariant, run once the mutex is held) reaches the caller,
  // where from the guard's destructor it would end the process. The guard
  // is committed first: a relock that throws has taken the mutex already.
  base_internal::UndoUnlessCommitted relock(
      [mutex, mode] { mutex->Trans(mode); });
  cond_var_tracer("Unwait", this);
  if ((v & kCvDebug) != 0) {
    PostSynchEvent(this, synchronization_internal::kSynchEventWaitUnblocked);
  }
  relock.Commit();
  mutex->Trans(mode);
  return timed_out;
}

void CondVar::Signal() {
  const intptr_t v = TakeCondVarWord(&cv_, ~intptr_t{0}, kCvQueueSpin,
                                     /*give_up_when_zero=*/true);
  if (v == 0) return;
  PerThreadSynch* h = CvWaiter(v);
  PerThreadSynch* w = nullptr;
  if (h != nullptr) {
    w = Next(h);  // the oldest
    if (w == h) {
      h = nullptr;
    } else {
      SetNext(h, Next(w));
    }
  }
  cv_.store((v & kCvDebug) | reinterpret_cast<intptr_t>(h),
            std::memory_order_release);
  if (w != nullptr) {
    w->waitp->cv_mutex->Fer(w);
    cond_var_tracer("Signal wakeup", this);
  }
  if ((v & kCvDebug) != 0) {
    PostSynchEvent(this, synchronization_internal::kSynchEventSignal);
  }
}

void CondVar::SignalAll() {
  // Takes the whole list and leaves the word empty and free.
  const intptr_t v = TakeCondVarWord(&cv_, kCvDebug, 0,
                                     /*give_up_when_zero=*/true);
  if (v == 0) return;
  PerThreadSynch* h = CvWaiter(v);
  if (h != nullptr) {
    PerThreadSynch* w;
    PerThreadSynch* n = Next(h);
    do {
      w = n;
      n = Next(w);  // before Fer, which may wake w
      w->waitp->cv_mutex->Fer(w);
    } while (w != h);
    cond_var_tracer("SignalAll wakeup", this);
  }
  if ((v & kCvDebug) != 0) {
    PostSynchEvent(this, synchronization_internal::kSynchEventSignalAll);
  }
}

OLVT_NAMESPACE_END
}  // namespace olvt
