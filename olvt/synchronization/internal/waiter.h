// Waiter: the engine of the per-thread semaphore in this build, chosen
// here once. The futex waiter is compiled in; the pthread, POSIX-semaphore
// and standard-library waiters have the same interface and are exported
// for applications that replace the semaphore hooks.
//
//   Waiter* w = new (storage) Waiter();  // in the identity's waiter_state
//   w->Post();

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_WAITER_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_WAITER_H_

#include "olvt/base/config.h"
#include "olvt/synchronization/internal/futex_waiter.h"
#include "olvt/synchronization/internal/pthread_waiter.h"
#include "olvt/synchronization/internal/sem_waiter.h"
#include "olvt/synchronization/internal/stdcpp_waiter.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

using Waiter = FutexWaiter;

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_WAITER_H_
