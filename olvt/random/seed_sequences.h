// Seed sequences for the random engines: olvt::MakeSeedSeq returns a
// standard-conforming seed sequence filled from the process's entropy
// pools, with the per-process salt mixed in.
//
//   olvt::SeedSeq seq = olvt::MakeSeedSeq();
//   std::mt19937 engine(seq);
//   olvt::BitGen bitgen(seq);

#ifndef OLVT_RANDOM_SEED_SEQUENCES_H_
#define OLVT_RANDOM_SEED_SEQUENCES_H_

#include <random>

#include "olvt/base/config.h"
#include "olvt/random/internal/salted_seed_seq.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// A std::seed_seq whose output carries the per-process salt.
using SeedSeq = random_internal::SaltedSeedSeq<std::seed_seq>;

// A seed sequence over eight words drawn from the entropy pools.
SeedSeq MakeSeedSeq();

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_SEED_SEQUENCES_H_
