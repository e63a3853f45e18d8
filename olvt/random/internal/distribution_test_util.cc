// The statistics routines of distribution tests: moments, the chi-square
// tail and its inverse (Hill and Pike with Ibbetson's normal tail, and
// Wilson-Hilferty for many degrees of freedom), Giles' erfinv, and the
// incomplete beta function and its inverse (algorithms AS 63 and AS 109).

#include "olvt/random/internal/distribution_test_util.h"

#include <math.h>  // lgamma_r

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_format.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Above this, exp(-a) and the terms of the chi-square series are taken as 0
// (the exponent cut-off of Hill and Pike's algorithm).
constexpr double kBigX = 20.0;

// ln(sqrt(pi)) and 1 / sqrt(pi), the starting terms of the odd series.
constexpr double kLogSqrtPi = 0.5723649429247001;
constexpr double kInverseSqrtPi = 0.5641895835477563;

// The accuracy of AS 63 and AS 109, and the interval AS 109 starts in.
constexpr double kBetaAccuracy = 1e-14;
constexpr double kBetaInvLow = 1e-14;
constexpr double kBetaInvHigh = 0.99999999999999;

// Newton steps AS 109 takes at most. It converges in a few dozen; the cap
// only guards against a cycle that the step damping does not break.
constexpr int kBetaInvMaxSteps = 1000;

// exp(x), or 0 when x is below the cut-off.
double CutExp(double x) { return x < -kBigX ? 0.0 : std::exp(x); }

// ln B(p, q), without touching the global sign of lgamma.
double LogBeta(double p, double q) {
  int sign;
  return lgamma_r(p, &sign) + lgamma_r(q, &sign) - lgamma_r(p + q, &sign);
}

// Evaluates a polynomial, highest coefficient first, by Horner's rule.
template <size_t N>
double Horner(const double (&c)[N], double w) {
  double p = c[0];
  for (size_t i = 1; i < N; ++i) p = c[i] + p * w;
  return p;
}

// Ibbetson's coefficients (algorithm 209), highest power first: erf-like
// polynomials in (|z|/2)^2 for |z| < 2 (times |z|) and in |z|/2 - 2 for
// 2 <= |z| < 6.
constexpr double kIbbetsonCentral[] = {
    0.000124818987,  -0.001075204047, 0.005198775019,
    -0.019198292004, 0.059054035642,  -0.151968751364,
    0.319152932694,  -0.531923007300, 0.797884560593,
};
constexpr double kIbbetsonTail[] = {
    -0.000045255659, 0.000152529290,  -0.000019538132, -0.000676904986,
    0.001390604284,  -0.000794620820, -0.002034254874, 0.006549791214,
    -0.010557625006, 0.011630447319,  -0.009279453341, 0.005353579108,
    -0.002141268741, 0.000535310849,  0.999936657524,
};

// P(Z < z) for a standard normal Z by Ibbetson's algorithm; beyond
// |z| = 6 the probability counts as 0 or 1. About 1e-9 absolute.
double NormalLowerTail(double z) {
  double x = 0.0;  // P(|Z| < |z|)
  if (z != 0.0) {
    const double y = std::fabs(z) / 2;
    if (y >= 3.0) {
      x = 1.0;
    } else if (y < 1.0) {
      x = Horner(kIbbetsonCentral, y * y) * y * 2.0;
    } else {
      x = Horner(kIbbetsonTail, y - 2.0);
    }
  }
  return z > 0.0 ? (x + 1.0) / 2 : (1.0 - x) / 2;
}

// P(Z > z) by Abramowitz and Stegun's rational approximation (26.2.18 in
// their numbering), about 2.5e-4 absolute.
double NormalUpperTailRational(double z) {
  if (z == 0.0) return 0.5;
  const double a = std::fabs(z);
  const double d =
      1.0 + a * (0.196854 + a * (0.115194 + a * (0.000344 + a * 0.019527)));
  const double d2 = d * d;
  const double q = 0.5 / (d2 * d2);
  return z > 0.0 ? q : 1.0 - q;
}

