// Tests of the allocation probe: it sees the allocations of every thread
// through the replacement operator new, and a reset forgets them.

#include "olvt/time/internal/chrn/testing/allocation_probe.h"

#include <new>
#include <thread>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace testing {
namespace {

// Calls of ::operator new itself, which the compiler may not elide.
void AllocateAndFree(std::size_t n) { ::operator delete(::operator new(n)); }

TEST(AllocationProbe, SeesTheLargestAllocationOfAnyThreadUntilAReset) {
  ResetLargestAllocation();
  AllocateAndFree(100000);
  AllocateAndFree(5000);
  EXPECT_EQ(LargestAllocation(), 100000u);
  std::thread([] { AllocateAndFree(300000); }).join();
  EXPECT_GE(LargestAllocation(), 300000u);
  ResetLargestAllocation();
  EXPECT_LT(LargestAllocation(), 100000u);
  AllocateAndFree(7000);
  EXPECT_GE(LargestAllocation(), 7000u);
  EXPECT_LT(LargestAllocation(), 100000u);
}

}  // namespace
}  // namespace testing
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
