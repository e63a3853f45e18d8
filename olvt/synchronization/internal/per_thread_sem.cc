// The per-thread semaphore: the default (weak) hooks that run each
// identity's waiter, the blocked counter and the ticker.

#include "olvt/synchronization/internal/per_thread_sem.h"

#include <atomic>
#include <new>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/waiter.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

static_assert(sizeof(Waiter) <=
                  sizeof(base_internal::ThreadIdentity::WaiterState),
              "the waiter must fit in the identity");
static_assert(alignof(Waiter) <=
                  alignof(base_internal::ThreadIdentity::WaiterState),
              "the identity's waiter storage must be aligned for the waiter");

namespace {

Waiter* WaiterOf(const base_internal::ThreadIdentity* identity) {
  // Post and Poke run on other threads with a const identity; the waiter
  // inside is shared state changed only through its atomic operations.
  auto* state = const_cast<base_internal::ThreadIdentity::WaiterState*>(
      &identity->waiter_state);
  return std::launder(reinterpret_cast<Waiter*>(state->data));
}

}  // namespace

void PerThreadSem::SetThreadBlockedCounter(std::atomic<int>* counter) {
  GetOrCreateCurrentThreadIdentity()->blocked_counter = counter;
}

std::atomic<int>* PerThreadSem::GetThreadBlockedCounter() {
  return GetOrCreateCurrentThreadIdentity()->blocked_counter;
}

void PerThreadSem::Tick(base_internal::ThreadIdentity* identity) {
  // The tick count wraps (the atomic add does so without overflow); measure
  // the wait as an unsigned distance.
  const unsigned ticks = static_cast<unsigned>(identity->tick_count.fetch_add(
                             1, std::memory_order_relaxed)) +
                         1u;
  const int start = identity->wait_start_tick.load(std::memory_order_relaxed);
  const bool idle = identity->idle.load(std::memory_order_relaxed);
  const unsigned waited = ticks - static_cast<unsigned>(start);
  if (start != 0 && waited > static_cast<unsigned>(Waiter::kIdlePeriods) &&
      waited < 0x80000000u && !idle) {
    PerThreadSem::Poke(identity);
  }
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

extern "C" {

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemInit)(
    olvt::base_internal::ThreadIdentity* identity) {
  new (identity->waiter_state.data) olvt::synchronization_internal::Waiter();
}

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost)(
    const olvt::base_internal::ThreadIdentity* identity) {
  olvt::synchronization_internal::WaiterOf(identity)->Post();
}

OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPoke)(
    const olvt::base_internal::ThreadIdentity* identity) {
  olvt::synchronization_internal::WaiterOf(identity)->Poke();
}

OLVT_ATTRIBUTE_WEAK bool OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemWait)(
    olvt::synchronization_internal::KernelTimeout t) {
  using olvt::synchronization_internal::GetOrCreateCurrentThreadIdentity;
  olvt::base_internal::ThreadIdentity* identity =
      GetOrCreateCurrentThreadIdentity();

  // A wait in progress never shows a start tick of 0.
  const int ticks = identity->tick_count.load(std::memory_order_relaxed);
  identity->wait_start_tick.store(ticks == 0 ? 1 : ticks,
                                  std::memory_order_relaxed);
  identity->idle.store(false, std::memory_order_relaxed);

  std::atomic<int>* blocked = identity->blocked_counter;
  if (blocked != nullptr) blocked->fetch_add(1, std::memory_order_relaxed);

  const bool woken =
      olvt::synchronization_internal::WaiterOf(identity)->Wait(t);

  if (blocked != nullptr) blocked->fetch_sub(1, std::memory_order_relaxed);
  identity->idle.store(false, std::memory_order_relaxed);
  identity->wait_start_tick.store(0, std::memory_order_relaxed);
  return woken;
}

}  // extern "C"
