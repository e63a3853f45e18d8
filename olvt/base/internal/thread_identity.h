// Binding of the calling thread to its ThreadIdentity, the per-thread record
// that blocking primitives queue and wake. The record itself is made by the
// synchronization component; this header only binds it to a thread and
// finds it again.
//
//   ThreadIdentity* self = CurrentThreadIdentityIfPresent();
//   if (self == nullptr) {
//     self = MakeIdentity();
//     SetCurrentThreadIdentity(self, ReclaimIdentity);
//   }

#ifndef OLVT_BASE_INTERNAL_THREAD_IDENTITY_H_
#define OLVT_BASE_INTERNAL_THREAD_IDENTITY_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

struct ThreadIdentity;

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

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_THREAD_IDENTITY_H_
