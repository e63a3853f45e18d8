// The alias table against std::discrete_distribution, the ziggurat table
// against its construction rule, and samples of both distributions against
// the probabilities and moments they must have. Sampling uses fixed seeds,
// so each statistical bound is checked on the same draws every run; the
// bounds are several standard errors wide.

#include <cmath>
#include <cstdint>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/random/discrete_distribution.h"
#include "olvt/random/gaussian_distribution.h"
#include "olvt/random/random.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using random_internal::gaussian_distribution_base;
using random_internal::InitDiscreteDistribution;
using Table = std::vector<std::pair<double, size_t>>;

// The probability of each outcome that sampling from the table gives.
std::vector<double> ImpliedProbabilities(const Table& q) {
  const double n = static_cast<double>(q.size());
  std::vector<double> p(q.size(), 0.0);
  for (size_t i = 0; i < q.size(); ++i) {
    p[i] += q[i].first / n;
    p[q[i].second] += (1.0 - q[i].first) / n;
  }
  return p;
}

// Wilson and Hilferty's approximation of the chi-squared quantile with
// `dof` degrees of freedom at the standard normal quantile z.
double ChiSquaredCritical(double dof, double z) {
  const double a = 2.0 / (9.0 * dof);
  return dof * std::pow(1.0 - a + z * std::sqrt(a), 3);
}

// z for an upper tail of 1e-4.
constexpr double kZ4 = 3.719;

TEST(InitDiscreteDistribution, StatedCases) {
  struct Case {
    std::vector<double> weights, normalised;
    Table table;
  };
  const Case cases[] = {
      {{1, 1}, {0.5, 0.5}, {{1.0, 0}, {1.0, 1}}},
      {{0.2, 0.8}, {0.2, 0.8}, {{0.4, 1}, {1.0, 1}}},
      {{7}, {1.0}, {{1.0, 0}}},
      {{0.5}, {1.0}, {{1.0, 0}}},
      {{0, 1}, {0, 1}, {{0.0, 1}, {1.0, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<double> weights = c.weights;
    EXPECT_EQ(InitDiscreteDistribution(&weights), c.table);
    EXPECT_EQ(weights, c.normalised);
  }
}

TEST(InitDiscreteDistribution, WeightsNearOneAreLeftUnscaled) {
  std::vector<double> weights = {0.25, 0.25, 0.5 + 5e-7};
  const std::vector<double> original = weights;
  InitDiscreteDistribution(&weights);
  EXPECT_EQ(weights, original);
  std::vector<double> scaled = {0.25, 0.25, 0.5 + 2e-6};
  InitDiscreteDistribution(&scaled);
  EXPECT_NE(scaled[2], 0.5 + 2e-6);
}

TEST(InitDiscreteDistribution, TableGivesTheStandardLibrarysProbabilities) {
  std::mt19937_64 rng(10);
  std::uniform_real_distribution<double> weight(0.0, 10.0);
  for (int trial = 0; trial < 200; ++trial) {
    const size_t n = 1 + rng() % 100;
    std::vector<double> weights(n);
    for (double& w : weights) w = (rng() % 5 == 0) ? 0.0 : weight(rng);
    if (trial % 7 == 0) weights[0] = 1e-300;  // a tiny but non-zero weight
    weights.back() += 1.0;                    // never all zero
    const std::vector<double> want =
        std::discrete_distribution<int>(weights.begin(), weights.end())
            .probabilities();
    std::vector<double> copy = weights;
    const Table q = InitDiscreteDistribution(&copy);
    ASSERT_EQ(q.size(), n);
    const std::vector<double> got = ImpliedProbabilities(q);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(got[i], want[i], 1e-12) << "trial " << trial << " i " << i;
      EXPECT_GE(q[i].first, 0.0);
      EXPECT_LE(q[i].first, 1.0);
      EXPECT_LT(q[i].second, n);
      if (want[i] == 0.0) {
        EXPECT_EQ(q[i].first, 0.0);
      }
    }
  }
}

TEST(DiscreteDistribution, SampledFrequenciesPassChiSquared) {
  const std::vector<double> weights = {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10};
  discrete_distribution<int> dist(weights.begin(), weights.end());
  EXPECT_EQ(dist.min(), 0);
  EXPECT_EQ(dist.max(), 10);
  std::seed_seq seq{20250814};
  BitGen gen(seq);
  constexpr int kDraws = 200000;
  std::vector<int> counts(weights.size(), 0);
  for (int i = 0; i < kDraws; ++i) {
    const int v = dist(gen);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 10);
    ++counts[v];
  }
  EXPECT_EQ(counts[4], 0);  // weight 0 is never drawn
  const std::vector<double> p = dist.probabilities();
  double chi2 = 0;
  int bins = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (p[i] == 0) continue;
    const double expected = p[i] * kDraws;
    chi2 += (counts[i] - expected) * (counts[i] - expected) / expected;
    ++bins;
  }
  EXPECT_LT(chi2, ChiSquaredCritical(bins - 1, kZ4));
}

