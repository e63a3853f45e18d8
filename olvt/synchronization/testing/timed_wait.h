// Test support: when a timed wait may report a timeout. A wait that a post
// (or a Notify) should end may time out only if that post returned at or
// after the wait's deadline, read on the deadline's own clock; a slow
// machine can make a timeout legitimate so, and then it fails no test.
//
//   const auto began = std::chrono::steady_clock::now();
//   ... the wait of kSpan in another thread; the post ...
//   const auto posted = std::chrono::steady_clock::now();
//   EXPECT_TRUE(woken || TimeoutIsLegitimate(began + kSpan, posted));

#ifndef OLVT_SYNCHRONIZATION_TESTING_TIMED_WAIT_H_
#define OLVT_SYNCHRONIZATION_TESTING_TIMED_WAIT_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

// Whether a post that returned at post_returned came too late for a wait
// whose deadline is deadline (a std::chrono time point, or an olvt::Time).
template <typename TimePoint>
bool TimeoutIsLegitimate(const TimePoint& deadline,
                         const TimePoint& post_returned) {
  return post_returned >= deadline;
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_TESTING_TIMED_WAIT_H_
