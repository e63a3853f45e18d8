// Goodness of fit of olvt::BitGen's bits and of the discrete and Gaussian
// distributions, judged with the statistics routines: chi-square tests over
// histograms, and z-scores of the moments. Every test draws from a fixed
// seed, so it sees the same sample on every run; its critical values come
// from a false-failure budget shared by all the checks it makes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/random/discrete_distribution.h"
#include "olvt/random/gaussian_distribution.h"
#include "olvt/random/internal/distribution_test_util.h"
#include "olvt/random/random.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using random_internal::ChiSquarePValue;
using random_internal::ChiSquareValue;
using random_internal::ComputeDistributionMoments;
using random_internal::DistributionMoments;
using random_internal::InverseNormalSurvival;
using random_internal::MaxErrorTolerance;
using random_internal::Near;
using random_internal::RequiredSuccessProbability;
using random_internal::ZScore;

// The chance that a sound generator fails any one test here.
constexpr double kPFail = 1e-6;

// Pearson's statistic of observed counts against expected ones.
double ChiSquare(const std::vector<double>& observed,
                 const std::vector<double>& expected) {
  double sum = 0;
  for (size_t i = 0; i < observed.size(); ++i) {
    const double d = observed[i] - expected[i];
    sum += d * d / expected[i];
  }
  return sum;
}

// The chi-square value one of `checks` checks with `dof` degrees of freedom
// may reach, so that all of them pass together with probability
// 1 - kPFail.
double CriticalValue(int dof, int checks) {
  return ChiSquareValue(dof, RequiredSuccessProbability(kPFail, checks));
}

BitGen SeededGen(uint32_t seed) {
  std::seed_seq seq{seed, 0x5eedu, 0x0123u};
  return BitGen(seq);
}

// Each of the eight bytes of a BitGen output is uniform on 0..255, and the
// top and bottom nibbles are uniform jointly across neighbouring outputs.
TEST(BitGenFit, BytesAndNibblePairsAreUniform) {
  constexpr size_t kDraws = 1 << 18;
  constexpr int kChecks = 8 + 2;
  BitGen gen = SeededGen(1);
  std::vector<std::vector<double>> bytes(8, std::vector<double>(256, 0));
  std::vector<double> low_pairs(256, 0), high_pairs(256, 0);
  uint64_t previous = gen();
  for (size_t i = 0; i < kDraws; ++i) {
    const uint64_t bits = gen();
    for (int lane = 0; lane < 8; ++lane) {
      bytes[lane][(bits >> (8 * lane)) & 0xFF] += 1;
    }
    low_pairs[((previous & 0xF) << 4) | (bits & 0xF)] += 1;
    high_pairs[((previous >> 60) << 4) | (bits >> 60)] += 1;
    previous = bits;
  }
  const std::vector<double> expected(256, kDraws / 256.0);
  const double critical = CriticalValue(255, kChecks);
  for (int lane = 0; lane < 8; ++lane) {
    const double chi = ChiSquare(bytes[lane], expected);
    EXPECT_LT(chi, critical)
        << "byte " << lane << ", p " << ChiSquarePValue(chi, 255);
  }
  EXPECT_LT(ChiSquare(low_pairs, expected), critical);
  EXPECT_LT(ChiSquare(high_pairs, expected), critical);
}

// Counts of `draws` values of `dist` in 0..outcomes-1.
std::vector<double> Histogram(discrete_distribution<int>& dist, BitGen& gen,
                              size_t draws, size_t outcomes) {
  std::vector<double> counts(outcomes, 0);
  for (size_t i = 0; i < draws; ++i) {
    const int v = dist(gen);
    counts[static_cast<size_t>(v)] += 1;
  }
  return counts;
}

// The expected counts of weights scaled to `draws` samples.
std::vector<double> Expected(const std::vector<double>& weights, size_t draws) {
  double total = 0;
  for (double w : weights) total += w;
  std::vector<double> expected;
  for (double w : weights) expected.push_back(draws * w / total);
  return expected;
}

TEST(DiscreteDistributionFit, MatchesItsWeights) {
  struct Case {
    std::vector<double> weights;
    size_t draws;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 200000},
      {{1, 1, 1, 1, 1, 1}, 60000},
      // Lopsided: the table's smallest columns still have to be hit.
      {{1000, 1, 2, 5, 10, 1, 1}, 2000000},
      {{0.1, 0.7, 0.2}, 100000},
      // Many outcomes: more than 150 degrees of freedom.
      {std::vector<double>(400, 1.0), 400000},
  };
  const int checks = static_cast<int>(std::size(cases));
  uint32_t seed = 10;
  for (const Case& c : cases) {
    BitGen gen = SeededGen(seed++);
    discrete_distribution<int> dist(c.weights.begin(), c.weights.end());
    const std::vector<double> counts =
        Histogram(dist, gen, c.draws, c.weights.size());
    const int dof = static_cast<int>(c.weights.size()) - 1;
    const double chi = ChiSquare(counts, Expected(c.weights, c.draws));
    EXPECT_LT(chi, CriticalValue(dof, checks))
        << c.weights.size() << " outcomes, p " << ChiSquarePValue(chi, dof);
  }
}

TEST(DiscreteDistributionFit, ZeroWeightsAreNeverDrawn) {
  const std::vector<double> weights = {0, 3, 0, 0, 1, 0};
  BitGen gen = SeededGen(20);
  discrete_distribution<int> dist(weights.begin(), weights.end());
  const std::vector<double> counts = Histogram(dist, gen, 100000, 6);
  for (size_t i : {0, 2, 3, 5}) EXPECT_EQ(counts[i], 0) << i;
  // Two outcomes left: one degree of freedom.
  const std::vector<double> observed = {counts[1], counts[4]};
  const std::vector<double> expected = {75000, 25000};
  EXPECT_LT(ChiSquare(observed, expected), CriticalValue(1, 1));
}

