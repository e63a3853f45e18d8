// The portable Randen permutation: a 16-branch Feistel network of
// table-driven AES rounds over a 256-byte state, with the round keys read
// in order from the key table.

#include "olvt/random/internal/randen_slow.h"

#include <cstdint>
#include <cstring>

#include "olvt/random/internal/aes_round.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

constexpr size_t kBranches = RandenTraits::kFeistelBlocks;
constexpr size_t kWords = RandenTraits::kStateBytes / 4;

// New branch i is old branch kShuffle[i]: the published Randen block
// shuffle, which mixes every branch into every other within the 17 rounds.
constexpr int kShuffle[kBranches] = {7,  2, 13, 4,  11, 8,  3, 6,
                                     15, 0, 9,  10, 1,  14, 5, 12};

inline uint32_t LoadLE32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}

inline void StoreLE32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Feistel pair p: branch 2p+1 ^= F(branch 2p), where F is an AES round
// with the round key followed by an AES round whose key addition is the
// Feistel XOR itself.
inline void FeistelPair(uint32_t* even, uint32_t* odd,
                        const unsigned char* key_bytes) {
  uint32_t key[4];
  for (int j = 0; j < 4; ++j) key[j] = LoadLE32(key_bytes + 4 * j);
  uint32_t f[4];
  AesRound(even, key, f);
  uint32_t mixed[4];
  AesRound(f, odd, mixed);
  std::memcpy(odd, mixed, sizeof(mixed));
}

inline void BlockShuffle(uint32_t* state) {
  uint32_t old[kWords];
  std::memcpy(old, state, sizeof(old));
  for (size_t i = 0; i < kBranches; ++i) {
    std::memcpy(state + 4 * i, old + 4 * kShuffle[i], 16);
  }
}

}  // namespace

const void* RandenSlow::GetKeys() { return kRandenRoundKeys; }

void RandenSlow::Absorb(const void* seed_void, void* state_void) {
  const auto* seed = static_cast<const unsigned char*>(seed_void);
  auto* rate =
      static_cast<unsigned char*>(state_void) + RandenTraits::kCapacityBytes;
  for (size_t i = 0; i < RandenTraits::kSeedBytes; ++i) rate[i] ^= seed[i];
}

void RandenSlow::Generate(const void* keys_void, void* state_void) {
  const auto* keys = static_cast<const unsigned char*>(keys_void);
  auto* bytes = static_cast<unsigned char*>(state_void);

  uint32_t state[kWords];
  for (size_t i = 0; i < kWords; ++i) state[i] = LoadLE32(bytes + 4 * i);
  uint32_t capacity[4];
  std::memcpy(capacity, state, sizeof(capacity));

  for (size_t round = 0; round < RandenTraits::kFeistelRounds; ++round) {
    // Two Feistel pairs per step: their branches are disjoint, so the
    // compiler can interleave the two chains of table lookups.
    for (size_t pair = 0; pair < RandenTraits::kFeistelFunctions; pair += 2) {
      FeistelPair(state + 8 * pair, state + 8 * pair + 4, keys);
      FeistelPair(state + 8 * pair + 8, state + 8 * pair + 12, keys + 16);
      keys += 32;
    }
    BlockShuffle(state);
  }

  for (int j = 0; j < 4; ++j) state[j] ^= capacity[j];
  for (size_t i = 0; i < kWords; ++i) StoreLE32(state[i], bytes + 4 * i);
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
