// With the default hook, which answers false, the first SampleSlow stops
// its state from ever sampling again and the registry stays empty.

#include <cstdint>
#include <limits>

#include "gtest/gtest.h"
#include "olvt/container/internal/hashtablez_sampler.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

TEST(SampleSlowDefaultTest, NeverSamples) {
  EXPECT_FALSE(OLVT_INTERNAL_C_SYMBOL(OlvtContainerInternalSampleEverything)());
  for (int i = 0; i < 3; ++i) {
    SamplingState state{0, 5};
    EXPECT_EQ(SampleSlow(state, 16, 8, 16, 1), nullptr);
    EXPECT_EQ(state.next_sample, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(state.sample_stride, std::numeric_limits<int64_t>::max());
  }
  int live = 0;
  GlobalHashtablezSampler().Iterate([&](const HashtablezInfo&) { ++live; });
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