TEST(DiscreteDistribution, WorksWithStandardEnginesAndMatchesStdParams) {
  discrete_distribution<int> dist({1, 3});
  std::discrete_distribution<int> peer({1, 3});
  EXPECT_EQ(dist.probabilities(), peer.probabilities());
  std::mt19937 engine(1);
  int ones = 0;
  for (int i = 0; i < 40000; ++i) ones += dist(engine);
  // Binomial(40000, 3/4): standard deviation about 87.
  EXPECT_NEAR(ones, 30000, 500);
  discrete_distribution<int> empty;
  EXPECT_EQ(empty.probabilities(), std::vector<double>{1.0});
  EXPECT_EQ(empty(engine), 0);
  discrete_distribution<int> ramp(4, 0.0, 4.0, [](double x) { return x; });
  EXPECT_EQ(ramp.probabilities(),
            (std::vector<double>{0.0625, 0.1875, 0.3125, 0.4375}));
}

// How a case moves its weights away: the distribution or its parameters,
// by construction or by assignment.
enum class MoveAway {
  kConstructDistribution,
  kAssignDistribution,
  kConstructParam,
  kAssignParam
};
constexpr MoveAway kMoveAways[] = {
    MoveAway::kConstructDistribution, MoveAway::kAssignDistribution,
    MoveAway::kConstructParam, MoveAway::kAssignParam};

// The distribution left behind when `weights` are moved away as `how`
// says; a moved-from param_type is used through a distribution built from
// it.
discrete_distribution<int> LeftBehind(const std::vector<double>& weights,
                                      MoveAway how) {
  using Dist = discrete_distribution<int>;
  using Param = Dist::param_type;
  Dist dist(weights.begin(), weights.end());
  Param param(weights.begin(), weights.end());
  switch (how) {
    case MoveAway::kConstructDistribution: {
      Dist taken(std::move(dist));
      return dist;
    }
    case MoveAway::kAssignDistribution: {
      Dist taken({1.0, 2.0});
      taken = std::move(dist);
      return dist;
    }
    case MoveAway::kConstructParam: {
      Param taken(std::move(param));
      return Dist(param);
    }
    case MoveAway::kAssignParam: {
      Param taken;
      taken = std::move(param);
      return Dist(param);
    }
  }
  return dist;
}

// A distribution or parameter set left moved from samples as a
// default-constructed one does, bit for bit and drawing the same bits from
// the engine, and answers min, max, probabilities and samples as
// std::discrete_distribution does with an empty table (the oracle: the
// standard library's default-constructed distribution holds no weights;
// its moves copy, so its moved-from objects keep theirs); a value
// assigned into it afterwards is used. Seeded random weight vectors, every
// way of moving away.
TEST(DiscreteDistribution, MovedFromAnswersAsTheStandardOneAndADefaultOne) {
  std::mt19937 rng(7103);
  std::uniform_int_distribution<int> size(1, 24);
  std::uniform_int_distribution<int> weight(0, 9);
  for (int c = 0; c < 3000; ++c) {
    std::vector<double> weights(static_cast<size_t>(size(rng)));
    for (double& w : weights) w = weight(rng);
    weights.back() += 1;  // never all zero
    const MoveAway how = kMoveAways[c % 4];
    SCOPED_TRACE(testing::Message() << "case " << c << ", move " << c % 4);

    discrete_distribution<int> moved = LeftBehind(weights, how);
    std::discrete_distribution<int> oracle;
    discrete_distribution<int> fresh;
    EXPECT_EQ(moved.min(), oracle.min());
    EXPECT_EQ(moved.max(), oracle.max());
    EXPECT_EQ(moved.probabilities(), oracle.probabilities());
    EXPECT_EQ(moved.param().probabilities(), oracle.param().probabilities());
    EXPECT_EQ(moved, fresh);
    EXPECT_EQ(moved.param(), fresh.param());

    std::mt19937_64 engine(static_cast<uint64_t>(c));
    std::mt19937_64 default_engine(static_cast<uint64_t>(c));
    std::mt19937_64 oracle_engine(static_cast<uint64_t>(c));
    discrete_distribution<int> sampler({1.0, 1.0});
    for (int i = 0; i < 4; ++i) {
      const int want = oracle(oracle_engine);
      EXPECT_EQ(moved(engine), want);
      EXPECT_EQ(sampler(engine, moved.param()), want);
      discrete_distribution<int> copy(moved.param());
      EXPECT_EQ(copy(engine), want);
      EXPECT_EQ(fresh(default_engine), want);
      EXPECT_EQ(sampler(default_engine, fresh.param()), want);
      EXPECT_EQ(fresh(default_engine), want);
    }
    EXPECT_EQ(engine, default_engine);

    moved = discrete_distribution<int>(weights.begin(), weights.end());
    EXPECT_EQ(moved.probabilities(),
              std::discrete_distribution<int>(weights.begin(), weights.end())
                  .probabilities());
    EXPECT_EQ(moved.max(), static_cast<int>(weights.size()) - 1);
  }
}

