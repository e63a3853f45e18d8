// The hash-table profile of a given sample recorder at a given time.

#ifndef OLVT_PROFILING_INTERNAL_HASHTABLE_PROFILER_H_
#define OLVT_PROFILING_INTERNAL_HASHTABLE_PROFILER_H_

#include <string>

#include "olvt/base/config.h"
#include "olvt/container/internal/hashtablez_sampler.h"
#include "olvt/profiling/internal/sample_recorder.h"
#include "olvt/status/statusor.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// One sample per live record of `recorder`, valued capacity times sample
// weight, with the record's statistics as labels (each only when not 0)
// and table_age measured against `now`. Always OK.
StatusOr<std::string> MarshalHashtableProfile(
    profiling_internal::SampleRecorder<container_internal::HashtablezInfo>&
        recorder,
    Time now);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_PROFILING_INTERNAL_HASHTABLE_PROFILER_H_
