// RandenSlow: the portable Randen permutation, built from table-driven AES
// rounds. It is the permutation in force on the phone configuration.
//
//   alignas(16) unsigned char state[RandenTraits::kStateBytes] = {};
//   RandenSlow::Absorb(seed240, state);       // seed the 240 rate bytes
//   RandenSlow::Generate(RandenSlow::GetKeys(), state);
//   // state bytes 16..255 are now random output

#ifndef OLVT_RANDOM_INTERNAL_RANDEN_SLOW_H_
#define OLVT_RANDOM_INTERNAL_RANDEN_SLOW_H_

#include "olvt/base/config.h"
#include "olvt/random/internal/randen_traits.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

class RandenSlow {
 public:
  // The round-key table the permutation reads: kRandenRoundKeys.
  static const void* GetKeys();

  // XORs the 240 bytes at `seed` into state bytes 16..255; bytes 0..15
  // (the capacity) are left alone.
  static void Absorb(const void* seed, void* state);

  // Applies the 17-round Feistel permutation to the 256-byte `state` with
  // the 136 round keys at `keys`, then XORs the old capacity back into
  // branch 0.
  static void Generate(const void* keys, void* state);
};

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_RANDEN_SLOW_H_