// ---- The ziggurat table ----

const gaussian_distribution_base::Tables& Zg() {
  return gaussian_distribution_base::zg_;
}

TEST(ZigguratTable, StatedEdgesHoldExactly) {
  EXPECT_EQ(Zg().x[0], 3.7130862467425505);
  EXPECT_EQ(Zg().x[1], 3.442619855899);
  EXPECT_EQ(Zg().x[127], 0.27232086481394774);
  EXPECT_EQ(Zg().x[128], 0.0);
  EXPECT_EQ(Zg().f[128], 1.0);
}

TEST(ZigguratTable, FollowsTheAccumulatingRecurrenceBitForBit) {
  const double r = gaussian_distribution_base::kR;
  const double v = gaussian_distribution_base::kV;
  double f = std::exp(-r * r / 2);
  EXPECT_EQ(Zg().x[0], v / f);
  double x = r;
  for (int i = 1; i < 127; ++i) {
    f += v / x;
    x = std::sqrt(-2 * std::log(f));
    ASSERT_EQ(Zg().x[i + 1], x) << i + 1;
  }
}

TEST(ZigguratTable, DensitiesMatchEdgesAndLayersHaveEqualArea) {
  const double v = gaussian_distribution_base::kV;
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(Zg().f[i], std::exp(-Zg().x[i] * Zg().x[i] / 2)) << i;
    EXPECT_GT(Zg().x[i], Zg().x[i + 1]) << i;
  }
  EXPECT_NEAR(Zg().x[0] * Zg().f[1], v, 1e-17);
  // Rounding accumulates over the 126 steps of the recurrence, so the top
  // layers stray by about 1e-11 from V.
  for (int i = 1; i < 128; ++i) {
    EXPECT_NEAR(Zg().x[i] * (Zg().f[i + 1] - Zg().f[i]), v, 1e-10) << i;
  }
  // The base layer is the rectangle [0, R] x [0, f(R)] plus the tail
  // beyond R: its area is V as well.
  const double tail =
      std::sqrt(std::acos(-1.0) / 2) *
      std::erfc(gaussian_distribution_base::kR / std::sqrt(2.0));
  EXPECT_NEAR(Zg().x[1] * Zg().f[1] + tail, v, 1e-10);
  // The exact top edge (high-precision arithmetic) is 0.27232086481394268.
  EXPECT_NEAR(Zg().x[127], 0.27232086481394268, 1e-13);
}

// ---- Gaussian sampling ----

double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(GaussianDistribution, MomentsAndTailsOfTheStandardNormal) {
  std::seed_seq seq{1, 2, 3, 4};
  BitGen gen(seq);
  gaussian_distribution<double> dist;
  constexpr int kDraws = 1000000;
  double sum = 0, sum2 = 0, sum3 = 0, sum4 = 0;
  int beyond[4] = {};  // |z| > 1, 2, 3 and z > R
  for (int i = 0; i < kDraws; ++i) {
    const double z = dist(gen);
    sum += z;
    sum2 += z * z;
    sum3 += z * z * z;
    sum4 += z * z * z * z;
    for (int k = 1; k <= 3; ++k) beyond[k - 1] += std::fabs(z) > k;
    beyond[3] += z > gaussian_distribution_base::kR;
  }
  const double n = kDraws;
  const double mean = sum / n;
  const double variance = sum2 / n - mean * mean;
  // Standard errors: 1/sqrt(n) = 0.001 for the mean, sqrt(2/n) = 0.0014
  // for the variance, sqrt(15/n) for the skewness's third moment and
  // sqrt(96/n) for the fourth moment; bounds are 5 of them.
  EXPECT_NEAR(mean, 0.0, 0.005);
  EXPECT_NEAR(variance, 1.0, 0.0071);
  EXPECT_NEAR(sum3 / n, 0.0, 5 * std::sqrt(15 / n));
  EXPECT_NEAR(sum4 / n, 3.0, 5 * std::sqrt(96 / n));
  const double tails[4] = {2 * NormalCdf(-1), 2 * NormalCdf(-2),
                           2 * NormalCdf(-3),
                           NormalCdf(-gaussian_distribution_base::kR)};
  for (int k = 0; k < 4; ++k) {
    const double p = tails[k];
    EXPECT_NEAR(beyond[k] / n, p, 5 * std::sqrt(p * (1 - p) / n)) << k;
  }
}

