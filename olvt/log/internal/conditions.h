// Rate states of the rate-limited logging statements: one static object per
// statement decides whether this execution logs.
//
//   static olvt::log_internal::LogEveryNState state;
//   if (state.ShouldLog(100)) { ... }   // executions 1, 101, 201, ...
//
// The counters are read and written with separate relaxed operations, so
// concurrent executions of one statement may lose counts; the time of the
// every-n-seconds state is swapped atomically, so of several threads that
// find it due exactly one logs.

#ifndef OLVT_LOG_INTERNAL_CONDITIONS_H_
#define OLVT_LOG_INTERNAL_CONDITIONS_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// True on executions 1, n+1, 2n+1, ...; always false for n <= 0.
class LogEveryNState final {
 public:
  bool ShouldLog(int n);
  uint32_t counter() const { return counter_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> counter_{0};
};

// True on the first n executions only.
class LogFirstNState final {
 public:
  bool ShouldLog(int n);
  uint32_t counter() const { return counter_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> counter_{0};
};

// True on executions 1, 2, 4, 8, ...
class LogEveryPow2State final {
 public:
  bool ShouldLog();
  uint32_t counter() const { return counter_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> counter_{0};
};

// True on the first execution and then once `seconds` of cycle-clock time
// have passed since the last one that logged. A NaN or negative period
// counts as 0 and an infinite or too large one as forever.
class LogEveryNSecState final {
 public:
  bool ShouldLog(double seconds);
  uint32_t counter() const { return counter_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> counter_{0};
  // Cycle-clock ticks after which the next execution logs.
  std::atomic<int64_t> next_log_time_cycles_{0};
};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_CONDITIONS_H_
