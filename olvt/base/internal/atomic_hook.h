// AtomicHook: a process-wide, replaceable function pointer with a default.
//
// The hook starts out (constant-initialised, so usable before any static
// constructor runs) holding its default. The first Store replaces the
// default; every later Store is ignored. Calls load the pointer with acquire
// order, so whatever the registering thread wrote before Store is visible
// to the hook's callers.
//
//   OLVT_CONST_INIT static AtomicHook<void (*)(int)> on_event;
//   on_event.Store(&MyHandler);   // first registration wins
//   on_event(42);                 // calls MyHandler, or does nothing

#ifndef OLVT_BASE_INTERNAL_ATOMIC_HOOK_H_
#define OLVT_BASE_INTERNAL_ATOMIC_HOOK_H_

#include <atomic>
#include <utility>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

template <typename T>
class AtomicHook;

template <typename ReturnType, typename... Args>
class AtomicHook<ReturnType (*)(Args...)> {
 public:
  using FnPtr = ReturnType (*)(Args...);

  // A hook whose default does nothing (and returns a value-initialised
  // result).
  constexpr AtomicHook() : AtomicHook(DummyFunction) {}

  constexpr explicit AtomicHook(FnPtr default_fn)
      : hook_(default_fn), default_fn_(default_fn) {}

  AtomicHook(const AtomicHook&) = delete;
  AtomicHook& operator=(const AtomicHook&) = delete;

  // Installs `fn` if the hook still holds its default; a single
  // compare-and-swap, so of two racing registrations exactly one wins. A
  // null `fn` is ignored: installing it would make every later call crash.
  void Store(FnPtr fn) {
    if (fn == nullptr) return;
    FnPtr expected = default_fn_;
    hook_.compare_exchange_strong(expected, fn, std::memory_order_acq_rel,
                                  std::memory_order_acquire);
  }

  template <typename... CallArgs>
  ReturnType operator()(CallArgs&&... args) const {
    return Load()(std::forward<CallArgs>(args)...);
  }

  FnPtr Load() const { return hook_.load(std::memory_order_acquire); }

 private:
  static ReturnType DummyFunction(Args...) { return ReturnType(); }

  std::atomic<FnPtr> hook_;
  const FnPtr default_fn_;
};

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_ATOMIC_HOOK_H_
