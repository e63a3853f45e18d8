// Test support: the calling thread's voluntary context switches so far. A
// call that leaves the count unchanged never slept, however long it took to
// run, so a test can tell a sleep from a busy return without timing it.
//
//   const long before = olvt::time_internal::VoluntarySwitches();
//   olvt::SleepFor(olvt::ZeroDuration());
//   EXPECT_EQ(olvt::time_internal::VoluntarySwitches(), before);

#ifndef OLVT_TIME_TESTING_VOLUNTARY_SWITCHES_H_
#define OLVT_TIME_TESTING_VOLUNTARY_SWITCHES_H_

#include <sys/resource.h>

#include "gtest/gtest.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {

inline long VoluntarySwitches() {
  struct rusage usage;
  EXPECT_EQ(getrusage(RUSAGE_THREAD, &usage), 0);
  return usage.ru_nvcsw;
}

}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_TESTING_VOLUNTARY_SWITCHES_H_
