// Uniform bits and unit-interval doubles from any uniform random bit
// generator, for the distributions' sampling code.
//
//   uint64_t bits = GenerateBits64(urbg);
//   double u = GenerateUnitInterval(urbg);   // in (0, 1]

#ifndef OLVT_RANDOM_INTERNAL_GENERATE_BITS_H_
#define OLVT_RANDOM_INTERNAL_GENERATE_BITS_H_

#include <cstdint>
#include <limits>
#include <random>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// 64 uniform bits: one draw when the generator yields exactly 64 bits,
// otherwise the standard library's exact integer distribution.
template <typename URBG>
uint64_t GenerateBits64(URBG& g) {
  using result_type = typename URBG::result_type;
  constexpr bool kFull64 =
      URBG::min() == 0 && URBG::max() == std::numeric_limits<uint64_t>::max() &&
      std::numeric_limits<result_type>::digits == 64;
  if constexpr (kFull64) {
    return static_cast<uint64_t>(g());
  } else {
    return std::uniform_int_distribution<uint64_t>()(g);
  }
}

// 2^-53: one unit in the last place of a double in [1/2, 1).
inline constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;

// A uniform double in (0, 1], a multiple of 2^-53: never zero, so that its
// logarithm is finite.
template <typename URBG>
double GenerateUnitInterval(URBG& g) {
  return static_cast<double>((GenerateBits64(g) >> 11) + 1) * kTwoToMinus53;
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_GENERATE_BITS_H_
