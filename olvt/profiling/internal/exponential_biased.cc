// Exponentially distributed sampling gaps from a 48-bit generator, with the
// rounding error carried from draw to draw.

#include "olvt/profiling/internal/exponential_biased.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace profiling_internal {
namespace {

// Draws keep the top 26 bits of the state: the uniform value is
// (r + 1) / 2^26 in (0, 1].
constexpr int kUniformBits = 26;

// Steps taken after seeding, so that nearby addresses diverge.
constexpr int kWarmUpSteps = 20;

// Gaps are clamped here, far above any useful period, so that a caller
// adding two of them cannot overflow.
constexpr int64_t kMaxSkip = std::numeric_limits<int64_t>::max() / 2;

}  // namespace

int64_t ExponentialBiased::GetSkipCount(int64_t mean) {
  if (!seeded_) Initialize();
  state_ = NextRandom(state_);
  const uint64_t r = state_ >> (kPrngNumBits - kUniformBits);
  const double q = static_cast<double>(r) + 1.0;
  // mean * -ln(q / 2^26), written as a multiple of log2 so that the
  // division by 2^26 is the exact subtraction of 26.
  const double interval =
      std::fma(std::log2(q) - kUniformBits,
               -std::log(2.0) * static_cast<double>(mean), carry_);
  if (interval > static_cast<double>(kMaxSkip)) return kMaxSkip;
  const double value = std::nearbyint(interval);
  carry_ = interval - value;
  return static_cast<int64_t>(value);
}

int64_t ExponentialBiased::GetStride(int64_t mean) {
  return GetSkipCount(mean - 1) + 1;
}

void ExponentialBiased::Initialize() {
  static std::atomic<uint32_t> seed_counter{0};
  uint64_t r = reinterpret_cast<uintptr_t>(this) +
               seed_counter.fetch_add(1, std::memory_order_relaxed);
  for (int i = 0; i < kWarmUpSteps; ++i) r = NextRandom(r);
  state_ = r;
  seeded_ = true;
}

}  // namespace profiling_internal
OLVT_NAMESPACE_END
}  // namespace olvt
