// The fixed sizes of the Randen permutation and the round-key tables it
// reads: a 256-byte state of 16 branches, 17 rounds of 8 Feistel pairs.

#ifndef OLVT_RANDOM_INTERNAL_RANDEN_TRAITS_H_
#define OLVT_RANDOM_INTERNAL_RANDEN_TRAITS_H_

#include <cstddef>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

struct RandenTraits {
  // The state: 16 branches of one 128-bit AES block each.
  static constexpr size_t kStateBytes = 256;
  // Branch 0, which is never output (the capacity).
  static constexpr size_t kCapacityBytes = 16;
  // Branches 1 to 15: the bytes handed out and the bytes a seed fills.
  static constexpr size_t kSeedBytes = kStateBytes - kCapacityBytes;
  static constexpr size_t kFeistelBlocks = 16;
  // 17 rounds give full diffusion of every branch through the network
  // (the published Randen design).
  static constexpr size_t kFeistelRounds = 17;
  // One round key per Feistel pair per round.
  static constexpr size_t kFeistelFunctions = kFeistelBlocks / 2;
  static constexpr size_t kKeyBytes = 16 * kFeistelRounds * kFeistelFunctions;
};

// 2176 bytes: 136 keys of 16 bytes in order of use.
inline constexpr size_t kKeyBytes = RandenTraits::kKeyBytes;

// The published Randen round keys: 272 64-bit words, each stored
// little-endian (the layout the portable permutation reads).
extern const unsigned char kRandenRoundKeys[kKeyBytes];

// The same 136 keys with the 16 bytes of each key reversed, for a
// big-endian hardware path.
extern const unsigned char kRandenRoundKeysBE[kKeyBytes];

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_RANDEN_TRAITS_H_
