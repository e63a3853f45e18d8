// The portable Randen permutation: a 16-branch Feistel network of
// table-driven AES rounds over a 256-byte state, with the round keys read
// in order from the key table.
//
// The rounds alternate between two copies of the state: each round reads
// its branches from one copy and writes them, already in shuffled order,
// into the other, so the block shuffle costs no pass of its own. The first
// AES round of each Feistel pair takes its table indexes as bytes straight
// from the branch in memory, which saves the shifts and masks that would
// pull them out of words; the second round's input was just computed, so
// it takes them from registers.

#include "olvt/random/internal/randen_slow.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/random/internal/aes_round.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

constexpr size_t kBranches = RandenTraits::kFeistelBlocks;
constexpr size_t kBranchBytes = 16;
constexpr size_t kPairs = RandenTraits::kFeistelFunctions;

// New branch i is old branch kShuffle[i]: the published Randen block
// shuffle, which mixes every branch into every other within the 17 rounds.
constexpr int kShuffle[kBranches] = {7,  2, 13, 4,  11, 8,  3, 6,
                                     15, 0, 9,  10, 1,  14, 5, 12};

// kDestination[b]: the position that old branch b takes after the shuffle.
struct Destinations {
  int of[kBranches];
};
constexpr Destinations MakeDestinations() {
  Destinations d{};
  for (size_t i = 0; i < kBranches; ++i) d.of[kShuffle[i]] = static_cast<int>(i);
  return d;
}
constexpr Destinations kDestination = MakeDestinations();

// The state and the keys are little-endian column words in memory. The
// 64-bit forms carry two adjacent columns, the lower-numbered one in the
// low half.
inline uint64_t LoadLE64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void StoreLE64(uint64_t v, unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof(v));
}

// An AES round whose input block is 16 bytes in memory: byte r of column c
// is in[4c + r], so each table index is one byte load.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void AesRoundFromBytes(
    const unsigned char* in, const unsigned char* key, uint32_t out[4]) {
  const auto& t = kAesTables;
  const uint64_t k01 = LoadLE64(key);
  const uint64_t k23 = LoadLE64(key + 8);
  const uint32_t k[4] = {static_cast<uint32_t>(k01),
                         static_cast<uint32_t>(k01 >> 32),
                         static_cast<uint32_t>(k23),
                         static_cast<uint32_t>(k23 >> 32)};
  for (int j = 0; j < 4; ++j) {
    out[j] = t[0][in[4 * j]] ^ t[1][in[4 * ((j + 1) & 3) + 1]] ^
             t[2][in[4 * ((j + 2) & 3) + 2]] ^
             t[3][in[4 * ((j + 3) & 3) + 3]] ^ k[j];
  }
}

// An AES round on four column words in registers, with the 16-byte round
// key at `key` in memory and the result stored to `out`.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void AesRoundToBytes(
    const uint32_t in[4], const unsigned char* key, unsigned char* out) {
  uint32_t mixed[4];
  const uint32_t zero[4] = {0, 0, 0, 0};
  AesRound(in, zero, mixed);
  StoreLE64((mixed[0] | (uint64_t{mixed[1]} << 32)) ^ LoadLE64(key), out);
  StoreLE64((mixed[2] | (uint64_t{mixed[3]} << 32)) ^ LoadLE64(key + 8),
            out + 8);
}

// Feistel pair P of one round: branch 2P+1 ^= F(branch 2P), where F is an
// AES round with the round key followed by an AES round whose key addition
// is the Feistel XOR itself. Both branches go to their shuffled places in
// `to`; branch 2P goes unchanged.
template <size_t P>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void FeistelPair(
    const unsigned char* from, unsigned char* to, const unsigned char* keys) {
  const unsigned char* even = from + (2 * P) * kBranchBytes;
  const unsigned char* odd = even + kBranchBytes;
  uint32_t f[4];
  AesRoundFromBytes(even, keys + P * kBranchBytes, f);
  AesRoundToBytes(f, odd, to + kDestination.of[2 * P + 1] * kBranchBytes);
  std::memcpy(to + kDestination.of[2 * P] * kBranchBytes, even, kBranchBytes);
}

// One round: the eight pairs are independent, so their chains of table
// lookups overlap; then the shuffle, which the stores have already done.
template <size_t... P>
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void FeistelRound(
    const unsigned char* from, unsigned char* to, const unsigned char* keys,
    std::index_sequence<P...>) {
  (FeistelPair<P>(from, to, keys), ...);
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
  auto* state = static_cast<unsigned char*>(state_void);

  alignas(16) unsigned char copies[2][RandenTraits::kStateBytes];
  std::memcpy(copies[0], state, RandenTraits::kStateBytes);
  for (size_t round = 0; round < RandenTraits::kFeistelRounds; ++round) {
    FeistelRound(copies[round & 1], copies[(round + 1) & 1], keys,
                 std::make_index_sequence<kPairs>());
    keys += kPairs * kBranchBytes;
  }
  const unsigned char* result = copies[RandenTraits::kFeistelRounds & 1];

  // Feed-forward of the capacity: the caller's state still holds the old
  // branch 0.
  unsigned char capacity[RandenTraits::kCapacityBytes];
  for (size_t i = 0; i < sizeof(capacity); ++i) {
    capacity[i] = static_cast<unsigned char>(result[i] ^ state[i]);
  }
  std::memcpy(state, capacity, sizeof(capacity));
  std::memcpy(state + sizeof(capacity), result + sizeof(capacity),
              RandenTraits::kStateBytes - sizeof(capacity));
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
