// Walker's alias table for discrete distributions: each column keeps its own
// index with some probability and hands the rest to one overfull index.

#include "olvt/random/discrete_distribution.h"

#include <cmath>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

// Weights whose sum is this close to 1 are taken as already normalised.
constexpr double kNormalisedTolerance = 1e-6;

}  // namespace

std::vector<std::pair<double, size_t>> InitDiscreteDistribution(
    std::vector<double>* probabilities) {
  std::vector<double>& weights = *probabilities;
  const size_t n = weights.size();

  double sum = 0;
  for (const double w : weights) sum += w;
  if (std::fabs(sum - 1.0) > kNormalisedTolerance) {
    for (double& w : weights) w /= sum;
  }

  std::vector<std::pair<double, size_t>> q;
  q.reserve(n);
  std::vector<size_t> under;
  std::vector<size_t> over;
  for (size_t i = 0; i < n; ++i) {
    q.emplace_back(weights[i] * static_cast<double>(n), 0);
    (q.back().first < 1.0 ? under : over).push_back(i);
  }

  while (!under.empty() && !over.empty()) {
    const size_t lo = under.back();
    under.pop_back();
    const size_t hi = over.back();
    over.pop_back();
    q[lo].second = hi;
    q[hi].first -= 1.0 - q[lo].first;
    (q[hi].first < 1.0 ? under : over).push_back(hi);
  }

  // Whatever is left is within rounding of 1: it always keeps itself.
  for (const size_t i : over) q[i] = {1.0, i};
  for (const size_t i : under) q[i] = {1.0, i};
  return q;
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
