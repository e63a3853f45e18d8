// ExponentialBiased: gaps between samples drawn from an exponential
// distribution, so that sampling "one event in N on average" is unbiased
// and costs one multiply-add and a logarithm per sample.
//
//   thread_local ExponentialBiased rng;   // zero-initialised, seeds itself
//   int64_t events_to_skip = rng.GetSkipCount(mean);   // mean >= 0
//   int64_t next_sample_in = rng.GetStride(mean);      // >= 1 for mean >= 1
//
// The generator is a 48-bit linear congruential one seeded from the
// object's address; the rounding error of each draw is carried into the
// next, so that the rounded gaps average exactly the requested mean. One
// object belongs to one thread.

#ifndef OLVT_PROFILING_INTERNAL_EXPONENTIAL_BIASED_H_
#define OLVT_PROFILING_INTERNAL_EXPONENTIAL_BIASED_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace profiling_internal {

class ExponentialBiased {
 public:
  // The generator keeps this many bits of state.
  static constexpr int kPrngNumBits = 48;

  // The number of events to skip before the next sample, exponentially
  // distributed with mean `mean`; at most INT64_MAX / 2.
  int64_t GetSkipCount(int64_t mean);

  // GetSkipCount(mean - 1) + 1: the events up to and including the next
  // sampled one.
  int64_t GetStride(int64_t mean);

  // Seeds the generator from the object's address and a process-wide
  // counter (so two objects at one address in turn draw differently). The
  // first draw calls it; calling it again starts a new sequence.
  void Initialize();

  // One step of the generator: the drand48 recurrence modulo 2^48.
  static constexpr uint64_t NextRandom(uint64_t rnd) {
    constexpr uint64_t kMultiplier = 0x5DEECE66D;
    constexpr uint64_t kAddend = 0xB;
    constexpr uint64_t kMask = (uint64_t{1} << kPrngNumBits) - 1;
    return (rnd * kMultiplier + kAddend) & kMask;
  }

 private:
  uint64_t state_ = 0;
  double carry_ = 0;
  bool seeded_ = false;
};

}  // namespace profiling_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_PROFILING_INTERNAL_EXPONENTIAL_BIASED_H_