// Giles' coefficients for w = -ln((1 - x)(1 + x)) below 6.25 (in w - 3.125),
// below 16 (in sqrt(w) - 3.25) and beyond (in sqrt(w) - 5), highest power
// first.
constexpr double kErfinvCentral[] = {
    -3.6444120640178196996e-21, -1.685059138182016589e-19,
    1.2858480715256400167e-18,  1.115787767802518096e-17,
    -1.333171662854620906e-16,  2.0972767875968561637e-17,
    6.6376381343583238325e-15,  -4.0545662729752068639e-14,
    -8.1519341976054721522e-14, 2.6335093153082322977e-12,
    -1.2975133253453532498e-11, -5.4154120542946279317e-11,
    1.051212273321532285e-09,   -4.1126339803469836976e-09,
    -2.9070369957882005086e-08, 4.2347877827932403518e-07,
    -1.3654692000834678645e-06, -1.3882523362786468719e-05,
    0.0001867342080340571352,   -0.00074070253416626697512,
    -0.0060336708714301490533,  0.24015818242558961693,
    1.6536545626831027356,
};
constexpr double kErfinvTail[] = {
    2.2137376921775787049e-09,  9.0756561938885390979e-08,
    -2.7517406297064545428e-07, 1.8239629214389227755e-08,
    1.5027403968909827627e-06,  -4.013867526981545969e-06,
    2.9234449089955446044e-06,  1.2475304481671778723e-05,
    -4.7318229009055733981e-05, 6.8284851459573175448e-05,
    2.4031110387097893999e-05,  -0.0003550375203628474796,
    0.00095328937973738049703,  -0.0016882755560235047313,
    0.0024914420961078508066,   -0.0037512085075692412107,
    0.005370914553590063617,    1.0052589676941592334,
    3.0838856104922207635,
};
constexpr double kErfinvFarTail[] = {
    -2.7109920616438573243e-11, -2.5556418169965252055e-10,
    1.5076572693500548083e-09,  -3.7894654401267369937e-09,
    7.6157012080783393804e-09,  -1.4960026627149240478e-08,
    2.9147953450901080826e-08,  -6.7711997758452339498e-08,
    2.2900482228026654717e-07,  -9.9298272942317002539e-07,
    4.5260625972231537039e-06,  -1.9681778105531670567e-05,
    7.5995277030017761139e-05,  -0.00021503011930044477347,
    -0.00013871931833623122026, 1.0103004648645343977,
    4.8499064014085844221,
};

}  // namespace

DistributionMoments ComputeDistributionMoments(Span<const double> data) {
  DistributionMoments result;
  result.n = data.size();
  double sum = 0.0;
  for (double x : data) sum += x;
  result.mean = sum / static_cast<double>(result.n);

  double d2 = 0.0, d3 = 0.0, d4 = 0.0;
  for (double x : data) {
    const double d = x - result.mean;
    const double dd = d * d;
    d2 += dd;
    d3 += dd * d;
    d4 += dd * dd;
  }
  // For an empty sample n - 1 wraps to the largest size_t, which makes the
  // variance 0 rather than NaN.
  result.variance = d2 / static_cast<double>(result.n - 1);
  const double n = static_cast<double>(result.n);
  result.skewness = d3 / n / std::pow(result.variance, 1.5);
  result.kurtosis = d4 / n / (result.variance * result.variance);
  return result;
}

std::ostream& operator<<(std::ostream& os, const DistributionMoments& moments) {
  return os << StrFormat("mean=%f, stddev=%f, skewness=%f, kurtosis=%f",
                         moments.mean, std::sqrt(moments.variance),
                         moments.skewness, moments.kurtosis);
}

double ZScore(double expected_mean, const DistributionMoments& moments) {
  return (moments.mean - expected_mean) /
         (std::sqrt(moments.variance) /
          std::sqrt(static_cast<double>(moments.n)));
}

double RequiredSuccessProbability(double p_fail, int num_trials) {
  return std::exp(std::log(1.0 - p_fail) / static_cast<double>(num_trials));
}

double MaxErrorTolerance(double acceptance) {
  return InverseNormalSurvival((1.0 - acceptance) / 2.0);
}

bool Near(std::string_view msg, double actual, double expected, double bound) {
  const double delta = std::fabs(actual - expected);
  if (delta < bound) return true;
  const std::string text = StrCat(
      msg, " actual=", actual, " expected=", expected, " err=", delta / bound);
  OLVT_RAW_LOG(INFO, "%s", text.c_str());
  return false;
}

