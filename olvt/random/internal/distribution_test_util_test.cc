// The statistics routines against mpmath on a seeded table of points with
// the hard ones among them (testdata/stats_oracle.py, run with python3),
// against the standard library where it has the function, and on their
// stated edge cases. Each oracle comparison uses the accuracy its algorithm
// reaches, not bit equality.

#include "olvt/random/internal/distribution_test_util.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

using base_internal::StderrCapture;
using ::testing::MatchesRegex;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How close BetaIncompleteInv comes to the true point: the square root of
// its 1e-14 stop on the squared Newton step, with a little room.
constexpr double kBetaInvBound = 2e-7;

// The header's example: a normal sample's mean and a ten-bin histogram,
// judged at a false-failure rate of 1e-6.
TEST(DistributionTestUtil, HeaderExample) {
  std::mt19937_64 rng(1);
  std::normal_distribution<double> normal;
  std::vector<double> draws(100000);
  for (double& d : draws) d = normal(rng);
  std::vector<double> bins(10, 0);
  for (int i = 0; i < 100000; ++i) bins[rng() % 10] += 1;
  double chi_square = 0;
  for (double b : bins) chi_square += (b - 10000) * (b - 10000) / 10000;

  DistributionMoments m = ComputeDistributionMoments(draws);
  const double bound =
      MaxErrorTolerance(RequiredSuccessProbability(1e-6, /*num_trials=*/2));
  EXPECT_LT(std::fabs(ZScore(/*expected_mean=*/0.0, m)), bound);
  EXPECT_LT(chi_square, ChiSquareValue(/*dof=*/9, 1 - 1e-6));
}

// --- Moments, z-scores and tolerances ---

TEST(ComputeDistributionMoments, SmallSamples) {
  struct Case {
    std::vector<double> data;
    double mean, variance, skewness, kurtosis;
  };
  // {0, 0, 0, 1}: deviations -1/4 (three times) and 3/4, so the sums of
  // their powers are 3/4, 3/8 and 21/64, all exact in binary.
  const Case cases[] = {
      {{1, 2, 3}, 2.0, 1.0, 0.0, 2.0 / 3.0},
      {{0, 0, 0, 1}, 0.25, 0.25, 0.75, 1.3125},
      {{-5, -5}, -5.0, 0.0, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    const DistributionMoments m = ComputeDistributionMoments(c.data);
    EXPECT_EQ(m.n, c.data.size());
    EXPECT_DOUBLE_EQ(m.mean, c.mean);
    EXPECT_DOUBLE_EQ(m.variance, c.variance);
    if (std::isnan(c.skewness)) {
      EXPECT_TRUE(std::isnan(m.skewness));
      EXPECT_TRUE(std::isnan(m.kurtosis));
    } else {
      EXPECT_DOUBLE_EQ(m.skewness, c.skewness);
      EXPECT_DOUBLE_EQ(m.kurtosis, c.kurtosis);
    }
  }
}

TEST(ComputeDistributionMoments, EmptySample) {
  const DistributionMoments m = ComputeDistributionMoments({});
  EXPECT_EQ(m.n, 0u);
  EXPECT_TRUE(std::isnan(m.mean));
  EXPECT_EQ(m.variance, 0.0);
  EXPECT_TRUE(std::isnan(m.skewness));
  EXPECT_TRUE(std::isnan(m.kurtosis));
}

// The printed form against the C library's %f of the same four numbers.
TEST(ComputeDistributionMoments, PrintsLikePrintf) {
  const std::vector<double> data = {0.5, -1.25, 3.0, 8.0, 2.0};
  const DistributionMoments m = ComputeDistributionMoments(data);
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "mean=%f, stddev=%f, skewness=%f, kurtosis=%f", m.mean,
                std::sqrt(m.variance), m.skewness, m.kurtosis);
  std::ostringstream os;
  os << m;
  EXPECT_EQ(os.str(), expected);

  // The empty sample prints its NaNs as printf does, sign included.
  const DistributionMoments none = ComputeDistributionMoments({});
  std::snprintf(expected, sizeof expected,
                "mean=%f, stddev=%f, skewness=%f, kurtosis=%f", none.mean,
                std::sqrt(none.variance), none.skewness, none.kurtosis);
  std::ostringstream empty;
  empty << none;
  EXPECT_EQ(empty.str(), expected);
}

