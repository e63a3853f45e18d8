// Memory-usage estimates of a Cord's tree.

#ifndef OLVT_STRINGS_INTERNAL_CORD_ANALYSIS_H_
#define OLVT_STRINGS_INTERNAL_CORD_ANALYSIS_H_

#include <cstddef>

#include "olvt/base/config.h"
#include "olvt/strings/internal/cord_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// Every node reached, in full, each time it is reached.
size_t GetEstimatedMemoryUsage(const CordRep* rep);
// Every node reached, divided among the references on its path.
size_t GetEstimatedFairShareMemoryUsage(const CordRep* rep);
// Every distinct node once.
size_t GetMorePreciseMemoryUsage(const CordRep* rep);

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORD_ANALYSIS_H_
