// The out-of-line half of the hash state: the seed object, the block mixer
// that folds ranges longer than 32 bytes in 1024-byte chunks, and the
// CityHash32-based fold of the 32-bit size form.

#include "olvt/hash/internal/hash.h"

#include "olvt/hash/internal/city.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace hash_internal {
namespace {

// The chunk size of the long-range folds: each 1024-byte chunk is folded
// into the state on its own, so work and memory reads stay linear.
constexpr size_t kChunkSize = 1024;

// The block size of the four-lane loop: eight 64-bit words, two per lane.
constexpr size_t kBlockSize = 64;

// Folds 32 bytes at p into g with words 1 and 2 of the random data.
uint64_t Mix32Bytes(const unsigned char* p, uint64_t g) {
  return MultiplyFold(Load64(p + 8) ^ g, Load64(p) ^ StaticRandomWord(1)) ^
         MultiplyFold(Load64(p + 24) ^ g, Load64(p + 16) ^ StaticRandomWord(2));
}

// Folds a chunk of 33 to 1024 bytes: four independent multiplication chains
// over whole 64-byte blocks while more than 64 bytes remain, then at most
// one 32-byte step, then the chunk's last 32 bytes.
uint64_t BlockMix(const unsigned char* first, size_t len, uint64_t state) {
  const uint64_t g0 = len ^ state ^ StaticRandomWord(0);
  const unsigned char* p = first;
  size_t remaining = len;
  uint64_t g = g0;
  if (remaining > kBlockSize) {
    uint64_t a = g0, b = g0, c = g0, d = g0;
    const uint64_t w1 = StaticRandomWord(1), w2 = StaticRandomWord(2);
    const uint64_t w3 = StaticRandomWord(3), w4 = StaticRandomWord(4);
    do {
      __builtin_prefetch(p + kBlockSize);
      a = MultiplyFold(Load64(p + 8) ^ a, Load64(p) ^ w1);
      b = MultiplyFold(Load64(p + 24) ^ b, Load64(p + 16) ^ w2);
      c = MultiplyFold(Load64(p + 40) ^ c, Load64(p + 32) ^ w3);
      d = MultiplyFold(Load64(p + 56) ^ d, Load64(p + 48) ^ w4);
      p += kBlockSize;
      remaining -= kBlockSize;
    } while (remaining > kBlockSize);
    g = (d + c) ^ a ^ b;
  }
  if (remaining > 32) g = Mix32Bytes(p, g);
  // The last 32 bytes of the chunk, which may overlap bytes folded above.
  return Mix32Bytes(first + len - 32, g);
}

uint64_t CityChunkFold(const unsigned char* first, size_t len, uint64_t state) {
  const uint32_t city = CityHash32(reinterpret_cast<const char*>(first), len);
  return MultiplyFold((state + len) ^ city, kFoldMultiplier);
}

}  // namespace

// Its value is its own address; the dynamic loader writes it at load time.
const void* const MixingHashState::kSeed = &kSeed;

namespace {

// Folds a range longer than one chunk: chunk by chunk with `fold_chunk`,
// then any remainder through the byte-range fold of the size form `tag`.
template <typename ChunkFold, typename Tag>
uint64_t FoldChunks(const unsigned char* first, size_t len, uint64_t state,
                    ChunkFold fold_chunk, Tag tag) {
  while (len >= kChunkSize) {
    state = fold_chunk(first, kChunkSize, state);
    first += kChunkSize;
    len -= kChunkSize;
  }
  if (len == 0) return state;
  return CombineContiguousImpl(state, first, len, tag);
}

}  // namespace

uint64_t CombineLargeContiguousImplOn64BitLengthGt32(const unsigned char* first,
                                                     size_t len,
                                                     uint64_t state) {
  if (len <= kChunkSize) return BlockMix(first, len, state);
  return FoldChunks(first, len, state, BlockMix,
                    std::integral_constant<int, 8>{});
}

uint64_t CombineLargeContiguousImplOn32BitLengthGt8(const unsigned char* first,
                                                    size_t len,
                                                    uint64_t state) {
  if (len <= kChunkSize) return CityChunkFold(first, len, state);
  return FoldChunks(first, len, state, CityChunkFold,
                    std::integral_constant<int, 4>{});
}

namespace {

// The inline folds and the random data are weak definitions in every
// library that compiles them; these references make this library define
// them too, whether or not the compiler inlined every use.
using Fold64 = uint64_t (*)(uint64_t, const unsigned char*, size_t,
                            std::integral_constant<int, 8>);
using Fold32 = uint64_t (*)(uint64_t, const unsigned char*, size_t,
                            std::integral_constant<int, 4>);
[[maybe_unused]] __attribute__((used)) const Fold64 kExportedFold64 =
    &CombineContiguousImpl;
[[maybe_unused]] __attribute__((used)) const Fold32 kExportedFold32 =
    &CombineContiguousImpl;
[[maybe_unused]] __attribute__((used))
const unsigned char* const kExportedRandomData = kStaticRandomData;

}  // namespace
}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt
