// The seeding-failure exception and its thrower, kept out of line so that
// its vtable and type information live in one library.

#include "olvt/random/seed_gen_exception.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

SeedGenException::~SeedGenException() = default;

const char* SeedGenException::what() const noexcept {
  return "Failed generating seed-material for URBG.";
}

namespace random_internal {

void ThrowSeedGenException() { throw SeedGenException(); }

}  // namespace random_internal

OLVT_NAMESPACE_END
}  // namespace olvt
