// The portable Randen permutation: its AES round against FIPS-197 and the
// processor's AESENC instruction, and the whole permutation against two
// independent implementations of the published Randen algorithm (a
// byte-wise one from the FIPS-197 definitions, and one on AES-NI).
//
// Covers olvt/random/internal/randen_slow.h and aes_round.h.

#include "olvt/random/internal/randen_slow.h"

#include <cstdint>
#include <cstring>
#include <random>

#include "gtest/gtest.h"
#include "olvt/random/internal/aes_round.h"
#include "olvt/random/internal/randen_traits.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace olvt {
// Works out each expected result by a second route and compares it with the table-driven code byte
// for byte. One route builds an S-box arithmetically and stacks the AES steps into ReferenceRound
// and then ReferenceRanden; on x86-64 a second uses the AESENC instruction. Load and Store
// translate between the references' byte blocks and the column words AesRound takes. Random inputs
// come from generators with fixed seeds, so a reported trial number can be reproduced. Tests that
// execute AES instructions must first ask CpuHasAes.
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

constexpr size_t kStateBytes = RandenTraits::kStateBytes;
// A copy separate from the one in randen_slow.cc, so a change to just one of them makes the
// permutation tests fail. New branch 0 is old branch 7.
constexpr int kShuffle[16] = {7,  2, 13, 4,  11, 8,  3, 6,
                              15, 0, 9,  10, 1,  14, 5, 12};

// ---- A byte-wise AES from FIPS-197, independent of the T-tables ----

uint8_t XTime(uint8_t b) {
  // Doubling in the AES field: when the top bit is shifted out, 0x1b folds it back in. 0x57
  // becomes 0xae, and 0x80 becomes 0x1b.
  return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0));
}

// The S-box from logarithms to the generator 3 (FIPS-197 section 5.1.1:
// inverse, then the affine transformation).
struct SboxTable {
  uint8_t s[256];
  SboxTable() {
    uint8_t exp[256], log[256] = {};
    uint8_t x = 1;
    // The powers 0 to 254 of 3 visit every nonzero byte once, and power 255 would be 1 again.
    // exp[255] therefore stays unset, and lookups must reduce their index modulo 255.
    for (int i = 0; i < 255; ++i) {
      exp[i] = x;
      log[x] = static_cast<uint8_t>(i);
      x = static_cast<uint8_t>(x ^ XTime(x));  // times 3
    }
    for (int v = 0; v < 256; ++v) {
      // The inverse of 3^n is 3^(255-n). For v = 1 the logarithm is 0 and the modulo turns 255
      // into 0, giving 1. Zero has no inverse and is mapped to itself.
      const uint8_t inv = v == 0 ? 0 : exp[(255 - log[v]) % 255];
      uint8_t out = 0x63;
      for (int bit = 0; bit < 8; ++bit) {
        // Output bit i is the XOR of inverse bits i, i+4, i+5, i+6 and i+7, wrapping at 8, over
        // the constant 0x63. For v = 0 just the constant remains.
        const int b = ((inv >> bit) ^ (inv >> ((bit + 4) % 8)) ^
                       (inv >> ((bit + 5) % 8)) ^ (inv >> ((bit + 6) % 8)) ^
                       (inv >> ((bit + 7) % 8))) &
                      1;
        out = static_cast<uint8_t>(out ^ (b << bit));
      }
      s[v] = out;
    }
  }
};
const SboxTable& Sbox() {
  // Built on the first call and shared by later ones.
  static const SboxTable table;
  return table;
}

// State bytes in FIPS order: byte r + 4c is row r of column c.
void SubBytesShiftRows(const uint8_t in[16], uint8_t out[16]) {
  // Row r moves left by r columns, so out[1] comes from in[5] and out[13] wraps round to in[1].
  // The two arrays must not overlap, or bytes still to be read would be overwritten.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r)
      out[r + 4 * c] = Sbox().s[in[r + 4 * ((c + r) % 4)]];
  }
}

