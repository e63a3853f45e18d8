// Watches allocation sizes by observing the replacement global operator
// new of the exception-safety test support, which this target links.

#include "olvt/time/internal/chrn/testing/allocation_probe.h"

#include <atomic>
#include <cstddef>

#include "olvt/base/config.h"
#include "olvt/base/testing/exception_safety.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace testing {
namespace {

std::atomic<std::size_t> largest{0};

void Note(void*, std::size_t n) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (n > seen &&
         !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

const base_internal::HeapObserver kObserver = {Note, nullptr};

}  // namespace

void ResetLargestAllocation() {
  static const bool observing =
      (base_internal::AddHeapObserver(&kObserver), true);
  static_cast<void>(observing);
  largest.store(0, std::memory_order_relaxed);
}

std::size_t LargestAllocation() {
  return largest.load(std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