// The test has power: the same draws, judged against weights that move
// 1.5% of the probability between two outcomes, fail it.
TEST(DiscreteDistributionFit, RejectsSlightlyWrongWeights) {
  const std::vector<double> weights = {1, 2, 3, 4};
  const std::vector<double> wrong = {1.15, 1.85, 3, 4};
  BitGen gen = SeededGen(30);
  discrete_distribution<int> dist(weights.begin(), weights.end());
  constexpr size_t kDraws = 400000;
  const std::vector<double> counts = Histogram(dist, gen, kDraws, 4);
  const double critical = CriticalValue(3, 1);
  EXPECT_LT(ChiSquare(counts, Expected(weights, kDraws)), critical);
  EXPECT_GT(ChiSquare(counts, Expected(wrong, kDraws)), critical);
}

// n draws of gaussian_distribution(mean, stddev) from a seeded BitGen,
// standardised back to mean 0 and standard deviation 1.
std::vector<double> NormalDraws(double mean, double stddev, size_t n,
                                uint32_t seed) {
  BitGen gen = SeededGen(seed);
  gaussian_distribution<double> dist(mean, stddev);
  std::vector<double> draws(n);
  for (double& d : draws) d = (dist(gen) - mean) / stddev;
  return draws;
}

constexpr int kQuantileBins = 100;

// The counts of `draws` in equiprobable bins whose edges are standard
// normal quantiles, and the chi-square statistic of those counts.
double QuantileBinChiSquare(const std::vector<double>& draws) {
  std::vector<double> edges;  // increasing
  for (int i = 1; i < kQuantileBins; ++i) {
    edges.push_back(
        InverseNormalSurvival(1.0 - static_cast<double>(i) / kQuantileBins));
  }
  std::vector<double> counts(kQuantileBins, 0);
  for (double d : draws) {
    counts[static_cast<size_t>(std::upper_bound(edges.begin(), edges.end(), d) -
                               edges.begin())] += 1;
  }
  const std::vector<double> expected(
      kQuantileBins, static_cast<double>(draws.size()) / kQuantileBins);
  return ChiSquare(counts, expected);
}

// The histogram over quantile bins, and the two tails beyond the
// ziggurat's first edge R, where a separate sampler works.
TEST(GaussianDistributionFit, HistogramOfQuantileBinsAndTails) {
  constexpr size_t kDraws = 1000000;
  constexpr int kChecks = 2;
  const std::vector<double> draws = NormalDraws(0, 1, kDraws, 40);
  const double chi = QuantileBinChiSquare(draws);
  EXPECT_LT(chi, CriticalValue(kQuantileBins - 1, kChecks))
      << "p " << ChiSquarePValue(chi, kQuantileBins - 1);

  constexpr double kR = random_internal::gaussian_distribution_base::kR;
  std::vector<double> tails(3, 0);
  for (double d : draws) tails[d < -kR ? 0 : d > kR ? 2 : 1] += 1;
  // P(Z > R) = erfc(R / sqrt 2) / 2, about 2.9e-4 on each side.
  const double tail = std::erfc(kR / std::sqrt(2.0)) / 2;
  const std::vector<double> tail_expected = {
      kDraws * tail, kDraws * (1 - 2 * tail), kDraws * tail};
  EXPECT_GT(tails[0], 0);
  EXPECT_GT(tails[2], 0);
  EXPECT_LT(ChiSquare(tails, tail_expected), CriticalValue(2, kChecks));
}

// The histogram test has power: the same draws with a standard deviation
// 1% off fail it.
TEST(GaussianDistributionFit, RejectsAOnePercentWrongStddev) {
  std::vector<double> draws = NormalDraws(0, 1, 1000000, 40);
  for (double& d : draws) d *= 1.01;
  EXPECT_GT(QuantileBinChiSquare(draws), CriticalValue(kQuantileBins - 1, 1));
}

// The sample moments of N(mean, stddev) draws, standardised, are those of
// the standard normal within their standard errors: sqrt(1/n) for the mean,
// sqrt(2/n) for the variance, sqrt(6/n) for the skewness and sqrt(24/n)
// for the kurtosis.
TEST(GaussianDistributionFit, Moments) {
  struct Case {
    double mean, stddev;
  };
  const Case cases[] = {{0, 1}, {170, 8}, {-3e6, 1e-3}};
  constexpr size_t kDraws = 500000;
  const int checks = 4 * static_cast<int>(std::size(cases));
  const double z =
      MaxErrorTolerance(RequiredSuccessProbability(kPFail, checks));
  const double n = static_cast<double>(kDraws);
  uint32_t seed = 50;
  for (const Case& c : cases) {
    const std::vector<double> draws =
        NormalDraws(c.mean, c.stddev, kDraws, seed++);
    const DistributionMoments m = ComputeDistributionMoments(draws);
    EXPECT_LT(std::fabs(ZScore(0.0, m)), z) << m;
    EXPECT_TRUE(Near("variance", m.variance, 1.0, z * std::sqrt(2 / n))) << m;
    EXPECT_TRUE(Near("skewness", m.skewness, 0.0, z * std::sqrt(6 / n))) << m;
    EXPECT_TRUE(Near("kurtosis", m.kurtosis, 3.0, z * std::sqrt(24 / n))) << m;
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