TEST(ZScore, StandardErrorsFromTheMean) {
  DistributionMoments m;
  m.n = 100;
  m.mean = 1.5;
  m.variance = 4.0;
  EXPECT_DOUBLE_EQ(ZScore(1.0, m), 2.5);
  EXPECT_DOUBLE_EQ(ZScore(2.0, m), -2.5);
  EXPECT_EQ(ZScore(1.5, m), 0.0);
}

TEST(RequiredSuccessProbability, AllTrialsPassWithOneMinusPFail) {
  for (double p_fail : {1e-9, 1e-6, 0.01, 0.3}) {
    for (int trials : {1, 2, 10, 1000}) {
      const double p = RequiredSuccessProbability(p_fail, trials);
      EXPECT_NEAR(std::pow(p, trials), 1.0 - p_fail, 1e-12)
          << p_fail << " " << trials;
    }
  }
  EXPECT_DOUBLE_EQ(RequiredSuccessProbability(0.05, 1), 0.95);
}

// The two-sided normal quantiles, oracle: std::erfc (the acceptance of a
// bound t is erfc(t / sqrt 2) away from 1) and mpmath's 1.959963984540054.
TEST(MaxErrorTolerance, TwoSidedNormalBound) {
  EXPECT_NEAR(MaxErrorTolerance(0.95), 1.959963984540054, 1e-14);
  for (double acceptance : {0.5, 0.9, 0.99, 0.999999, 1 - 1e-12}) {
    const double t = MaxErrorTolerance(acceptance);
    EXPECT_NEAR(std::erfc(t / std::sqrt(2.0)), 1.0 - acceptance,
                1e-14 * (1.0 - acceptance))
        << acceptance;
  }
  EXPECT_EQ(MaxErrorTolerance(0.0), 0.0);
  EXPECT_EQ(MaxErrorTolerance(1.0), kInf);
}

// --- Near ---

// A failed Near writes exactly one raw INFO line from the library.
TEST(Near, LogsOnlyWhenOutsideTheBound) {
  {
    StderrCapture capture;
    EXPECT_TRUE(Near("inside", 1.0, 1.05, 0.1));
    EXPECT_TRUE(Near("negative", -3.0, -3.0 + 1e-9, 1e-8));
    EXPECT_EQ(capture.Finish(), "");
  }
  struct Case {
    const char* msg;
    double actual, expected, bound;
    const char* text;
  };
  const Case cases[] = {
      {"mean", 1.0, 1.05, 0.01, "mean actual=1 expected=1.05 err=5"},
      // The bound itself is outside: the test is strict.
      {"edge", 2.0, 2.5, 0.5, "edge actual=2 expected=2.5 err=1"},
      {"tiny", 1.2345678e-20, -3e-21, 1e-21,
       "tiny actual=1.23457e-20 expected=-3e-21 err=15.3457"},
      {"", 12345678.0, 0.0, 1.0,
       " actual=1.23457e+07 expected=0 err=1.23457e+07"},
      {"nan", kNaN, 0.0, 1.0, "nan actual=nan expected=0 err=nan"},
  };
  for (const Case& c : cases) {
    StderrCapture capture;
    EXPECT_FALSE(Near(c.msg, c.actual, c.expected, c.bound));
    const std::string line = capture.Finish();
    EXPECT_THAT(line, MatchesRegex("\\[distribution_test_util\\.cc : [0-9]+\\] "
                                   "RAW: .*\n"));
    const size_t text = line.find("RAW: ") + 5;
    EXPECT_EQ(line.substr(text), std::string(c.text) + "\n");
  }
}