void MixColumns(uint8_t s[16]) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + 4 * c;
    // The old column is copied first because all four results depend on it.
    const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    // XORing all four bytes saves multiplying by 3: 2*a0 ^ 3*a1 ^ a2 ^ a3 equals a0 ^ all ^
    // XTime(a0 ^ a1). The column 63 00 00 00 becomes c6 63 63 a5, the bytes of T0[0] from lowest
    // to highest.
    const uint8_t all = a0 ^ a1 ^ a2 ^ a3;
    col[0] = static_cast<uint8_t>(a0 ^ all ^ XTime(a0 ^ a1));
    col[1] = static_cast<uint8_t>(a1 ^ all ^ XTime(a1 ^ a2));
    col[2] = static_cast<uint8_t>(a2 ^ all ^ XTime(a2 ^ a3));
    col[3] = static_cast<uint8_t>(a3 ^ all ^ XTime(a3 ^ a0));
  }
}

// The key is added last, as AESENC does, which lets ReferenceRanden pass a Feistel branch as the
// key.
void ReferenceRound(const uint8_t in[16], const uint8_t key[16],
                    uint8_t out[16]) {
  uint8_t tmp[16];
  SubBytesShiftRows(in, tmp);
  MixColumns(tmp);
  for (int i = 0; i < 16; ++i) out[i] = tmp[i] ^ key[i];
}

// The published Randen permutation over the byte-wise round.
void ReferenceRanden(const uint8_t* keys, uint8_t* state) {
  // Saved before the first round because the state is permuted in place.
  uint8_t capacity[16];
  std::memcpy(capacity, state, 16);
  for (size_t round = 0; round < RandenTraits::kFeistelRounds; ++round) {
    for (int pair = 0; pair < 8; ++pair) {
      uint8_t f[16], g[16];
      ReferenceRound(state + 32 * pair, keys, f);
      // The odd branch stands in as the round key, so this round's key addition is also the
      // Feistel XOR. The even branch is left unchanged.
      ReferenceRound(f, state + 32 * pair + 16, g);
      std::memcpy(state + 32 * pair + 16, g, 16);
      // One key per pair: 17 rounds of 8 pairs use up 136 keys.
      keys += 16;
    }
    // The shuffle needs a snapshot; copying within the state would read branches already replaced.
    uint8_t old[kStateBytes];
    std::memcpy(old, state, kStateBytes);
    for (int i = 0; i < 16; ++i)
      std::memcpy(state + 16 * i, old + 16 * kShuffle[i], 16);
  }
  // This follows the last shuffle, so the saved capacity goes into whichever branch ended up in
  // position 0.
  for (int i = 0; i < 16; ++i) state[i] ^= capacity[i];
}

// Byte 0 of each group becomes the low byte of its word, independent of the host's byte order.
// Store is the exact inverse.
void Load(const uint8_t b[16], uint32_t w[4]) {
  for (int j = 0; j < 4; ++j) {
    w[j] = uint32_t{b[4 * j]} | (uint32_t{b[4 * j + 1]} << 8) |
           (uint32_t{b[4 * j + 2]} << 16) | (uint32_t{b[4 * j + 3]} << 24);
  }
}

void Store(const uint32_t w[4], uint8_t b[16]) {
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k)
      b[4 * j + k] = static_cast<uint8_t>(w[j] >> (8 * k));
  }
}

// Each byte uses up one generator call and keeps its low 8 bits, so changing this alters the
// inputs of every seeded test.
void FillRandom(std::mt19937_64& rng, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(rng());
}

// ---- The T-tables ----

