// WaiterBase: what every waiter of the per-thread semaphore shares. A
// waiter is a counting wake-up primitive owned by one thread:
//
//   Post()  adds one pending wake-up, waking the owner if it sleeps;
//   Wait(t) consumes one, sleeping until one is posted or `t` expires
//           (true when one was consumed, false on timeout);
//   Poke()  wakes the owner without a pending wake-up.
//
// Wait runs only on the owner; Post and Poke on any thread. Between two
// unsuccessful sleeps (never before the first) a waiter calls
// MaybeBecomeIdle, so that a thread woken by the ticker after a long wait
// marks itself idle.

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_WAITER_BASE_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_WAITER_BASE_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

class WaiterBase {
 public:
  WaiterBase() = default;
  WaiterBase(const WaiterBase&) = delete;
  WaiterBase& operator=(const WaiterBase&) = delete;

  // Ticks after which a waiting thread counts as idle.
  static constexpr int kIdlePeriods = 60;

 protected:
  // Marks the caller's identity idle if it is not yet and has been waiting
  // for more than kIdlePeriods ticks. Does nothing on a thread without an
  // identity.
  static void MaybeBecomeIdle();
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_WAITER_BASE_H_
