// FutexImpl: the three futex operations the futex waiter needs, on the
// process-private futex, each returning 0 or a negated errno.
//
//   std::atomic<int32_t> word{0};
//   int err = FutexImpl::WaitRelativeTimeout(&word, 0, &ts);  // -ETIMEDOUT?
//   FutexImpl::Wake(&word, 1);

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_FUTEX_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_FUTEX_H_

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t),
              "futex words must be plain 32-bit words");

class FutexImpl {
 public:
  // Sleeps while *word holds `value`, for at most the span *rel_timeout
  // (forever when null), measured on the monotonic clock.
  static int WaitRelativeTimeout(std::atomic<int32_t>* word, int32_t value,
                                 const struct timespec* rel_timeout) {
    // The kernel may write the timeout back; pass a copy.
    struct timespec copy;
    struct timespec* timeout = nullptr;
    if (rel_timeout != nullptr) {
      copy = *rel_timeout;
      timeout = &copy;
    }
    return Result(syscall(SYS_futex, Word(word),
                          FUTEX_WAIT | FUTEX_PRIVATE_FLAG, value, timeout));
  }

  // Sleeps while *word holds `value`, until the realtime instant
  // *abs_timeout (forever when null).
  static int WaitAbsoluteTimeout(std::atomic<int32_t>* word, int32_t value,
                                 const struct timespec* abs_timeout) {
    return Result(
        syscall(SYS_futex, Word(word),
                FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG | FUTEX_CLOCK_REALTIME,
                value, abs_timeout, nullptr, FUTEX_BITSET_MATCH_ANY));
  }

  // Wakes up to `count` threads sleeping on `word`.
  static int Wake(std::atomic<int32_t>* word, int32_t count) {
    return Result(
        syscall(SYS_futex, Word(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count));
  }

 private:
  static int32_t* Word(std::atomic<int32_t>* word) {
    return reinterpret_cast<int32_t*>(word);
  }
  // 0 for success (a wake reports how many it woke), else minus errno.
  static int Result(long rc) { return rc < 0 ? -errno : 0; }
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_FUTEX_H_
