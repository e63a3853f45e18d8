// Thin wrappers over the process-private futex system call, for the
// library's sleeping primitives.
//
//   while (word.load() == kBusy) FutexWait(&word, kBusy);   // sleeps
//   FutexWake(&word, /*count=*/1);

#ifndef OLVT_BASE_INTERNAL_FUTEX_H_
#define OLVT_BASE_INTERNAL_FUTEX_H_

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
              "futex words must be plain 32-bit words");

// Sleeps while *word holds `expected`, until woken. Returns the system
// call's result: 0, or -1 with errno set (EAGAIN when the word had already
// changed, EINTR on a signal). Spurious returns happen; callers loop.
inline long FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word),
                 FUTEX_WAIT | FUTEX_PRIVATE_FLAG, expected, nullptr);
}

// Wakes up to `count` threads sleeping on `word`.
inline long FutexWake(std::atomic<uint32_t>* word, int count) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word),
                 FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count);
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_FUTEX_H_
