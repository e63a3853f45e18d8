// The portable Randen permutation: a 16-branch Feistel network of
// table-driven AES rounds over a 256-byte state, with the round keys read
// in order from the key table.
//
// The rounds alternate between two copies of the state: each round reads
// its branches from one copy and writes them, already in shuffled order,
// into the other, so the block shuffle costs no pass of its own. The state
// and keys are read and written in 64-bit words, and every AES round is
// written out column by column, so that no compiler is left to assemble
// words from bytes or to index them at run time. How a round turns bytes
// into table lookups depends on the processor's addressing (see
// kIndexesFromMemory below); both ways give the same round.

#include "olvt/random/internal/randen_slow.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/endian.h"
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

// kDestination.of[b]: the position that old branch b takes after the shuffle.
struct Destinations {
  int of[kBranches];
};
constexpr Destinations MakeDestinations() {
  Destinations d{};
  for (size_t i = 0; i < kBranches; ++i)
    d.of[kShuffle[i]] = static_cast<int>(i);
  return d;
}
constexpr Destinations kDestination = MakeDestinations();

// The state and the keys are little-endian column words in memory. The
// 64-bit forms carry two adjacent columns, the lower-numbered one in the
// low half.
using base_internal::LittleEndianLoad32;
using base_internal::LittleEndianLoad64;
using base_internal::LittleEndianStore64;

#if defined(__x86_64__) || defined(__i386__)
// x86 addressing adds a table's offset within kAesTables to the load for
// free, and a byte load costs one instruction where pulling the byte out
// of a word costs two, so the first round of a pair reads its indexes
// from memory and looks up the four tables.
constexpr bool kIndexesFromMemory = true;
constexpr bool kOneRotatedTable = false;
#else
// Elsewhere (AArch64 first) a bit-field extract takes any byte of a
// register in one instruction, and a register-offset load has no room for
// a table offset, so the rounds extract indexes from words and look up
// T[0] alone, rotating each result into place: T[k][x] is T[0][x] rotated
// left by 8k bits, and the rotation folds into the XOR.
constexpr bool kIndexesFromMemory = false;
constexpr bool kOneRotatedTable = true;
#endif

// One output column of an AES round from the four bytes that ShiftRows
// brings to it, row r going through the table of row r.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline uint32_t Column(uint32_t row0,
                                                    uint32_t row1,
                                                    uint32_t row2,
                                                    uint32_t row3) {
  const auto& t = kAesTables;
  if (kOneRotatedTable) {
    // Nested so that every XOR takes one rotated operand.
    return t[0][row0] ^
           RotateLeft32(
               t[0][row1] ^
                   RotateLeft32(t[0][row2] ^ RotateLeft32(t[0][row3], 8), 8),
               8);
  }
  return t[0][row0] ^ t[1][row1] ^ t[2][row2] ^ t[3][row3];
}

// The four output columns of an AES round on column words in registers,
// before the key addition. Written out by column: compilers that do not
// unroll small loops at -O2 would otherwise index the words at run time.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void MixWords(const uint32_t w[4],
                                                  uint32_t out[4]) {
  out[0] =
      Column(w[0] & 0xff, (w[1] >> 8) & 0xff, (w[2] >> 16) & 0xff, w[3] >> 24);
  out[1] =
      Column(w[1] & 0xff, (w[2] >> 8) & 0xff, (w[3] >> 16) & 0xff, w[0] >> 24);
  out[2] =
      Column(w[2] & 0xff, (w[3] >> 8) & 0xff, (w[0] >> 16) & 0xff, w[1] >> 24);
  out[3] =
      Column(w[3] & 0xff, (w[0] >> 8) & 0xff, (w[1] >> 16) & 0xff, w[2] >> 24);
}

// Four column words from 16 little-endian bytes.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void LoadColumns(const unsigned char* p,
                                                     uint32_t w[4]) {
  const uint64_t lo = LittleEndianLoad64(p);
  const uint64_t hi = LittleEndianLoad64(p + 8);
  w[0] = static_cast<uint32_t>(lo);
  w[1] = static_cast<uint32_t>(lo >> 32);
  w[2] = static_cast<uint32_t>(hi);
  w[3] = static_cast<uint32_t>(hi >> 32);
}

// The same for a block of 16 bytes in memory, where byte r of column c is
// in[4c + r].
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void MixBytes(const unsigned char* in,
                                                  uint32_t out[4]) {
  if (kIndexesFromMemory) {
    out[0] = Column(in[0], in[5], in[10], in[15]);
    out[1] = Column(in[4], in[9], in[14], in[3]);
    out[2] = Column(in[8], in[13], in[2], in[7]);
    out[3] = Column(in[12], in[1], in[6], in[11]);
    return;
  }
  uint32_t w[4];
  LoadColumns(in, w);
  MixWords(w, out);
}

// Adds the 16-byte round key at `key` to columns c[0..3] and stores the
// result to `out`, two columns to a 64-bit word.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline void AddKeyAndStore(
    const uint32_t c[4], const unsigned char* key, unsigned char* out) {
  LittleEndianStore64((c[0] | (uint64_t{c[1]} << 32)) ^ LittleEndianLoad64(key),
                      out);
  LittleEndianStore64(
      (c[2] | (uint64_t{c[3]} << 32)) ^ LittleEndianLoad64(key + 8), out + 8);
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
  const unsigned char* key = keys + P * kBranchBytes;
  uint32_t f[4];
  MixBytes(even, f);
  f[0] ^= LittleEndianLoad32(key);
  f[1] ^= LittleEndianLoad32(key + 4);
  f[2] ^= LittleEndianLoad32(key + 8);
  f[3] ^= LittleEndianLoad32(key + 12);
  uint32_t columns[4];
  MixWords(f, columns);
  // The second round's key addition is the Feistel XOR into the odd branch.
  AddKeyAndStore(columns, odd, to + kDestination.of[2 * P + 1] * kBranchBytes);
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