// --- erfinv and the normal quantile ---

TEST(Erfinv, ZeroOddAndEnds) {
  EXPECT_EQ(erfinv(0.0), 0.0);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 1000; ++i) {
    const double x = unit(rng);
    EXPECT_EQ(erfinv(-x), -erfinv(x)) << x;
  }
  EXPECT_EQ(erfinv(1.0), kInf);
  EXPECT_EQ(erfinv(-1.0), -kInf);
  for (double x : {1.0 + 1e-15, -2.0, kInf, kNaN}) {
    EXPECT_TRUE(std::isnan(erfinv(x))) << x;
  }
}

// erf(erfinv(x)) = x, oracle: std::erf. Where erf is flat (large |x|) the
// round trip says little, so the mpmath table below carries the tails.
TEST(Erfinv, InvertsStdErf) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-0.99, 0.99);
  for (int i = 0; i < 10000; ++i) {
    const double x = unit(rng);
    EXPECT_NEAR(std::erf(erfinv(x)), x, 4e-16) << x;
  }
}

TEST(InverseNormalSurvival, UpperTailQuantiles) {
  EXPECT_EQ(InverseNormalSurvival(0.5), 0.0);
  EXPECT_NEAR(InverseNormalSurvival(0.05), 1.6448536269514722, 1e-14);
  EXPECT_NEAR(InverseNormalSurvival(0.975), -1.959963984540054, 1e-14);
  // Oracle: the upper tail is erfc(z / sqrt 2) / 2. The argument reaches
  // erfinv as 2x - 1, rounded to a multiple of 2^-53 near -1, so a tail
  // is known to that much absolute and no better.
  for (double x : {1e-15, 1e-12, 1e-8, 0.001, 0.3, 0.7, 0.999}) {
    const double z = InverseNormalSurvival(x);
    EXPECT_NEAR(std::erfc(z / std::sqrt(2.0)) / 2, x, 1e-16 + 1e-14 * x) << x;
  }
  EXPECT_EQ(InverseNormalSurvival(0.0), kInf);
  EXPECT_EQ(InverseNormalSurvival(1.0), -kInf);
}

// --- Chi-square ---

TEST(ChiSquarePValue, EdgeCases) {
  for (int dof : {1, 2, 5, 150, 151, 1000}) {
    EXPECT_EQ(ChiSquarePValue(0.0, dof), 1.0) << dof;
    // A negative statistic is certain to be exceeded for every dof, the
    // normal approximation's included.
    EXPECT_EQ(ChiSquarePValue(-3.0, dof), 1.0) << dof;
  }
  EXPECT_EQ(ChiSquarePValue(5.0, 0), 0.0);
  EXPECT_EQ(ChiSquarePValue(5.0, -3), 0.0);
  EXPECT_NEAR(ChiSquarePValue(3.84, 1), 0.05, 1e-4);
  EXPECT_EQ(ChiSquarePValue(1e6, 9), 0.0);
  EXPECT_TRUE(std::isnan(ChiSquarePValue(kNaN, 4)));
}

// Two degrees of freedom are the exponential distribution: the routine's
// value is exp(-x/2) itself up to the cut-off at x = 40, then 0.
TEST(ChiSquarePValue, TwoDofIsTheExponentialTail) {
  for (double x = 0.125; x <= 40.0; x += 0.125) {
    EXPECT_EQ(ChiSquarePValue(x, 2), std::exp(-x / 2)) << x;
  }
  EXPECT_EQ(ChiSquarePValue(40.0, 2), std::exp(-20.0));
  EXPECT_EQ(ChiSquarePValue(std::nextafter(40.0, 41.0), 2), 0.0);
  EXPECT_EQ(ChiSquarePValue(1000.0, 2), 0.0);
}

