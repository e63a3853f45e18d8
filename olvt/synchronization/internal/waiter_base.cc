// The idle test shared by every waiter of the per-thread semaphore.

#include "olvt/synchronization/internal/waiter_base.h"

#include <atomic>

#include "olvt/base/internal/thread_identity.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

void WaiterBase::MaybeBecomeIdle() {
  base_internal::ThreadIdentity* identity =
      base_internal::CurrentThreadIdentityIfPresent();
  if (identity == nullptr) return;
  const bool idle = identity->idle.load(std::memory_order_relaxed);
  const int ticks = identity->tick_count.load(std::memory_order_relaxed);
  const int start = identity->wait_start_tick.load(std::memory_order_relaxed);
  // The tick count wraps; compare the distance as an unsigned difference.
  const unsigned waited =
      static_cast<unsigned>(ticks) - static_cast<unsigned>(start);
  if (!idle && waited < 0x80000000u && waited > kIdlePeriods) {
    identity->idle.store(true, std::memory_order_relaxed);
  }
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