double ChiSquarePValue(double chi_square, int dof) {
  // Checked before the normal approximation too, whose cube root of a
  // negative ratio would be NaN.
  if (chi_square <= 0.0) return 1.0;
  if (dof > kChiSquareLargeDof) {
    // Wilson and Hilferty: (chi_square / dof)^(1/3) is nearly normal with
    // mean 1 - h and variance h.
    const double h = 2.0 / (9.0 * static_cast<double>(dof));
    const double z =
        (std::cbrt(chi_square / static_cast<double>(dof)) - (1.0 - h)) /
        std::sqrt(h);
    return NormalUpperTailRational(z);
  }
  if (dof <= 0) return 0.0;

  // Hill and Pike: the odd series starts from the normal tail, the even one
  // from exp(-a); both then add the terms of the Poisson-like sum.
  const bool even = dof % 2 == 0;
  const double a = chi_square / 2.0;
  const bool big_x = a > kBigX;
  const double y = big_x ? 0.0 : std::exp(-a);
  double s = even ? y : 2.0 * NormalLowerTail(-std::sqrt(chi_square));
  if (dof <= 2) return s;

  const double last = 0.5 * (dof - 1);
  double z = even ? 1.0 : 0.5;
  if (big_x) {
    double e = even ? 0.0 : kLogSqrtPi;
    const double c = std::log(a);
    for (; z <= last; z += 1.0) {
      e += std::log(z);
      s += CutExp(c * z - a - e);
    }
    return s;
  }
  double e = even ? 1.0 : kInverseSqrtPi / std::sqrt(a);
  double c = 0.0;
  for (; z <= last; z += 1.0) {
    e *= a / z;
    c += e;
  }
  return c * y + s;
}

double ChiSquareValue(int dof, double p) {
  const double upper = 1.0 - p;
  if (dof < 1 || upper > 1.0) return 0.0;
  // Before the normal approximation too, so that every p of 1 or more gives
  // the same largest value.
  if (upper <= 0.0) return kChiSquareMaxValue;
  if (dof > kChiSquareLargeDof) {
    const double z = InverseNormalSurvival(upper);
    const double h = 2.0 / (9.0 * static_cast<double>(dof));
    const double root = z * std::sqrt(h) + 1.0 - h;
    // Far in the lower tail the cube turns negative; a chi-square value
    // cannot.
    if (root <= 0.0) return 0.0;
    return static_cast<double>(dof) * root * root * root;
  }

  double low = 0.0;
  double high = kChiSquareMaxValue;
  double current = dof / std::sqrt(upper);
  while (high - low > kChiSquareAccuracy) {
    if (ChiSquarePValue(current, dof) < upper) {
      high = current;
    } else {
      low = current;
    }
    current = (low + high) * 0.5;
  }
  return current;
}

double InverseNormalSurvival(double x) {
  return -std::sqrt(2.0) * erfinv(2.0 * x - 1.0);
}

double erfinv(double x) {
  // The approximation's far-tail polynomial turns over at w = infinity.
  if (x == 1.0) return kInfinity;
  if (x == -1.0) return -kInfinity;
  double w = -std::log((1.0 - x) * (1.0 + x));
  double p;
  if (w < 6.25) {
    p = Horner(kErfinvCentral, w - 3.125);
  } else if (w < 16.0) {
    p = Horner(kErfinvTail, std::sqrt(w) - 3.25);
  } else {
    p = Horner(kErfinvFarTail, std::sqrt(w) - 5.0);
  }
  return p * x;
}

double beta(double p, double q) { return std::exp(LogBeta(p, q)); }

double BetaIncomplete(double x, double p, double q) {
  if (std::isnan(x) || std::isnan(p) || std::isnan(q)) return kNaN;
  // p or q of 0 has an infinite ln B and no distribution behind it.
  if (p <= 0.0 || q <= 0.0 || x < 0.0 || x > 1.0) return kInfinity;
  if (x == 0.0 || x == 1.0) return x;

  // Sum the series in the tail where it converges fast: swap to
  // (1 - x, q, p) once when x lies above the mean p / (p + q).
  double psq = p + q;
  double xx = x, cx = 1.0 - x, pp = p, qq = q;
  const bool swapped = p < psq * x;
  if (swapped) {
    std::swap(xx, cx);
    std::swap(pp, qq);
  }

  // Soper's reduction: while ns counts down, the terms carry (qq - i) and
  // the ratio xx / cx; after it, psq grows by one per term and the ratio
  // is xx. ns is an integer held in a double, which cannot overflow.
  double term = 1.0;
  double ai = 1.0;
  double value = 1.0;
  double ns = std::trunc(qq + cx * psq);
  double rx = xx / cx;
  double temp = qq - ai;
  if (ns == 0.0) rx = xx;
  while (true) {
    term = term * temp * rx / (pp + ai);
    value += term;
    temp = std::fabs(term);
    if (temp < kBetaAccuracy && temp < kBetaAccuracy * value) break;
    ai += 1.0;
    ns -= 1.0;
    if (ns >= 0.0) {
      temp = qq - ai;
      if (ns == 0.0) rx = xx;
    } else {
      temp = psq;
      psq += 1.0;
    }
  }
  value *= std::exp(pp * std::log(xx) + (qq - 1.0) * std::log(cx) -
                    LogBeta(pp, qq)) /
           pp;
  return swapped ? 1.0 - value : value;
}

double BetaIncompleteInv(double p, double q, double alpha) {
  if (std::isnan(p) || std::isnan(q) || std::isnan(alpha)) return kNaN;
  if (p <= 0.0 || q <= 0.0 || alpha < 0.0 || alpha > 1.0) return kInfinity;
  if (alpha == 0.0 || alpha == 1.0) return alpha;

  // Below one half, solve the complementary problem: I_x(p, q) = alpha is
  // x = 1 - y with I_y(q, p) = 1 - alpha. The iteration then always works
  // on a target of at least one half; its accuracy is absolute in x.
  const bool swapped = alpha < 0.5;
  const double a = swapped ? 1.0 - alpha : alpha;
  const double pp = swapped ? q : p;
  const double qq = swapped ? p : q;
  const double log_beta = LogBeta(pp, qq);

  // The start: a rational approximation of a normal deviate of a, carried
  // to the beta distribution (Cran, Martin and Thomas), then kept inside
  // [1e-14, 1 - 1e-14].
  double r = std::sqrt(-std::log(a * a));
  const double y =
      r - (2.30753 + 0.27061 * r) / (1.0 + (0.99229 + 0.04481 * r) * r);
  double x;
  if (pp > 1.0 && qq > 1.0) {
    r = (y * y - 3.0) / 6.0;
    const double s = 1.0 / (pp + pp - 1.0);
    const double t = 1.0 / (qq + qq - 1.0);
    const double h = 2.0 / (s + t);
    const double w =
        y * std::sqrt(h + r) / h - (t - s) * (r + 5.0 / 6.0 - 2.0 / (3.0 * h));
    x = pp / (pp + qq * std::exp(w + w));
  } else {
    r = qq + qq;
    double t = 1.0 / (9.0 * qq);
    t = r * std::pow(1.0 - t + y * std::sqrt(t), 3.0);
    if (t <= 0.0) {
      x = 1.0 - std::exp((std::log((1.0 - a) * qq) + log_beta) / qq);
    } else {
      t = (4.0 * pp + r - 2.0) / t;
      if (t <= 1.0) {
        x = std::exp((std::log(a * pp) + log_beta) / pp);
      } else {
        x = 1.0 - 2.0 / (t + 1.0);
      }
    }
  }
  if (!(x >= kBetaInvLow)) x = kBetaInvLow;
  if (x > kBetaInvHigh) x = kBetaInvHigh;

  // Newton's method on I_x - a, whose derivative is the beta density. A
  // step is cut by thirds until it lands inside (0, 1) and its square is
  // below prev: 1 at first, then the squared step taken when the residual
  // last changed sign, so that the steps shrink once the root is bracketed
  // (kept above 0, or the cutting would never end).
  const double rp = 1.0 - pp;
  const double tq = 1.0 - qq;
  double y_prev = 0.0;
  double sq = 1.0;
  double prev = 1.0;
  for (int step = 0; step < kBetaInvMaxSteps; ++step) {
    double dy = BetaIncomplete(x, pp, qq) - a;
    dy *= std::exp(log_beta + rp * std::log(x) + tq * std::log(1.0 - x));
    if (!std::isfinite(dy)) break;
    if (dy * y_prev <= 0.0) {
      prev = std::max(sq, std::numeric_limits<double>::min());
    }
    double g = 1.0;
    double next;
    while (true) {
      const double adj = g * dy;
      sq = adj * adj;
      next = x - adj;
      if (sq < prev && next > 0.0 && next < 1.0) break;
      g /= 3.0;
    }
    // The step that meets the accuracy is still taken: Newton's error after
    // it is of the order of its square.
    const bool done = prev <= kBetaAccuracy || dy * dy <= kBetaAccuracy;
    if (next == x) break;
    x = next;
    if (done) break;
    y_prev = dy;
  }
  return swapped ? 1.0 - x : x;
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
