// RunTestHook: calls the function a test has set in a hook slot, if any.
//
// A test parks a thread inside a one-time set-up (to fork while the set-up
// is under way, say) by setting a slot that the set-up runs at a fixed
// point. Unlike AtomicHook, a slot may be set and cleared again; it costs
// the set-up one acquire load while it is empty.
//
//   std::atomic<void (*)()> set_up_hook{nullptr};
//   RunTestHook(set_up_hook);

#ifndef OLVT_BASE_INTERNAL_TEST_HOOK_H_
#define OLVT_BASE_INTERNAL_TEST_HOOK_H_

#include <atomic>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

inline void RunTestHook(const std::atomic<void (*)()>& hook) {
  if (void (*fn)() = hook.load(std::memory_order_acquire)) fn();
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_TEST_HOOK_H_
