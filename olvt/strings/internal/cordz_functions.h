// The Cord sampling decision: a per-thread countdown of new trees, refilled
// with exponentially distributed strides around a process-wide mean.
//
// Every new Cord tree goes through cordz_should_profile(); it costs one
// thread-local decrement except when the countdown runs out.

#ifndef OLVT_STRINGS_INTERNAL_CORDZ_FUNCTIONS_H_
#define OLVT_STRINGS_INTERNAL_CORDZ_FUNCTIONS_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// The mean number of new trees between two sampled ones; 0 or less turns
// sampling off, 1 samples every new tree. Initially 50000.
int32_t get_cordz_mean_interval();
void set_cordz_mean_interval(int32_t mean);

// A thread's countdown and the stride that filled it. A countdown of -1
// marks a thread that has not started.
struct SamplingState {
  int64_t countdown;
  int64_t stride;
};

// Exported so that inline code reads and decrements it.
extern thread_local SamplingState cordz_next_sample;

// The slow path of cordz_should_profile, run when the countdown is at
// most 1. Returns the sampled Cord's weight, or 0 when it is not sampled.
int64_t cordz_should_profile_slow(SamplingState& state);

// Whether the tree being created is sampled: its weight, or 0.
inline int64_t cordz_should_profile() {
  if (cordz_next_sample.countdown > 1) {
    --cordz_next_sample.countdown;
    return 0;
  }
  return cordz_should_profile_slow(cordz_next_sample);
}

// Sets the calling thread's state to {n, n}.
void cordz_set_next_sample_for_testing(int64_t next_sample);

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORDZ_FUNCTIONS_H_
