// Test support: the largest single heap allocation since the last reset,
// for tests and fuzz targets that show that a parser allocates in
// proportion to its input, not to the sizes the input claims.
//
//   olvt::time_internal::chrn::testing::ResetLargestAllocation();
//   Parse(input);
//   EXPECT_LE(olvt::time_internal::chrn::testing::LargestAllocation(),
//             16 * input.size() + 65536);

#ifndef OLVT_TIME_INTERNAL_CHRN_TESTING_ALLOCATION_PROBE_H_
#define OLVT_TIME_INTERNAL_CHRN_TESTING_ALLOCATION_PROBE_H_

#include <cstddef>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace testing {

// Starts watching (on first use) and forgets what was seen so far.
void ResetLargestAllocation();
// The size of the largest allocation since the reset, by any thread.
std::size_t LargestAllocation();

}  // namespace testing
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TESTING_ALLOCATION_PROBE_H_
