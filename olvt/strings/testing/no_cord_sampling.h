// Test support: turns off Cord sampling for a whole test program. A sampled
// Cord allocates at a point of its own choosing (its record, and once per
// process the queue that records join), so a test that counts allocations
// or sweeps failure points needs every run of a call to allocate alike.
//
//   const auto* const kNoSampling = NoCordSampling::Install();

#ifndef OLVT_STRINGS_TESTING_NO_CORD_SAMPLING_H_
#define OLVT_STRINGS_TESTING_NO_CORD_SAMPLING_H_

#include "gtest/gtest.h"
#include "olvt/base/config.h"
#include "olvt/strings/internal/cordz_functions.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

class NoCordSampling : public ::testing::Environment {
 public:
  void SetUp() override { set_cordz_mean_interval(0); }

  // Registers the environment before the tests run.
  static ::testing::Environment* Install() {
    return ::testing::AddGlobalTestEnvironment(new NoCordSampling);
  }
};

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_TESTING_NO_CORD_SAMPLING_H_