TEST(AesTables, FirstEntriesAreTheStandardOnes) {
  // T0[0] combines S(0) = 0x63 with the MixColumns column (2, 1, 1, 3).
  EXPECT_EQ(kAesTables[0][0], 0xa56363c6u);
  // Each further table is the previous one rotated left by 8 bits: 0xa56363c6 becomes 0x6363c6a5.
  EXPECT_EQ(kAesTables[1][0], 0x6363c6a5u);
  EXPECT_EQ(kAesTables[2][0], 0x63c6a563u);
  EXPECT_EQ(kAesTables[3][0], 0xc6a56363u);
  // FIPS-197 figure 7: S(0x53) = 0xed, S(0x00) = 0x63, S(0xff) = 0x16.
  EXPECT_EQ(AesSbox(0x53), 0xed);
  EXPECT_EQ(AesSbox(0x00), 0x63);
  EXPECT_EQ(AesSbox(0xff), 0x16);
  for (int x = 0; x < 256; ++x) {
    ASSERT_EQ(AesSbox(static_cast<uint8_t>(x)), Sbox().s[x]) << x;
  }
}

// AES-128 (FIPS-197 section 5) with its middle rounds from the tables and
// the last round (no MixColumns) from the S-box the tables hold.
void Aes128EncryptWithTables(const uint8_t key[16], const uint8_t in[16],
                             uint8_t out[16]) {
  // One key for the initial whitening and one for each of the ten rounds.
  uint8_t round_keys[11][16];
  std::memcpy(round_keys[0], key, 16);
  uint8_t rcon = 1;
  for (int r = 1; r <= 10; ++r) {
    const uint8_t* prev = round_keys[r - 1];
    uint8_t* next = round_keys[r];
    // The last column of the previous key, rotated up by one byte and substituted; the round
    // constant touches its first byte only.
    uint8_t t[4] = {static_cast<uint8_t>(AesSbox(prev[13]) ^ rcon),
                    AesSbox(prev[14]), AesSbox(prev[15]), AesSbox(prev[12])};
    for (int i = 0; i < 16; ++i) {
      // From byte 4 on, this reads next[i - 4], written earlier in the same loop, so i must
      // ascend.
      next[i] = prev[i] ^ (i < 4 ? t[i] : next[i - 4]);
    }
    // The constant doubles in the AES field: 1, 2, 4 and so on to 0x80, then 0x1b and 0x36 for
    // rounds 9 and 10.
    rcon = XTime(rcon);
  }
  uint8_t state[16];
  for (int i = 0; i < 16; ++i) state[i] = in[i] ^ round_keys[0][i];
  for (int r = 1; r <= 9; ++r) {
    uint32_t w[4], k[4], o[4];
    Load(state, w);
    Load(round_keys[r], k);
    AesRound(w, k, o);
    Store(o, state);
  }
  // A separate buffer, because ShiftRows still needs state bytes from other columns.
  uint8_t last[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Byte 1 of T0[x] is S(x).
      last[r + 4 * c] = static_cast<uint8_t>(
          kAesTables[0][state[r + 4 * ((c + r) % 4)]] >> 8);
    }
  }
  for (int i = 0; i < 16; ++i) out[i] = last[i] ^ round_keys[10][i];
}

TEST(AesTables, Aes128FromTheTablesMatchesFips197) {
  struct Vector {
    const char* name;
    uint8_t key[16], plaintext[16], ciphertext[16];
  };
  const Vector vectors[] = {
      {"appendix C.1",
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b,
        0x0c, 0x0d, 0x0e, 0x0f},
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
        0xcc, 0xdd, 0xee, 0xff},
       {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80,
        0x70, 0xb4, 0xc5, 0x5a}},
      {"appendix B",
       {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88,
        0x09, 0xcf, 0x4f, 0x3c},
       {0x32, 0x43, 0xf6, 0xa8, 0x88, 0x5a, 0x30, 0x8d, 0x31, 0x31, 0x98, 0xa2,
        0xe0, 0x37, 0x07, 0x34},
       {0x39, 0x25, 0x84, 0x1d, 0x02, 0xdc, 0x09, 0xfb, 0xdc, 0x11, 0x85, 0x97,
        0x19, 0x6a, 0x0b, 0x32}},
  };
  for (const Vector& v : vectors) {
    uint8_t out[16];
    Aes128EncryptWithTables(v.key, v.plaintext, out);
    // A failed EXPECT does not stop the loop, so both vectors are reported by name.
    EXPECT_EQ(0, std::memcmp(out, v.ciphertext, 16)) << v.name;
  }
}

