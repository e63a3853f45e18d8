// The standard-library waiter: pending wake-ups counted under a std::mutex
// and signalled through a std::condition_variable.

#include "olvt/synchronization/internal/stdcpp_waiter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

// The longest span handed to wait_for. The library adds the span to
// steady_clock::now(), which overflows for spans near the maximum; a
// longer deadline is reached by waiting again.
constexpr std::chrono::nanoseconds kMaxWaitFor = std::chrono::hours(24 * 365);

}  // namespace

StdcppWaiter::StdcppWaiter() : waiter_count_(0), wakeup_count_(0) {}

bool StdcppWaiter::Wait(KernelTimeout t) {
  std::unique_lock<std::mutex> lock(mu_);
  ++waiter_count_;
  bool first_pass = true;
  while (wakeup_count_ == 0) {
    if (!first_pass) MaybeBecomeIdle();
    if (!t.has_timeout()) {
      cv_.wait(lock);
    } else {
      std::cv_status status;
      if (t.is_relative_timeout()) {
        const std::chrono::nanoseconds left = t.ToChronoDuration();
        status = cv_.wait_for(lock, left < kMaxWaitFor ? left : kMaxWaitFor);
      } else {
        status = cv_.wait_until(lock, t.ToChronoTimePoint());
      }
      // A clamped wait_for can time out before the deadline itself; that
      // is a spurious wake-up.
      if (status == std::cv_status::timeout && t.InNanosecondsFromNow() == 0) {
        --waiter_count_;
        return false;
      }
    }
    first_pass = false;
  }
  --wakeup_count_;
  --waiter_count_;
  return true;
}

void StdcppWaiter::Post() {
  std::lock_guard<std::mutex> lock(mu_);
  ++wakeup_count_;
  InternalCondVarPoke();
}

void StdcppWaiter::Poke() {
  std::lock_guard<std::mutex> lock(mu_);
  InternalCondVarPoke();
}

void StdcppWaiter::InternalCondVarPoke() {
  if (waiter_count_ != 0) cv_.notify_one();
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