TEST(ChiSquareValue, EdgeCases) {
  EXPECT_EQ(ChiSquareValue(0, 0.5), 0.0);
  EXPECT_EQ(ChiSquareValue(-4, 0.5), 0.0);
  EXPECT_EQ(ChiSquareValue(5, -1.0), 0.0);
  EXPECT_EQ(ChiSquareValue(5, 1.0), kChiSquareMaxValue);
  EXPECT_EQ(ChiSquareValue(5, 2.0), kChiSquareMaxValue);
  // With many degrees of freedom too: p 1 is the largest value, not the
  // infinity of the normal quantile, and p 0 is 0, not a negative cube.
  EXPECT_EQ(ChiSquareValue(200, 1.0), kChiSquareMaxValue);
  EXPECT_EQ(ChiSquareValue(200, 1.5), kChiSquareMaxValue);
  EXPECT_EQ(ChiSquareValue(200, 0.0), 0.0);
  EXPECT_EQ(ChiSquareValue(151, 1e-300), 0.0);
  EXPECT_NEAR(ChiSquareValue(10, 0.95), 18.307038053275147, 1e-5);
}

// The critical value inverts the p-value to the bisection's width.
TEST(ChiSquareValue, InvertsChiSquarePValue) {
  for (int dof : {1, 2, 3, 8, 31, 150}) {
    for (double p : {0.001, 0.1, 0.5, 0.9, 0.999, 0.999999}) {
      const double x = ChiSquareValue(dof, p);
      const double below = ChiSquarePValue(x - 2 * kChiSquareAccuracy, dof);
      const double above = ChiSquarePValue(x + 2 * kChiSquareAccuracy, dof);
      EXPECT_GE(below, 1.0 - p) << dof << " " << p;
      EXPECT_LE(above, 1.0 - p) << dof << " " << p;
    }
  }
}

// --- Beta ---

// Oracle: std::beta of the C++17 special functions.
TEST(Beta, MatchesStdBeta) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> log_shape(-3.0, 6.0);
  for (int i = 0; i < 2000; ++i) {
    const double p = std::exp(log_shape(rng));
    const double q = std::exp(log_shape(rng));
    const double expected = std::beta(p, q);
    if (expected == 0.0 || !std::isfinite(expected)) continue;
    EXPECT_NEAR(beta(p, q), expected, 1e-11 * expected) << p << " " << q;
  }
  EXPECT_DOUBLE_EQ(beta(2.0, 3.0), 1.0 / 12.0);
}

TEST(BetaIncomplete, EdgeCases) {
  EXPECT_DOUBLE_EQ(BetaIncomplete(0.5, 2, 2), 0.5);
  EXPECT_EQ(BetaIncomplete(0.0, 2, 3), 0.0);
  EXPECT_EQ(BetaIncomplete(1.0, 2, 3), 1.0);
  struct Invalid {
    double x, p, q;
  };
  const Invalid invalid[] = {{-0.1, 2, 3}, {1.1, 2, 3}, {0.5, -1, 3},
                             {0.5, 2, -1}, {0.5, 0, 3}, {0.5, 2, 0},
                             {-kInf, 2, 3}};
  for (const Invalid& c : invalid) {
    EXPECT_EQ(BetaIncomplete(c.x, c.p, c.q), kInf)
        << c.x << " " << c.p << " " << c.q;
  }
  EXPECT_TRUE(std::isnan(BetaIncomplete(kNaN, 2, 3)));
  EXPECT_TRUE(std::isnan(BetaIncomplete(0.5, kNaN, 3)));
  EXPECT_TRUE(std::isnan(BetaIncomplete(0.5, 2, kNaN)));
}

