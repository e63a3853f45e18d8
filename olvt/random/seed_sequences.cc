// MakeSeedSeq: eight words from the entropy pools as a salted std::seed_seq.

#include "olvt/random/seed_sequences.h"

#include <cstdint>

#include "olvt/random/internal/entropy_pool.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

SeedSeq MakeSeedSeq() {
  // 256 bits: the full strength of a Randen state's seed.
  uint32_t seed_material[8];
  random_internal::GetEntropyFromRandenPool(seed_material,
                                            sizeof(seed_material));
  return SeedSeq(seed_material, seed_material + 8);
}

OLVT_NAMESPACE_END
}  // namespace olvt
