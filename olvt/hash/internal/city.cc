// CityHash 1.1: the 32-bit hash (Murmur3-style mixing over 20-byte blocks)
// and the 64-bit hash (length classes up to 64 bytes, then a 64-byte loop
// over 56 bytes of state), with the seeded forms of the 64-bit hash.

#include "olvt/hash/internal/city.h"

#include <utility>

#include "olvt/base/internal/endian.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace hash_internal {
namespace {

// The published constants: three 64-bit primes between 2^63 and 2^64, and
// the multiplier of the 128-to-64-bit fold.
constexpr uint64_t k0 = 0xc3a5c85c97cb3127;
constexpr uint64_t k1 = 0xb492b66fbe98f273;
constexpr uint64_t k2 = 0x9ae16a3b2f90404f;
constexpr uint64_t kFoldMul = 0x9ddfea08eb382d69;

// The 32-bit hash borrows its constants from MurmurHash3: the block
// multipliers c1 and c2, the per-step addend and the finaliser multipliers.
constexpr uint32_t c1 = 0xcc9e2d51;
constexpr uint32_t c2 = 0x1b873593;
constexpr uint32_t kMurAdd = 0xe6546b64;
constexpr uint32_t kFmixMul1 = 0x85ebca6b;
constexpr uint32_t kFmixMul2 = 0xc2b2ae35;

uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t ByteSwap64(uint64_t v) { return __builtin_bswap64(v); }

// The algorithm is defined on little-endian words.
uint32_t Fetch32(const char* p) { return base_internal::LittleEndianLoad32(p); }
uint64_t Fetch64(const char* p) { return base_internal::LittleEndianLoad64(p); }

// A byte read as an unsigned value, whatever the signedness of char.
uint32_t UnsignedByte(const char* p) { return static_cast<unsigned char>(*p); }

// A byte read as a signed value (-128 to 127) and widened with its sign,
// whatever the signedness of char: the short 32-bit class is defined so.
uint32_t SignedByte(const char* p) {
  const int v = static_cast<signed char>(static_cast<unsigned char>(*p));
  return static_cast<uint32_t>(v);
}

uint32_t Rotate32(uint32_t v, int shift) {
  return shift == 0 ? v : (v >> shift) | (v << (32 - shift));
}

uint64_t Rotate64(uint64_t v, int shift) {
  return shift == 0 ? v : (v >> shift) | (v << (64 - shift));
}

// MurmurHash3's 32-bit finaliser.
uint32_t Fmix(uint32_t h) {
  h ^= h >> 16;
  h *= kFmixMul1;
  h ^= h >> 13;
  h *= kFmixMul2;
  h ^= h >> 16;
  return h;
}

// One MurmurHash3 step: folds the word `a` into the state `h`.
uint32_t Mur(uint32_t a, uint32_t h) {
  a *= c1;
  a = Rotate32(a, 17);
  a *= c2;
  h ^= a;
  h = Rotate32(h, 19);
  return h * 5 + kMurAdd;
}

// The prepared form of a word as the 32-bit hash mixes it in.
uint32_t Scramble32(uint32_t v) { return Rotate32(v * c1, 17) * c2; }

// One step of the 32-bit state lanes: xor (or add) a word, rotate, and
// advance like Mur.
uint32_t XorStep(uint32_t h, uint32_t a) {
  h ^= a;
  h = Rotate32(h, 19);
  return h * 5 + kMurAdd;
}

uint32_t Hash32Len0to4(const char* s, size_t len) {
  uint32_t b = 0;
  uint32_t c = 9;
  for (size_t i = 0; i < len; ++i) {
    b = b * c1 + SignedByte(s + i);
    c ^= b;
  }
  return Fmix(Mur(b, Mur(static_cast<uint32_t>(len), c)));
}

uint32_t Hash32Len5to12(const char* s, size_t len) {
  uint32_t a = static_cast<uint32_t>(len);
  uint32_t b = a * 5;
  uint32_t c = 9;
  const uint32_t d = b;
  a += Fetch32(s);
  b += Fetch32(s + len - 4);
  c += Fetch32(s + ((len >> 1) & 4));
  return Fmix(Mur(c, Mur(b, Mur(a, d))));
}

uint32_t Hash32Len13to24(const char* s, size_t len) {
  const uint32_t a = Fetch32(s - 4 + (len >> 1));
  const uint32_t b = Fetch32(s + 4);
  const uint32_t c = Fetch32(s + len - 8);
  const uint32_t d = Fetch32(s + (len >> 1));
  const uint32_t e = Fetch32(s);
  const uint32_t f = Fetch32(s + len - 4);
  const uint32_t h = static_cast<uint32_t>(len);
  return Fmix(Mur(f, Mur(e, Mur(d, Mur(c, Mur(b, Mur(a, h)))))));
}

uint32_t Hash32LenOver24(const char* s, size_t len) {
  uint32_t h = static_cast<uint32_t>(len);
  uint32_t g = c1 * h;
  uint32_t f = g;
  h = XorStep(XorStep(h, Scramble32(Fetch32(s + len - 4))),
              Scramble32(Fetch32(s + len - 16)));
  g = XorStep(XorStep(g, Scramble32(Fetch32(s + len - 8))),
              Scramble32(Fetch32(s + len - 12)));
  f += Scramble32(Fetch32(s + len - 20));
  f = Rotate32(f, 19);
  f = f * 5 + kMurAdd;

  // Whole 20-byte blocks from the start; the last 20 bytes, which the
  // blocks may only partly cover, went in above.
  size_t iters = (len - 1) / 20;
  do {
    const uint32_t a0 = Scramble32(Fetch32(s));
    const uint32_t a1 = Fetch32(s + 4);
    const uint32_t a2 = Scramble32(Fetch32(s + 8));
    const uint32_t a3 = Scramble32(Fetch32(s + 12));
    const uint32_t a4 = Fetch32(s + 16);
    h ^= a0;
    h = Rotate32(h, 18);
    h = h * 5 + kMurAdd;
    f += a1;
    f = Rotate32(f, 19);
    f = f * c1;
    g += a2;
    g = Rotate32(g, 18);
    g = g * 5 + kMurAdd;
    h = XorStep(h, a3 + a1);
    g ^= a4;
    g = ByteSwap32(g) * 5;
    h += a4 * 5;
    h = ByteSwap32(h);
    f += a0;
    // Rotate the roles of the three lanes: (f, h, g) <- (g, f, h).
    const uint32_t t = f;
    f = g;
    g = h;
    h = t;
    s += 20;
  } while (--iters != 0);

  g = Rotate32(g, 11) * c1;
  g = Rotate32(g, 17) * c1;
  f = Rotate32(f, 11) * c1;
  f = Rotate32(f, 17) * c1;
  h = Rotate32(h + g, 19);
  h = h * 5 + kMurAdd;
  h = Rotate32(h, 17) * c1;
  h = Rotate32(h + f, 19);
  h = h * 5 + kMurAdd;
  h = Rotate32(h, 17) * c1;
  return h;
}

uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }

// The Murmur-style fold of two words with a given multiplier.
uint64_t HashLen16(uint64_t u, uint64_t v, uint64_t mul) {
  uint64_t a = (u ^ v) * mul;
  a ^= a >> 47;
  uint64_t b = (v ^ a) * mul;
  b ^= b >> 47;
  b *= mul;
  return b;
}

// The 128-to-64-bit fold of the pair (low u, high v).
uint64_t HashLen16(uint64_t u, uint64_t v) { return HashLen16(u, v, kFoldMul); }

uint64_t HashLen0to16(const char* s, size_t len) {
  if (len >= 8) {
    const uint64_t mul = k2 + len * 2;
    const uint64_t a = Fetch64(s) + k2;
    const uint64_t b = Fetch64(s + len - 8);
    const uint64_t c = Rotate64(b, 37) * mul + a;
    const uint64_t d = (Rotate64(a, 25) + b) * mul;
    return HashLen16(c, d, mul);
  }
  if (len >= 4) {
    const uint64_t mul = k2 + len * 2;
    const uint64_t a = Fetch32(s);
    return HashLen16(len + (a << 3), Fetch32(s + len - 4), mul);
  }
  if (len > 0) {
    const uint32_t a = UnsignedByte(s);
    const uint32_t b = UnsignedByte(s + (len >> 1));
    const uint32_t c = UnsignedByte(s + len - 1);
    const uint32_t y = a + (b << 8);
    const uint32_t z = static_cast<uint32_t>(len) + (c << 2);
    return ShiftMix(y * k2 ^ z * k0) * k2;
  }
  return k2;
}