TEST(GaussianDistribution, BinnedSamplesPassChiSquared) {
  std::seed_seq seq{99};
  BitGen gen(seq);
  gaussian_distribution<double> dist;
  // 40 bins of width 0.2 over [-4, 4] plus the two outer tails.
  constexpr int kBins = 42;
  constexpr int kDraws = 400000;
  std::vector<int> counts(kBins, 0);
  for (int i = 0; i < kDraws; ++i) {
    const double z = dist(gen);
    int bin = z < -4   ? 0
              : z >= 4 ? kBins - 1
                       : 1 + static_cast<int>((z + 4) / 0.2);
    if (bin > kBins - 2 && z < 4) bin = kBins - 2;
    ++counts[bin];
  }
  double chi2 = 0;
  for (int b = 0; b < kBins; ++b) {
    const double lo = b == 0 ? -INFINITY : -4 + 0.2 * (b - 1);
    const double hi = b == kBins - 1 ? INFINITY : -4 + 0.2 * b;
    const double expected = (NormalCdf(hi) - NormalCdf(lo)) * kDraws;
    chi2 += (counts[b] - expected) * (counts[b] - expected) / expected;
  }
  EXPECT_LT(chi2, ChiSquaredCritical(kBins - 1, kZ4));
}

TEST(GaussianDistribution, ScalesByMeanAndStandardDeviation) {
  std::seed_seq seq{5};
  BitGen gen(seq);
  gaussian_distribution<float> dist(10.0f, 2.0f);
  EXPECT_EQ(dist.mean(), 10.0f);
  EXPECT_EQ(dist.stddev(), 2.0f);
  double sum = 0, sum2 = 0;
  constexpr int kDraws = 200000;
  for (int i = 0; i < kDraws; ++i) {
    const double x = dist(gen);
    sum += x;
    sum2 += x * x;
  }
  const double mean = sum / kDraws;
  EXPECT_NEAR(mean, 10.0, 5 * 2 / std::sqrt(kDraws));
  EXPECT_NEAR(sum2 / kDraws - mean * mean, 4.0,
              5 * 4 * std::sqrt(2.0 / kDraws));
  // Same seed, same values; works over a standard engine too.
  std::seed_seq s1{6}, s2{6};
  BitGen g1(s1), g2(s2);
  gaussian_distribution<double> d;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(d(g1), d(g2));
  std::mt19937 engine(3);
  EXPECT_TRUE(std::isfinite(d(engine)));
}

// Building the alias table with each allocation failing in turn, and with
// a weight function that throws: a throw leaks nothing, and a completed
// build gives the table of an unarmed one.
TEST(DiscreteDistribution, ThrowsOrBuildsUnderAFailingAllocation) {
  using base_internal::FailureMode;
  using base_internal::FailureModeName;
  using base_internal::FailureRun;
  using base_internal::kFailureModes;
  using base_internal::RunWithFailingAllocation;
  using base_internal::ScopedHeapCheck;
  const std::vector<double> weights = {1, 0, 3, 2, 5, 0.5, 7};
  const discrete_distribution<int> want(weights.begin(), weights.end());
  for (const FailureMode mode : kFailureModes) {
    SCOPED_TRACE(FailureModeName(mode));
    base_internal::SweepFailurePoints([&](long k) {
      ScopedHeapCheck heap;
      std::optional<discrete_distribution<int>> got;
      const FailureRun run = RunWithFailingAllocation(
          k, mode, [&] { got.emplace(weights.begin(), weights.end()); });
      if (run.threw) {
        EXPECT_EQ(heap.leaked_blocks(), 0) << k;
      } else {
        EXPECT_EQ(got->param(), want.param());
      }
      return run.completed;
    });
  }
  ScopedHeapCheck heap;
  for (int throw_at = 0; throw_at < 4; ++throw_at) {
    int calls = 0;
    EXPECT_ANY_THROW(discrete_distribution<int>(4, 0.0, 1.0, [&](double x) {
      if (calls++ == throw_at) throw throw_at;
      return x;
    }));
  }
  EXPECT_EQ(heap.leaked_blocks(), 0);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
