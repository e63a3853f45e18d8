// The sampling countdown's slow path and the mean interval.

#include "olvt/strings/internal/cordz_functions.h"

#include <atomic>
#include <cstdint>

#include "olvt/profiling/internal/exponential_biased.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

std::atomic<int32_t> g_cordz_mean_interval{50000};

// With sampling off the mean is looked at again only this often.
constexpr int64_t kIntervalIfDisabled = 1 << 16;

thread_local profiling_internal::ExponentialBiased cordz_stride_generator;

}  // namespace

thread_local SamplingState cordz_next_sample = {-1, 1};

int32_t get_cordz_mean_interval() {
  return g_cordz_mean_interval.load(std::memory_order_acquire);
}

void set_cordz_mean_interval(int32_t mean) {
  g_cordz_mean_interval.store(mean, std::memory_order_release);
}

int64_t cordz_should_profile_slow(SamplingState& state) {
  const int32_t mean = get_cordz_mean_interval();
  if (mean <= 0) {
    state = {kIntervalIfDisabled, kIntervalIfDisabled};
    return 0;
  }
  if (mean == 1) {
    state = {1, 1};
    return 1;
  }
  if (state.countdown <= 0) {
    const bool initialized = state.countdown != -1;
    const int64_t old_stride = state.stride;
    const int64_t stride = cordz_stride_generator.GetStride(mean);
    state = {stride, stride};
    if (initialized) return old_stride;
    // A thread's first tree draws the first stride and counts itself
    // against it.
    const bool sample = state.countdown > 1
                            ? (--state.countdown, false)
                            : cordz_should_profile_slow(state) > 0;
    return sample ? old_stride : 0;
  }
  --state.countdown;
  return 0;
}

void cordz_set_next_sample_for_testing(int64_t next_sample) {
  cordz_next_sample = {next_sample, next_sample};
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
