// PeriodicSamplerBase: decides, event by event, whether to sample one,
// sampling on average one event per period with exponentially distributed
// gaps. A concrete sampler says what the period is:
//
//   class AllocationSampler final : public PeriodicSamplerBase {
//     int period() const noexcept override { return period_; }
//     int period_ = 1024;
//   };
//   if (sampler.Sample()) RecordThisEvent();
//
// A period of 0 never samples, 1 samples every event. The counting is
// inline; only a sampling decision calls out of line. One sampler belongs
// to one thread.

#ifndef OLVT_PROFILING_INTERNAL_PERIODIC_SAMPLER_H_
#define OLVT_PROFILING_INTERNAL_PERIODIC_SAMPLER_H_

#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/profiling/internal/exponential_biased.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace profiling_internal {

class PeriodicSamplerBase {
 public:
  PeriodicSamplerBase() = default;
  PeriodicSamplerBase(const PeriodicSamplerBase&) = default;
  PeriodicSamplerBase& operator=(const PeriodicSamplerBase&) = default;

  // Counts one event and says whether to sample it.
  inline bool Sample() noexcept {
    return OLVT_PREDICT_FALSE(SubtleMaybeSample()) ? SubtleConfirmSample()
                                                   : false;
  }

  // Counts one event; true when the gap may be over and SubtleConfirmSample
  // must decide.
  inline bool SubtleMaybeSample() noexcept {
    // stride_ holds minus the events left; the counter reaches 1 (or 0,
    // for a sampler that never samples) when the gap is used up.
    return ++stride_ <= 1;
  }

  // The out-of-line half of Sample: draws the next gap and decides.
  bool SubtleConfirmSample() noexcept;

 protected:
  // Not virtual: samplers are never destroyed through this base.
  ~PeriodicSamplerBase() = default;

  // The next gap for `period`; a test may replace it to steer the gaps.
  virtual int64_t GetExponentialBiased(int period) noexcept;

  // The sampling period; 0 never samples, 1 samples every event.
  virtual int period() const noexcept = 0;

 private:
  uint64_t stride_ = 0;
  ExponentialBiased rng_;
};

}  // namespace profiling_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_PROFILING_INTERNAL_PERIODIC_SAMPLER_H_
