// PerThreadSem: the binary semaphore of each thread's identity, on which
// the thread sleeps in the mutex and condition-variable slow paths and
// through which other threads wake it. A post that arrives before the
// owner sleeps is kept (posts are counted), so no wake-up is lost.
//
//   // On the thread to be woken:
//   bool woken = PerThreadSem::Wait(KernelTimeout(olvt::Milliseconds(5)));
//   // On any other thread, with that thread's identity:
//   PerThreadSem::Post(identity);
//
// The semaphore is reached through four weak C-linkage hooks, declared at
// the end of this header, so that an application can replace it by
// defining them; their link names carry the release suffix. Library code
// posts and waits only through them.

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_PER_THREAD_SEM_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_PER_THREAD_SEM_H_

#include <atomic>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/kernel_timeout.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

class PerThreadSem {
 public:
  PerThreadSem() = delete;
  PerThreadSem(const PerThreadSem&) = delete;
  PerThreadSem& operator=(const PerThreadSem&) = delete;

  // One tick of an external ticker for `identity` (nothing in the library
  // calls it). A thread that has been waiting for more than kIdlePeriods
  // ticks and is not yet idle is poked, so that it wakes, marks itself idle
  // and waits on.
  static void Tick(base_internal::ThreadIdentity* identity);

  // Sets or reads the counter that the calling thread increments while it
  // blocks on its semaphore (null for none). Creates the caller's identity
  // if it has none.
  static void SetThreadBlockedCounter(std::atomic<int>* counter);
  static std::atomic<int>* GetThreadBlockedCounter();

  // Constructs the semaphore of `identity` in place, with no pending post.
  static inline void Init(base_internal::ThreadIdentity* identity);
  // Adds one pending wake-up to the semaphore of `identity`, waking it if
  // it sleeps.
  static inline void Post(const base_internal::ThreadIdentity* identity);
  // Wakes `identity` if it sleeps, without a pending wake-up.
  static inline void Poke(const base_internal::ThreadIdentity* identity);
  // Consumes one pending wake-up of the caller's semaphore, sleeping until
  // one is posted or `t` expires. True when woken by a post, false on
  // timeout. Creates the caller's identity if it has none.
  static inline bool Wait(KernelTimeout t);
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

// The replaceable semaphore. The defaults run the identity's waiter (a
// futex in this build).
extern "C" {
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalPerThreadSemInit)(
    olvt::base_internal::ThreadIdentity* identity);
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalPerThreadSemPost)(
    const olvt::base_internal::ThreadIdentity* identity);
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalPerThreadSemPoke)(
    const olvt::base_internal::ThreadIdentity* identity);
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT bool OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalPerThreadSemWait)(
    olvt::synchronization_internal::KernelTimeout t);
}  // extern "C"

inline void olvt::synchronization_internal::PerThreadSem::Init(
    olvt::base_internal::ThreadIdentity* identity) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemInit)(identity);
}

inline void olvt::synchronization_internal::PerThreadSem::Post(
    const olvt::base_internal::ThreadIdentity* identity) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost)(identity);
}

inline void olvt::synchronization_internal::PerThreadSem::Poke(
    const olvt::base_internal::ThreadIdentity* identity) {
  OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPoke)(identity);
}

inline bool olvt::synchronization_internal::PerThreadSem::Wait(
    olvt::synchronization_internal::KernelTimeout t) {
  return OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemWait)(t);
}

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_PER_THREAD_SEM_H_