// I_x(p, q) = 1 - I_(1-x)(q, p), and integer shapes against the binomial
// sum that I_x(a, n - a + 1) equals: P(at least a successes in n).
TEST(BetaIncomplete, SymmetryAndBinomialSums) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 500; ++i) {
    const double x = unit(rng);
    const double p = 0.1 + 20 * unit(rng);
    const double q = 0.1 + 20 * unit(rng);
    EXPECT_NEAR(BetaIncomplete(x, p, q), 1.0 - BetaIncomplete(1 - x, q, p),
                1e-13)
        << x << " " << p << " " << q;
  }
  for (int n = 1; n <= 30; ++n) {
    for (int a = 1; a <= n; ++a) {
      for (double x : {0.05, 0.3, 0.5, 0.77}) {
        long double sum = 0;
        for (int k = a; k <= n; ++k) {
          sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) -
                          std::lgamma(n - k + 1.0) + k * std::log(x) +
                          (n - k) * std::log1p(-x));
        }
        EXPECT_NEAR(BetaIncomplete(x, a, n - a + 1), static_cast<double>(sum),
                    1e-13)
            << x << " " << a << " " << n;
      }
    }
  }
}

// Right on the mean p / (p + q) rounding can favour either orientation of
// the series; the value there still comes back, once.
TEST(BetaIncomplete, AtTheMean) {
  const double x = 0x1.339c57f6d63dfp-1;
  const double p = 0x1.4f0b4fa4f6de4p+5;
  const double q = 0x1.bd3c034e1495ep+4;
  EXPECT_NEAR(BetaIncomplete(x, p, q), 0.4934293255799794, 1e-13);
  for (double shape : {1.0, 3.0, 41.0, 1000.0}) {
    const double mean = shape / (shape + 2 * shape);
    for (double at :
         {mean, std::nextafter(mean, 0.0), std::nextafter(mean, 1.0)}) {
      const double v = BetaIncomplete(at, shape, 2 * shape);
      EXPECT_GT(v, 0.4) << shape;
      EXPECT_LT(v, 0.65) << shape;
    }
  }
}

TEST(BetaIncompleteInv, EdgeCases) {
  EXPECT_NEAR(BetaIncompleteInv(2, 2, 0.5), 0.5, 1e-14);
  EXPECT_EQ(BetaIncompleteInv(2, 3, 0.0), 0.0);
  EXPECT_EQ(BetaIncompleteInv(2, 3, 1.0), 1.0);
  struct Invalid {
    double p, q, alpha;
  };
  const Invalid invalid[] = {{2, 3, -0.1}, {2, 3, 1.1}, {-1, 3, 0.5},
                             {2, -1, 0.5}, {0, 3, 0.5}, {2, 0, 0.5}};
  for (const Invalid& c : invalid) {
    EXPECT_EQ(BetaIncompleteInv(c.p, c.q, c.alpha), kInf)
        << c.p << " " << c.q << " " << c.alpha;
  }
  EXPECT_TRUE(std::isnan(BetaIncompleteInv(kNaN, 3, 0.5)));
  EXPECT_TRUE(std::isnan(BetaIncompleteInv(2, 3, kNaN)));
}

// The true point lies within the inverse's accuracy of the one returned:
// I_x brackets alpha there, over a grid of shapes and both tails.
TEST(BetaIncompleteInv, BracketsTheTruePoint) {
  for (double p : {0.2, 0.5, 1.0, 2.0, 7.0, 60.0}) {
    for (double q : {0.2, 0.5, 1.0, 3.0, 25.0, 400.0}) {
      for (double alpha : {1e-9, 0.001, 0.2, 0.5, 0.8, 0.999, 1 - 1e-9}) {
        const double x = BetaIncompleteInv(p, q, alpha);
        ASSERT_GE(x, 0.0);
        ASSERT_LE(x, 1.0);
        const double below = std::max(x - kBetaInvBound, 0.0);
        const double above = std::min(x + kBetaInvBound, 1.0);
        EXPECT_LE(BetaIncomplete(below, p, q), alpha)
            << p << " " << q << " " << alpha << " " << x;
        EXPECT_GE(BetaIncomplete(above, p, q), alpha)
            << p << " " << q << " " << alpha << " " << x;
      }
    }
  }
}

// --- The mpmath table ---

