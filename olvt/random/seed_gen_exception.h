// olvt::SeedGenException: thrown when a random engine's seed material
// cannot be generated (the operating system's entropy source failed).
//
//   try {
//     olvt::SeedSeq seq = olvt::MakeSeedSeq();
//   } catch (const olvt::SeedGenException& e) {
//     std::cerr << e.what() << '\n';
//   }

#ifndef OLVT_RANDOM_SEED_GEN_EXCEPTION_H_
#define OLVT_RANDOM_SEED_GEN_EXCEPTION_H_

#include <exception>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class SeedGenException : public std::exception {
 public:
  SeedGenException() = default;
  ~SeedGenException() override;
  // "Failed generating seed-material for URBG."
  const char* what() const noexcept override;
};

namespace random_internal {

// Throws a SeedGenException.
[[noreturn]] void ThrowSeedGenException();

}  // namespace random_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_SEED_GEN_EXCEPTION_H_