// AesRound against `reference` on `trials` random blocks and keys.
template <typename Reference>
void CompareRounds(uint64_t seed, int trials, Reference reference) {
  std::mt19937_64 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    uint8_t in[16], key[16], want[16], got[16];
    FillRandom(rng, in, 16);
    FillRandom(rng, key, 16);
    // The reference must accept unaligned 16-byte blocks, as these arrays promise no alignment.
    reference(in, key, want);
    uint32_t w[4], k[4], o[4];
    Load(in, w);
    Load(key, k);
    AesRound(w, k, o);
    Store(o, got);
    // The failed assertion returns at the first differing trial.
    ASSERT_EQ(0, std::memcmp(got, want, 16)) << "trial " << trial;
  }
}

TEST(AesRound, MatchesTheByteWiseRound) {
  CompareRounds(1, 10000, ReferenceRound);
}

#if defined(__x86_64__)
bool CpuHasAes() {
  unsigned eax, ebx, ecx, edx;
  // A zero return means the processor does not offer CPUID leaf 1, which counts as having no AES.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_AES) != 0;
}

// The target attribute enables the instructions for this function alone, so the file builds
// without AES flags, but calling it on a processor lacking them would fault.
__attribute__((target("aes,sse2"))) void HardwareRound(const uint8_t in[16],
                                                       const uint8_t key[16],
                                                       uint8_t out[16]) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_aesenc_si128(s, k));
}

// The published Randen permutation on AES-NI.
__attribute__((target("aes,sse2"))) void HardwareRanden(const uint8_t* keys,
                                                        uint8_t* state) {
  __m128i b[16];
  for (int i = 0; i < 16; ++i) {
    b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 16 * i));
  }
  const __m128i capacity = b[0];
  for (size_t round = 0; round < RandenTraits::kFeistelRounds; ++round) {
    for (int pair = 0; pair < 8; ++pair) {
      const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys));
      keys += 16;
      // The inner AESENC adds the round key and the outer one adds the odd branch, which makes up
      // the whole Feistel step.
      b[2 * pair + 1] =
          _mm_aesenc_si128(_mm_aesenc_si128(b[2 * pair], k), b[2 * pair + 1]);
    }
    __m128i old[16];
    // The shuffle reads from this copy, since b is overwritten in the loop.
    std::memcpy(old, b, sizeof(old));
    for (int i = 0; i < 16; ++i) b[i] = old[kShuffle[i]];
  }
  b[0] = _mm_xor_si128(b[0], capacity);
  for (int i = 0; i < 16; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 16 * i), b[i]);
  }
}

TEST(AesRound, MatchesTheAesencInstruction) {
  if (!CpuHasAes()) GTEST_SKIP() << "this processor has no AES instructions";
  CompareRounds(2, 100000, HardwareRound);
}

TEST(RandenSlow, GenerateMatchesAnAesNiRanden) {
  if (!CpuHasAes()) GTEST_SKIP() << "this processor has no AES instructions";
  std::mt19937_64 rng(3);
  // The first trial runs on the all-zero state and later ones on the random fill at the end of the
  // loop.
  alignas(16) uint8_t state[kStateBytes] = {};
  for (int trial = 0; trial < 200; ++trial) {
    uint8_t want[kStateBytes];
    // Generate works in place, so the reference needs its own copy of the input beforehand.
    std::memcpy(want, state, kStateBytes);
    HardwareRanden(kRandenRoundKeys, want);
    RandenSlow::Generate(RandenSlow::GetKeys(), state);
    ASSERT_EQ(0, std::memcmp(state, want, kStateBytes)) << "trial " << trial;
    FillRandom(rng, state, kStateBytes);
  }
}
#endif

