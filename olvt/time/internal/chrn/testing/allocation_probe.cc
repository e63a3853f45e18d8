// Watches allocation sizes: through the sanitizers' malloc hook when the
// program is built with one (which sees operator new too), otherwise by
// replacing the global operator new of the program that links this.

#include "olvt/time/internal/chrn/testing/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "olvt/base/config.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define OLVT_ALLOCATION_PROBE_SANITIZER_HOOK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OLVT_ALLOCATION_PROBE_SANITIZER_HOOK 1
#endif

#ifdef OLVT_ALLOCATION_PROBE_SANITIZER_HOOK
#include <sanitizer/allocator_interface.h>
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace testing {
namespace {

std::atomic<std::size_t> largest{0};

void Note(std::size_t n) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (n > seen &&
         !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

#ifdef OLVT_ALLOCATION_PROBE_SANITIZER_HOOK
void MallocHook(const volatile void*, std::size_t n) { Note(n); }
void FreeHook(const volatile void*) {}
#endif

}  // namespace

void ResetLargestAllocation() {
#ifdef OLVT_ALLOCATION_PROBE_SANITIZER_HOOK
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
  (void)installed;
#endif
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

#ifndef OLVT_ALLOCATION_PROBE_SANITIZER_HOOK
void* operator new(std::size_t n) {
  olvt::time_internal::chrn::testing::Note(n);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