// Reference pairs computed with mpmath.
TEST(MpmathPairs, KnownValues) {
  EXPECT_NEAR(erfinv(0.5), 0.4769362762044699, 1e-15);
  EXPECT_NEAR(erfinv(0.999), 2.326753765513525, 1e-14);
  EXPECT_NEAR(ChiSquarePValue(3.84, 1), 0.0500435212487051, 1e-8);
  EXPECT_NEAR(ChiSquarePValue(10, 5), 0.0752352461465122, 1e-8);
  EXPECT_NEAR(ChiSquareValue(10, 0.95), 18.307038053275147, 1e-5);
  EXPECT_NEAR(BetaIncomplete(0.3, 2, 5), 0.579825, 1e-15);
  EXPECT_NEAR(BetaIncompleteInv(2, 5, 0.9), 0.5103163065514916, 1e-12);
  EXPECT_NEAR(MaxErrorTolerance(0.95), 1.959963984540054, 1e-14);
  EXPECT_NEAR(ChiSquarePValue(200, 180), 0.146346, 1e-3);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

double Hex(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// How running the oracle script went.
enum class Oracle { kRan, kNoPython, kNoMpmath, kFailed };

// Runs the oracle script and splits its lines into fields.
Oracle RunOracle(std::vector<std::vector<std::string>>* rows) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    return Oracle::kNoPython;
  }
  FILE* pipe = popen("python3 " OLVT_TEST_DATA_DIR "/stats_oracle.py", "r");
  if (pipe == nullptr) return Oracle::kFailed;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    rows->push_back(Fields(buffer));
  }
  const int status = pclose(pipe);
  if (status == 0) return Oracle::kRan;
  // The script exits with 3 when it cannot import mpmath.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return Oracle::kNoMpmath;
  return Oracle::kFailed;
}

// The worst error of one kind of case, kept for the report.
struct Worst {
  double error = 0;
  std::string where;
  void Note(double e, const std::vector<std::string>& row) {
    if (!(e <= error)) {
      error = e;
      where.clear();
      for (const std::string& f : row) where += f + " ";
    }
  }
};

