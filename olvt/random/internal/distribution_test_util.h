// Statistics for testing random distributions: sample moments and z-scores,
// chi-square tail probabilities and critical values, the inverse error
// function, the incomplete beta function and its inverse, and a tolerance
// check that logs what it rejects.
//
//   DistributionMoments m = ComputeDistributionMoments(draws);
//   const double bound =
//       MaxErrorTolerance(RequiredSuccessProbability(1e-6, /*num_trials=*/2));
//   EXPECT_LT(std::fabs(ZScore(/*expected_mean=*/0.0, m)), bound);
//   EXPECT_LT(chi_square, ChiSquareValue(/*dof=*/9, 1 - 1e-6));
//
// Everything here is a pure function of its arguments except Near, which
// writes a raw log line when it fails.

#ifndef OLVT_RANDOM_INTERNAL_DISTRIBUTION_TEST_UTIL_H_
#define OLVT_RANDOM_INTERNAL_DISTRIBUTION_TEST_UTIL_H_

#include <cstddef>
#include <ostream>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/base/span.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// The first four sample moments. variance uses the divisor n - 1;
// skewness and kurtosis are the third and fourth central moments (divisor
// n) over the matching power of that variance, so a normal sample has
// kurtosis near 3.
struct DistributionMoments {
  size_t n = 0;
  double mean = 0.0;
  double variance = 0.0;
  double skewness = 0.0;
  double kurtosis = 0.0;
};

// The moments of `data`. An empty sample has mean NaN, variance 0 and NaN
// skewness and kurtosis.
DistributionMoments ComputeDistributionMoments(Span<const double> data);

// Writes "mean=%f, stddev=%f, skewness=%f, kurtosis=%f".
std::ostream& operator<<(std::ostream& os, const DistributionMoments& moments);

// How many standard errors the sample mean lies from `expected_mean`.
double ZScore(double expected_mean, const DistributionMoments& moments);

// The probability with which each of `num_trials` independent checks must
// pass for all of them to pass with probability 1 - p_fail.
double RequiredSuccessProbability(double p_fail, int num_trials);

// The two-sided standard normal bound that a z-score stays within with
// probability `acceptance`: 1.96 for 0.95.
double MaxErrorTolerance(double acceptance);

// True when |actual - expected| < bound. Otherwise logs, at INFO through
// RawLog, "<msg> actual=<a> expected=<e> err=<|a - e| / bound>" with each
// number in six significant digits, and returns false.
bool Near(std::string_view msg, double actual, double expected, double bound);

// Chi-square accuracy, the largest critical value, and the degrees of
// freedom above which both chi-square routines use the Wilson-Hilferty
// normal approximation.
inline constexpr double kChiSquareAccuracy = 1e-6;
inline constexpr double kChiSquareMaxValue = 99999.0;
inline constexpr int kChiSquareLargeDof = 150;

// The probability that a chi-square variable with `dof` degrees of freedom
// exceeds `chi_square` (Hill and Pike's algorithm with Ibbetson's normal
// tail; about 1e-8 absolute). 1 for chi_square <= 0, 0 for dof <= 0.
double ChiSquarePValue(double chi_square, int dof);

// The value that a chi-square variable with `dof` degrees of freedom stays
// below with probability p, to 1e-6 (bisection on ChiSquarePValue). 0 for
// dof < 1 or p < 0; kChiSquareMaxValue for p >= 1.
double ChiSquareValue(int dof, double p);

// The standard normal value exceeded with probability x: 1.645 for 0.05.
double InverseNormalSurvival(double x);

// The inverse of the error function on [-1, 1] (Giles' double-precision
// approximation, about 1e-15 relative); erfinv(+-1) is +-infinity and
// arguments outside [-1, 1] give NaN.
double erfinv(double x);

// The complete beta function B(p, q).
double beta(double p, double q);

// The regularised incomplete beta function I_x(p, q): algorithm AS 63,
// whose series stops at a term below 1e-14 (relative error about 1e-14 /
// (1 - x) in the tail it sums). Returns +infinity for p <= 0, q <= 0 or x
// outside [0, 1], x itself for x 0 or 1, and NaN for NaN arguments.
double BetaIncomplete(double x, double p, double q);

// The x in [0, 1] with I_x(p, q) = alpha: algorithm AS 109, Newton's method
// on BetaIncomplete until the squared step is below 1e-14, so good to about
// 1e-7 absolute (far better where the density is moderate). Returns
// +infinity for p <= 0, q <= 0 or alpha outside [0, 1], alpha itself for
// alpha 0 or 1, and NaN for NaN arguments.
double BetaIncompleteInv(double p, double q, double alpha);

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_DISTRIBUTION_TEST_UTIL_H_
