// The sampling decision of PeriodicSamplerBase, taken when the inline
// countdown runs out.

#include "olvt/profiling/internal/periodic_sampler.h"

#include <cstdint>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace profiling_internal {

int64_t PeriodicSamplerBase::GetExponentialBiased(int period) noexcept {
  return rng_.GetStride(period);
}

bool PeriodicSamplerBase::SubtleConfirmSample() noexcept {
  const int current_period = period();
  if (OLVT_PREDICT_FALSE(current_period < 2)) {
    stride_ = 0;
    return current_period == 1;
  }
  if (OLVT_PREDICT_FALSE(stride_ == 1)) {
    // The first event since construction starts the first gap instead of
    // being sampled: it counts as the gap's first event.
    const int64_t s = GetExponentialBiased(current_period);
    stride_ = static_cast<uint64_t>(-s);
    if (s > 1) {
      stride_ = static_cast<uint64_t>(1 - s);
      return false;
    }
  }
  stride_ = static_cast<uint64_t>(-GetExponentialBiased(current_period));
  return true;
}

}  // namespace profiling_internal
OLVT_NAMESPACE_END
}  // namespace olvt
