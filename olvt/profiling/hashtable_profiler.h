// olvt::MarshalHashtableProfile: the profile of the sampled hash tables,
// as one uncompressed protocol-buffer profile (a value type capacity/count,
// one sample per sampled table with its creation stack and statistics as
// labels, and the mappings of the loaded objects).
//
//   olvt::StatusOr<std::string> profile = olvt::MarshalHashtableProfile();
//   if (profile.ok()) {
//     std::string bytes = *std::move(profile);
//     (void)bytes;
//   }
//
// The result is always OK. Safe to call from any thread while tables are
// sampled.

#ifndef OLVT_PROFILING_HASHTABLE_PROFILER_H_
#define OLVT_PROFILING_HASHTABLE_PROFILER_H_

#include <string>

#include "olvt/base/config.h"
#include "olvt/status/statusor.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The profile of the process-wide hash-table sampler, taken now.
StatusOr<std::string> MarshalHashtableProfile();

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_PROFILING_HASHTABLE_PROFILER_H_
