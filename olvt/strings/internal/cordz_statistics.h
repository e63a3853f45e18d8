// The statistics of one sampled Cord.

#ifndef OLVT_STRINGS_INTERNAL_CORDZ_STATISTICS_H_
#define OLVT_STRINGS_INTERNAL_CORDZ_STATISTICS_H_

#include <cstddef>

#include "olvt/base/config.h"
#include "olvt/strings/internal/cordz_update_tracker.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

struct CordSampleStatistics {
  using MethodIdentifier = CordzUpdateTracker::MethodIdentifier;

  struct NodeCounts {
    size_t flat = 0;
    size_t flat_64 = 0;
    size_t flat_128 = 0;
    size_t flat_256 = 0;
    size_t flat_512 = 0;
    size_t flat_1k = 0;
    size_t external = 0;
    size_t substring = 0;
    size_t reserved_1 = 0;  // always 0
    size_t reserved_2 = 0;  // always 0
    size_t btree = 0;
    size_t crc = 0;
  };

  // The Cord's byte size.
  size_t size = 0;
  // Every node reached counted in full.
  size_t estimated_memory_usage = 0;
  // Every node reached counted by its share among its holders.
  size_t estimated_fair_share_memory_usage = 0;
  size_t node_count = 0;
  NodeCounts node_counts;
  MethodIdentifier method = CordzUpdateTracker::kMethodUnknown;
  MethodIdentifier parent_method = CordzUpdateTracker::kMethodUnknown;
  CordzUpdateTracker update_tracker;
};

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORDZ_STATISTICS_H_
