// PeriodicSamplerBase: periods 0 and 1, the placement of samples for given
// gaps (through a sampler that replaces the gap source), and the sampling
// rate with real exponential gaps.

#include "olvt/profiling/internal/periodic_sampler.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace profiling_internal {
namespace {

class Sampler final : public PeriodicSamplerBase {
 public:
  explicit Sampler(int period) : period_(period) {}
  void set_period(int period) { period_ = period; }

 private:
  int period() const noexcept override { return period_; }
  int period_;
};

// Draws its gaps from a script instead of the generator.
class ScriptedSampler final : public PeriodicSamplerBase {
 public:
  ScriptedSampler(int period, std::deque<int64_t> gaps)
      : period_(period), gaps_(std::move(gaps)) {}
  std::vector<int> periods_asked;

 private:
  int64_t GetExponentialBiased(int period) noexcept override {
    periods_asked.push_back(period);
    const int64_t gap = gaps_.front();
    gaps_.pop_front();
    return gap;
  }
  int period() const noexcept override { return period_; }
  int period_;
  std::deque<int64_t> gaps_;
};

// The 1-based numbers of the events sampled among the first `events`.
template <typename S>
std::vector<int> SampledEvents(S& sampler, int events) {
  std::vector<int> sampled;
  for (int i = 1; i <= events; ++i) {
    if (sampler.Sample()) sampled.push_back(i);
  }
  return sampled;
}

TEST(PeriodicSampler, PeriodZeroNeverSamples) {
  Sampler sampler(0);
  EXPECT_TRUE(SampledEvents(sampler, 100000).empty());
}

TEST(PeriodicSampler, PeriodOneSamplesEveryEvent) {
  Sampler sampler(1);
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(sampler.Sample()) << i;
}

TEST(PeriodicSampler, PeriodChangesTakeEffect) {
  Sampler sampler(1);
  EXPECT_EQ(SampledEvents(sampler, 10).size(), 10u);
  sampler.set_period(0);
  EXPECT_TRUE(SampledEvents(sampler, 1000).empty());
  sampler.set_period(1);
  EXPECT_EQ(SampledEvents(sampler, 10).size(), 10u);
}

// The first event starts the first gap; after that each gap ends with a
// sampled event.
TEST(PeriodicSampler, SamplesEndEachGap) {
  ScriptedSampler sampler(8, {5, 3, 7, 1, 2, 100});
  EXPECT_EQ(SampledEvents(sampler, 30), (std::vector<int>{5, 8, 15, 16, 18}));
  EXPECT_EQ(sampler.periods_asked, (std::vector<int>(6, 8)));
}

// A first gap of 1 samples the first event and draws the next gap at once.
TEST(PeriodicSampler, FirstGapOfOneSamplesTheFirstEvent) {
  ScriptedSampler sampler(4, {1, 4, 2, 50});
  EXPECT_EQ(SampledEvents(sampler, 10), (std::vector<int>{1, 5, 7}));
}

// Exponential gaps of mean p give about n / p samples in n events: the
// count of a renewal process with exponential gaps has standard deviation
// sqrt(n / p), so six of those bound it.
TEST(PeriodicSampler, SamplesAboutOneEventPerPeriod) {
  constexpr int kEvents = 1000000;
  for (int period : {2, 16, 1000}) {
    SCOPED_TRACE(period);
    Sampler sampler(period);
    int sampled = 0;
    for (int i = 0; i < kEvents; ++i) sampled += sampler.Sample();
    const double expected = static_cast<double>(kEvents) / period;
    EXPECT_NEAR(sampled, expected, 6 * std::sqrt(expected));
  }
}

TEST(PeriodicSampler, MaybeSampleCountsAndConfirmDecides) {
  Sampler sampler(1);
  EXPECT_TRUE(sampler.SubtleMaybeSample());
  EXPECT_TRUE(sampler.SubtleConfirmSample());
  Sampler never(0);
  EXPECT_TRUE(never.SubtleMaybeSample());
  EXPECT_FALSE(never.SubtleConfirmSample());
}

}  // namespace
}  // namespace profiling_internal
OLVT_NAMESPACE_END
}  // namespace olvt