TEST(MpmathTable, AgreesWithinTheAlgorithmsAccuracy) {
  std::vector<std::vector<std::string>> rows;
  switch (RunOracle(&rows)) {
    case Oracle::kRan:
      break;
    case Oracle::kNoPython:
      GTEST_SKIP() << "python3 is not installed";
    case Oracle::kNoMpmath:
      GTEST_SKIP() << "python3 has no mpmath (Debian: python3-mpmath)";
    case Oracle::kFailed:
      FAIL() << "the oracle script failed";
  }
  Worst erfinv_err, sf_small, sf_large, inv_small, inv_large, ibeta_err,
      ibeta_inv_err;
  size_t cases = 0;
  for (const auto& row : rows) {
    ASSERT_FALSE(row.empty());
    const std::string& kind = row[0];
    ++cases;
    if (kind == "erfinv") {
      ASSERT_EQ(row.size(), 3u);
      const double x = Hex(row[1]), expected = Hex(row[2]);
      // Giles' approximation: a few units in the last place, relative.
      const double e = std::fabs(erfinv(x) - expected) / std::fabs(expected);
      erfinv_err.Note(x == 0 ? 0 : e, row);
      EXPECT_LE(e, 2e-15) << "erfinv(" << x << ")";
    } else if (kind == "chisq_sf") {
      ASSERT_EQ(row.size(), 4u);
      const double x = Hex(row[1]), expected = Hex(row[3]);
      const int dof = std::atoi(row[2].c_str());
      const double e = std::fabs(ChiSquarePValue(x, dof) - expected);
      // Ibbetson's normal tail limits Hill and Pike to about 1e-9
      // absolute; Wilson-Hilferty with the rational normal tail is good to
      // a few 1e-4.
      if (dof <= kChiSquareLargeDof) {
        sf_small.Note(e, row);
        EXPECT_LE(e, 1e-8) << "ChiSquarePValue(" << x << ", " << dof << ")";
      } else {
        sf_large.Note(e, row);
        EXPECT_LE(e, 1e-3) << "ChiSquarePValue(" << x << ", " << dof << ")";
      }
    } else if (kind == "chisq_inv") {
      ASSERT_EQ(row.size(), 5u);
      const int dof = std::atoi(row[1].c_str());
      const double p = Hex(row[2]), expected = Hex(row[3]),
                   density = Hex(row[4]);
      const double got = ChiSquareValue(dof, p);
      const double e = std::fabs(got - expected);
      if (dof <= kChiSquareLargeDof) {
        // The bisection's width plus the p-value's error carried through
        // the density.
        const double bound = 2 * kChiSquareAccuracy + 1e-8 / density;
        inv_small.Note(e / bound, row);
        EXPECT_LE(e, bound) << "ChiSquareValue(" << dof << ", " << p << ")";
      } else {
        inv_large.Note(e / expected, row);
        EXPECT_LE(e, 3e-3 * expected)
            << "ChiSquareValue(" << dof << ", " << p << ")";
      }
    } else if (kind == "ibeta") {
      ASSERT_EQ(row.size(), 5u);
      const double x = Hex(row[1]), p = Hex(row[2]), q = Hex(row[3]),
                   expected = Hex(row[4]);
      const double got = BetaIncomplete(x, p, q);
      // AS 63 sums the series in the lower tail, at xx = x or, swapped, at
      // 1 - x (giving 1 minus its sum). Its terms shrink by about xx each,
      // so stopping at a term of 1e-14 leaves up to 1e-14 / (1 - xx) of
      // the sum behind. The prefactor exp(p ln x + q ln(1 - x) - ln B)
      // adds the rounding of its largest terms.
      const bool swapped = p < (p + q) * x;
      const double xx = swapped ? 1 - x : x;
      const double exponent_size =
          std::fabs(p * std::log(x)) + std::fabs(q * std::log1p(-x)) +
          std::fabs(std::lgamma(p)) + std::fabs(std::lgamma(q)) +
          std::fabs(std::lgamma(p + q));
      const double relative = 2e-14 / (1 - xx) + 1e-15 * exponent_size;
      const double bound =
          relative * (swapped ? 1 - expected : expected) + 1e-16;
      const double e = std::fabs(got - expected);
      ibeta_err.Note(e / bound, row);
      EXPECT_LE(e, bound) << "BetaIncomplete(" << x << ", " << p << ", " << q
                          << ")";
    } else if (kind == "ibeta_inv") {
      ASSERT_EQ(row.size(), 5u);
      const double p = Hex(row[1]), q = Hex(row[2]), alpha = Hex(row[3]),
                   expected = Hex(row[4]);
      const double got = BetaIncompleteInv(p, q, alpha);
      // Newton stops once its squared step is below 1e-14: the point is
      // good to about 1e-7, absolute.
      const double e = std::fabs(got - expected);
      ibeta_inv_err.Note(e / kBetaInvBound, row);
      EXPECT_LE(e, kBetaInvBound)
          << "BetaIncompleteInv(" << p << ", " << q << ", " << alpha
          << ") = " << got << " want " << expected;
    } else {
      ADD_FAILURE() << "unknown oracle line " << kind;
    }
  }
  EXPECT_GT(cases, 1000u);
  std::printf(
      "cases %zu\nerfinv rel %.3g at %s\nsf<=150 abs %.3g at %s\n"
      "sf>150 abs %.3g at %s\ninv<=150 %.3g of bound at %s\n"
      "inv>150 rel %.3g at %s\nibeta %.3g of bound at %s\n"
      "ibeta_inv %.3g of bound at %s\n",
      cases, erfinv_err.error, erfinv_err.where.c_str(), sf_small.error,
      sf_small.where.c_str(), sf_large.error, sf_large.where.c_str(),
      inv_small.error, inv_small.where.c_str(), inv_large.error,
      inv_large.where.c_str(), ibeta_err.error, ibeta_err.where.c_str(),
      ibeta_inv_err.error, ibeta_inv_err.where.c_str());
}

}  // namespace
}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
