// The rate states' decisions.

#include "olvt/log/internal/conditions.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "olvt/base/internal/cycleclock.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

// Takes the counter's value and stores it plus one: a lost update under a
// race only loses a count.
uint32_t LossyIncrement(std::atomic<uint32_t>* counter) {
  const uint32_t value = counter->load(std::memory_order_relaxed);
  counter->store(value + 1, std::memory_order_relaxed);
  return value;
}

// now + seconds * frequency in ticks, without the undefined conversion of
// a NaN, infinite or out-of-range double.
int64_t NextLogTime(int64_t now, double seconds) {
  if (!(seconds > 0)) return now;
  const double next =
      std::fma(seconds, olvt::base_internal::CycleClock::Frequency(),
               static_cast<double>(now));
  // 2^63, the first double past the int64 range.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(next < kLimit)) return std::numeric_limits<int64_t>::max();
  if (next < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(next);
}

}  // namespace

bool LogEveryNState::ShouldLog(int n) {
  if (n <= 0) return false;
  return LossyIncrement(&counter_) % static_cast<uint32_t>(n) == 0;
}

bool LogFirstNState::ShouldLog(int n) {
  const uint32_t value = counter_.load(std::memory_order_relaxed);
  if (static_cast<int64_t>(value) < static_cast<int64_t>(n)) {
    counter_.store(value + 1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

bool LogEveryPow2State::ShouldLog() {
  const uint32_t new_value = LossyIncrement(&counter_) + 1;
  return (new_value & (new_value - 1)) == 0;
}

bool LogEveryNSecState::ShouldLog(double seconds) {
  LossyIncrement(&counter_);
  const int64_t now = olvt::base_internal::CycleClock::Now();
  int64_t next = next_log_time_cycles_.load(std::memory_order_relaxed);
  do {
    if (now <= next) return false;
  } while (!next_log_time_cycles_.compare_exchange_weak(
      next, NextLogTime(now, seconds), std::memory_order_relaxed,
      std::memory_order_relaxed));
  return true;
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
