// The poisoned page: one page mapped with no access rights through the raw
// mmap system call.

#include "olvt/base/internal/poison.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// Returned when no page can be mapped: a non-canonical address, so any
// access to it faults as well.
constexpr uintptr_t kBadPointer = 0xBAD0BAD0BAD0BAD0;

}  // namespace

void* InitializePoisonedPointerInternal() {
  const size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const long mapped = syscall(SYS_mmap, nullptr, page_size, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void* page = reinterpret_cast<void*>(mapped);
  if (page == MAP_FAILED) return reinterpret_cast<void*>(kBadPointer);
  return static_cast<char*>(page) + page_size / 2;
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
