// olvt::discrete_distribution: integers 0..n-1 drawn with probabilities
// proportional to n given weights, in constant time per draw through
// Walker's alias table. It has the interface of std::discrete_distribution.
//
//   olvt::BitGen gen;
//   olvt::discrete_distribution<int> die({1, 1, 1, 1, 1, 5});
//   int face = die(gen);   // 5 half of the time

#ifndef OLVT_RANDOM_DISCRETE_DISTRIBUTION_H_
#define OLVT_RANDOM_DISCRETE_DISTRIBUTION_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/random/internal/generate_bits.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// Builds the alias table of non-empty, non-negative weights: pair i is
// {probability of keeping i, the index to return otherwise}. Weights that
// do not already sum to 1 within 1e-6 are normalised in place.
std::vector<std::pair<double, size_t>> InitDiscreteDistribution(
    std::vector<double>* probabilities);

// The weights and the alias table of the single outcome 0. A moved-from
// param_type holds neither vector and answers with these, as a
// default-constructed one does (and as std::discrete_distribution does),
// so that moving stays noexcept and allocates nothing.
inline const std::vector<double>& SingleOutcomeProbabilities() {
  // Never destroyed, so that it outlives every distribution.
  static const std::vector<double>* const kOne =
      new std::vector<double>(1, 1.0);
  return *kOne;
}
inline constexpr std::pair<double, size_t> kSingleOutcomeTable[1] = {{1.0, 0}};

}  // namespace random_internal

template <typename IntType = int>
class discrete_distribution {
  static_assert(std::is_integral<IntType>::value,
                "discrete_distribution needs an integer type");

 public:
  using result_type = IntType;

  class param_type {
   public:
    using distribution_type = discrete_distribution;

    param_type() { Init(); }
    template <typename InputIterator>
    param_type(InputIterator begin, InputIterator end) : p_(begin, end) {
      Init();
    }
    param_type(std::initializer_list<double> weights)
        : p_(weights.begin(), weights.end()) {
      Init();
    }
    template <typename UnaryOperation>
    param_type(size_t count, double xmin, double xmax, UnaryOperation fw) {
      // The weight of bucket i is fw at its midpoint, as in the standard.
      if (count == 0) count = 1;
      const double delta = (xmax - xmin) / static_cast<double>(count);
      p_.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        p_.push_back(fw(xmin + (static_cast<double>(i) + 0.5) * delta));
      }
      Init();
    }

    // The normalised weights.
    const std::vector<double>& probabilities() const {
      return p_.empty() ? random_internal::SingleOutcomeProbabilities() : p_;
    }

    friend bool operator==(const param_type& a, const param_type& b) {
      return a.probabilities() == b.probabilities();
    }
    friend bool operator!=(const param_type& a, const param_type& b) {
      return !(a == b);
    }

   private:
    friend class discrete_distribution;

    void Init() {
      // No weights means the single outcome 0, as in the standard.
      if (p_.empty()) p_.push_back(1.0);
      q_ = random_internal::InitDiscreteDistribution(&p_);
    }

    // Both empty only when moved from: see SingleOutcomeProbabilities.
    std::vector<double> p_;
    std::vector<std::pair<double, size_t>> q_;
  };

  discrete_distribution() = default;
  explicit discrete_distribution(const param_type& p) : param_(p) {}
  template <typename InputIterator>
  discrete_distribution(InputIterator begin, InputIterator end)
      : param_(begin, end) {}
  discrete_distribution(std::initializer_list<double> weights)
      : param_(weights) {}
  template <typename UnaryOperation>
  discrete_distribution(size_t count, double xmin, double xmax,
                        UnaryOperation fw)
      : param_(count, xmin, xmax, fw) {}

  void reset() {}

  template <typename URBG>
  result_type operator()(URBG& g) {
    return (*this)(g, param_);
  }

  // Picks a column uniformly, then keeps it or takes its alias. A
  // moved-from p samples the single-outcome table, drawing the same bits
  // as a default-constructed one.
  template <typename URBG>
  result_type operator()(URBG& g, const param_type& p) {
    const std::pair<double, size_t>* table = p.q_.data();
    size_t columns = p.q_.size();
    if (columns == 0) {
      table = random_internal::kSingleOutcomeTable;
      columns = 1;
    }
    const size_t column =
        std::uniform_int_distribution<size_t>(0, columns - 1)(g);
    const auto& entry = table[column];
    const double u =
        static_cast<double>(random_internal::GenerateBits64(g) >> 11) *
        random_internal::kTwoToMinus53;
    return static_cast<result_type>(u < entry.first ? column : entry.second);
  }

  const param_type& param() const { return param_; }
  void param(const param_type& p) { param_ = p; }
  result_type(min)() const { return 0; }
  result_type(max)() const {
    return static_cast<result_type>(param_.probabilities().size() - 1);
  }
  const std::vector<double>& probabilities() const {
    return param_.probabilities();
  }

  friend bool operator==(const discrete_distribution& a,
                         const discrete_distribution& b) {
    return a.param_ == b.param_;
  }
  friend bool operator!=(const discrete_distribution& a,
                         const discrete_distribution& b) {
    return !(a == b);
  }

 private:
  param_type param_;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_DISCRETE_DISTRIBUTION_H_