// ---- The permutation ----

TEST(RandenSlow, GetKeysIsTheLittleEndianTable) {
  // Compares addresses, not contents: the very same table must be returned.
  EXPECT_EQ(RandenSlow::GetKeys(), static_cast<const void*>(kRandenRoundKeys));
}

// Needs no AES instructions, so this comparison runs on every processor the tests are built for.
TEST(RandenSlow, GenerateMatchesTheByteWiseRanden) {
  std::mt19937_64 rng(4);
  alignas(16) uint8_t state[kStateBytes] = {};  // the all-zero state first
  for (int trial = 0; trial < 50; ++trial) {
    uint8_t want[kStateBytes];
    std::memcpy(want, state, kStateBytes);
    ReferenceRanden(kRandenRoundKeys, want);
    RandenSlow::Generate(kRandenRoundKeys, state);
    ASSERT_EQ(0, std::memcmp(state, want, kStateBytes)) << "trial " << trial;
    FillRandom(rng, state, kStateBytes);
  }
}

// The state is plain bytes to the caller: the permutation reads and writes
// it with no alignment assumed. Oracle: the byte-wise Randen above.
TEST(RandenSlow, GenerateAcceptsAStateAtAnyAlignment) {
  std::mt19937_64 rng(6);
  // The base is aligned to 16, so the offset is exactly the misalignment. The 16 spare bytes cover
  // the largest case, where offset 15 ends after 271 of 272 bytes.
  alignas(16) uint8_t buffer[kStateBytes + 16];
  for (size_t offset = 1; offset < 16; ++offset) {
    uint8_t* state = buffer + offset;
    FillRandom(rng, state, kStateBytes);
    uint8_t want[kStateBytes];
    std::memcpy(want, state, kStateBytes);
    ReferenceRanden(kRandenRoundKeys, want);
    RandenSlow::Generate(kRandenRoundKeys, state);
    ASSERT_EQ(0, std::memcmp(state, want, kStateBytes)) << "offset " << offset;
  }
}

TEST(RandenSlow, GenerateIsDeterministicAndMixesEveryByte) {
  alignas(16) uint8_t a[kStateBytes] = {};
  alignas(16) uint8_t b[kStateBytes] = {};
  b[255] = 1;  // one bit apart, in the last branch
  RandenSlow::Generate(kRandenRoundKeys, a);
  RandenSlow::Generate(kRandenRoundKeys, b);
  int equal_bytes = 0;
  for (size_t i = 0; i < kStateBytes; ++i) equal_bytes += a[i] == b[i];
  // About one byte in 256 agrees by chance; 17 rounds diffuse fully.
  EXPECT_LT(equal_bytes, 12);
  // A fresh zero state is needed because a already holds its permuted output.
  alignas(16) uint8_t again[kStateBytes] = {};
  RandenSlow::Generate(kRandenRoundKeys, again);
  EXPECT_EQ(0, std::memcmp(a, again, kStateBytes));
}

TEST(RandenSlow, AbsorbXorsTheRateOnly) {
  std::mt19937_64 rng(5);
  alignas(16) uint8_t state[kStateBytes];
  uint8_t seed[RandenTraits::kSeedBytes];
  // Random starting contents let the checks tell an XOR from a plain copy and show whether the
  // capacity was disturbed.
  FillRandom(rng, state, kStateBytes);
  FillRandom(rng, seed, sizeof(seed));
  uint8_t before[kStateBytes];
  std::memcpy(before, state, kStateBytes);
  RandenSlow::Absorb(seed, state);
  EXPECT_EQ(0, std::memcmp(state, before, RandenTraits::kCapacityBytes));
  for (size_t i = 0; i < sizeof(seed); ++i) {
    // The rate starts at byte 16, so seed byte i lands in state byte 16 + i, up to the last byte,
    // 255.
    ASSERT_EQ(state[16 + i], before[16 + i] ^ seed[i]) << i;
  }
}

}  // namespace
}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
