// Creation and recycling of ThreadIdentity records. A thread gets one on
// its first blocking operation (or first need of one); it stays bound to
// the thread until the thread exits, and then waits on a free list for the
// next new thread.
//
// The records come from the default arena, never from malloc, and are never
// given back.
//
// Start-up work: loading the library registers, with pthread_atfork,
// handlers that hold the free list's lock across fork(), so that a forked
// child can always create an identity.
//
//   ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
//   OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemWait)(KernelTimeout());

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_CREATE_THREAD_IDENTITY_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_CREATE_THREAD_IDENTITY_H_

#include "olvt/base/config.h"
#include "olvt/base/internal/thread_identity.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

// Returns an identity, from the free list if one is there and otherwise
// freshly allocated and initialised, with its waiter-node fields reset, and
// binds it to the calling thread. The caller must not have one already. A
// recycled identity keeps its waiter, including any post that arrived after
// its last wait (a stale post makes one later wait return early, which
// every caller of the semaphore tolerates).
base_internal::ThreadIdentity* CreateThreadIdentity();

// Initialises the semaphore of a freshly allocated identity and zeroes its
// tick fields.
void OneTimeInitThreadIdentity(base_internal::ThreadIdentity* identity);

// Test support, so that a test can hold a thread at a chosen point while
// another forks. `in_freelist` runs in every thread creating an identity,
// with the free list's lock held; `in_fork_prepare` at the start of the
// fork prepare handler, before it takes that lock. Null (the default)
// turns a hook off.
void SetThreadIdentityHooksForTesting(void (*in_freelist)(),
                                      void (*in_fork_prepare)());

// The calling thread's identity, created if it has none yet.
inline base_internal::ThreadIdentity* GetOrCreateCurrentThreadIdentity() {
  base_internal::ThreadIdentity* identity =
      base_internal::CurrentThreadIdentityIfPresent();
  if (identity == nullptr) identity = CreateThreadIdentity();
  return identity;
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_CREATE_THREAD_IDENTITY_H_