uint64_t HashLen17to32(const char* s, size_t len) {
  const uint64_t mul = k2 + len * 2;
  const uint64_t a = Fetch64(s) * k1;
  const uint64_t b = Fetch64(s + 8);
  const uint64_t c = Fetch64(s + len - 8) * mul;
  const uint64_t d = Fetch64(s + len - 16) * k2;
  return HashLen16(Rotate64(a + b, 43) + Rotate64(c, 30) + d,
                   a + Rotate64(b + k2, 18) + c, mul);
}

uint64_t HashLen33to64(const char* s, size_t len) {
  const uint64_t mul = k2 + len * 2;
  uint64_t a = Fetch64(s) * k2;
  uint64_t b = Fetch64(s + 8);
  const uint64_t c = Fetch64(s + len - 24);
  const uint64_t d = Fetch64(s + len - 32);
  const uint64_t e = Fetch64(s + 16) * k2;
  const uint64_t f = Fetch64(s + 24) * 9;
  const uint64_t g = Fetch64(s + len - 8);
  const uint64_t h = Fetch64(s + len - 16) * mul;
  const uint64_t u = Rotate64(a + g, 43) + (Rotate64(b, 30) + c) * 9;
  const uint64_t v = ((a + g) ^ d) + f + 1;
  const uint64_t w = ByteSwap64((u + v) * mul) + h;
  const uint64_t x = Rotate64(e + f, 42) + c;
  const uint64_t y = (ByteSwap64((v + w) * mul) + g) * mul;
  const uint64_t z = e + f + c;
  a = ByteSwap64((x + z) * mul + y) + b;
  b = ShiftMix((z + a) * mul + d + h) * mul;
  return b + x;
}

// A quick 16-byte hash of 32 bytes (four words) and two seeds.
std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(uint64_t w, uint64_t x,
                                                     uint64_t y, uint64_t z,
                                                     uint64_t a, uint64_t b) {
  a += w;
  b = Rotate64(b + a + z, 21);
  const uint64_t c = a;
  a += x;
  a += y;
  b += Rotate64(a, 44);
  return {a + z, b + c};
}

std::pair<uint64_t, uint64_t> WeakHashLen32WithSeeds(const char* s, uint64_t a,
                                                     uint64_t b) {
  return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16),
                                Fetch64(s + 24), a, b);
}

uint64_t HashLenOver64(const char* s, size_t len) {
  // The last 64 bytes seed the 56 bytes of state (v, w, x, y, z); then the
  // loop takes 64-byte blocks from the start.
  uint64_t x = Fetch64(s + len - 40);
  uint64_t y = Fetch64(s + len - 16) + Fetch64(s + len - 56);
  uint64_t z = HashLen16(Fetch64(s + len - 48) + len, Fetch64(s + len - 24));
  std::pair<uint64_t, uint64_t> v =
      WeakHashLen32WithSeeds(s + len - 64, len, z);
  std::pair<uint64_t, uint64_t> w =
      WeakHashLen32WithSeeds(s + len - 32, y + k1, x);
  x = x * k1 + Fetch64(s);

  // The loop covers the largest multiple of 64 below len (at least 64);
  // the bytes after it went into the seeding above.
  size_t remaining = (len - 1) & ~static_cast<size_t>(63);
  do {
    x = Rotate64(x + y + v.first + Fetch64(s + 8), 37) * k1;
    y = Rotate64(y + v.second + Fetch64(s + 48), 42) * k1;
    x ^= w.second;
    y += v.first + Fetch64(s + 40);
    z = Rotate64(z + w.first, 33) * k1;
    v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
    w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
    std::swap(z, x);
    s += 64;
    remaining -= 64;
  } while (remaining != 0);
  return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z,
                   HashLen16(v.second, w.second) + x);
}

}  // namespace

uint32_t CityHash32(const char* s, size_t len) {
  if (len <= 4) return Hash32Len0to4(s, len);
  if (len <= 12) return Hash32Len5to12(s, len);
  if (len <= 24) return Hash32Len13to24(s, len);
  return Hash32LenOver24(s, len);
}

uint64_t CityHash64(const char* s, size_t len) {
  if (len <= 16) return HashLen0to16(s, len);
  if (len <= 32) return HashLen17to32(s, len);
  if (len <= 64) return HashLen33to64(s, len);
  return HashLenOver64(s, len);
}

uint64_t CityHash64WithSeed(const char* s, size_t len, uint64_t seed) {
  return CityHash64WithSeeds(s, len, k2, seed);
}

uint64_t CityHash64WithSeeds(const char* s, size_t len, uint64_t seed0,
                             uint64_t seed1) {
  return HashLen16(CityHash64(s, len) - seed0, seed1);
}

}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt
