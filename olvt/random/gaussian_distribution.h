// olvt::gaussian_distribution: normally distributed reals, sampled with the
// ziggurat method of Marsaglia and Tsang over a 128-layer table. It works
// with any uniform random bit generator and has the interface of
// std::normal_distribution.
//
//   olvt::BitGen gen;
//   olvt::gaussian_distribution<double> height(170.0, 8.0);
//   double h = height(gen);

#ifndef OLVT_RANDOM_GAUSSIAN_DISTRIBUTION_H_
#define OLVT_RANDOM_GAUSSIAN_DISTRIBUTION_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/random/internal/generate_bits.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// The standard normal sampler that every gaussian_distribution shares.
class gaussian_distribution_base {
 public:
  // The number of layers, and the mask that picks one from random bits.
  static constexpr size_t kLayers = 128;
  static constexpr uint64_t kLayerMask = kLayers - 1;
  // x[1]: the edge where the tail begins.
  static constexpr double kR = 3.442619855899;
  // The area of every layer, x[0] * f(R).
  static constexpr double kV = 0.00991256303526217;

  // Layer edges x (decreasing, x[128] = 0) and the density at each edge,
  // f[i] = exp(-x[i]^2 / 2), with f[128] = 1. Layer 0 is the base: width
  // x[0], height f[1], and it includes the tail beyond R.
  struct Tables {
    double x[kLayers + 1];
    double f[kLayers + 1];
  };
  static const Tables zg_;

  // A standard normal value.
  template <typename URBG>
  static double Sample(URBG& g);

 private:
  // A value beyond R from the tail (Marsaglia's exponential rejection).
  template <typename URBG>
  static double SampleTail(URBG& g);
};

template <typename URBG>
double gaussian_distribution_base::SampleTail(URBG& g) {
  while (true) {
    const double x = -std::log(GenerateUnitInterval(g)) / kR;
    const double y = -std::log(GenerateUnitInterval(g));
    if (2 * y >= x * x) return kR + x;
  }
}

template <typename URBG>
double gaussian_distribution_base::Sample(URBG& g) {
  while (true) {
    // Bits 0-6 pick the layer, bit 7 the sign, bits 11-63 the position.
    const uint64_t bits = GenerateBits64(g);
    const size_t layer = static_cast<size_t>(bits & kLayerMask);
    const bool negative = ((bits >> 7) & 1) != 0;
    const double u = static_cast<double>(bits >> 11) * kTwoToMinus53;
    double x = u * zg_.x[layer];
    if (x < zg_.x[layer + 1]) {
      // Under the layer above: inside the density for sure.
    } else if (layer == 0) {
      x = SampleTail(g);
    } else {
      // The wedge between the rectangle and the curve.
      const double y =
          zg_.f[layer] + (zg_.f[layer + 1] - zg_.f[layer]) *
                             static_cast<double>(GenerateBits64(g) >> 11) *
                             kTwoToMinus53;
      if (y >= std::exp(-0.5 * x * x)) continue;
    }
    return negative ? -x : x;
  }
}

}  // namespace random_internal

template <typename RealType = double>
class gaussian_distribution {
  static_assert(std::is_floating_point<RealType>::value,
                "gaussian_distribution needs a floating-point type");

 public:
  using result_type = RealType;

  class param_type {
   public:
    using distribution_type = gaussian_distribution;
    explicit param_type(result_type mean = 0, result_type stddev = 1)
        : mean_(mean), stddev_(stddev) {}
    result_type mean() const { return mean_; }
    result_type stddev() const { return stddev_; }
    friend bool operator==(const param_type& a, const param_type& b) {
      return a.mean_ == b.mean_ && a.stddev_ == b.stddev_;
    }
    friend bool operator!=(const param_type& a, const param_type& b) {
      return !(a == b);
    }

   private:
    result_type mean_;
    result_type stddev_;
  };

  gaussian_distribution() : gaussian_distribution(0) {}
  explicit gaussian_distribution(result_type mean, result_type stddev = 1)
      : param_(mean, stddev) {}
  explicit gaussian_distribution(const param_type& p) : param_(p) {}

  void reset() {}

  template <typename URBG>
  result_type operator()(URBG& g) {
    return (*this)(g, param_);
  }
  template <typename URBG>
  result_type operator()(URBG& g, const param_type& p) {
    const double z = random_internal::gaussian_distribution_base::Sample(g);
    return p.mean() + p.stddev() * static_cast<result_type>(z);
  }

  param_type param() const { return param_; }
  void param(const param_type& p) { param_ = p; }
  result_type mean() const { return param_.mean(); }
  result_type stddev() const { return param_.stddev(); }
  result_type(min)() const {
    return -std::numeric_limits<result_type>::infinity();
  }
  result_type(max)() const {
    return std::numeric_limits<result_type>::infinity();
  }

  friend bool operator==(const gaussian_distribution& a,
                         const gaussian_distribution& b) {
    return a.param_ == b.param_;
  }
  friend bool operator!=(const gaussian_distribution& a,
                         const gaussian_distribution& b) {
    return !(a == b);
  }

 private:
  param_type param_;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_GAUSSIAN_DISTRIBUTION_H_
