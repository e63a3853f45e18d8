// The byte-range folds of MixingHashState against a plain reference written
// from the algorithm's description (byte-by-byte loads, schoolbook 128-bit
// products), the random data against pi's hexadecimal digits, and the
// length-class boundaries against compositions of the exported folds.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/hash/internal/city.h"
#include "olvt/hash/internal/hash.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace hash_internal {
namespace {

using Tag64 = std::integral_constant<int, 8>;
using Tag32 = std::integral_constant<int, 4>;

// ---- The reference -------------------------------------------------------

// The five words of the random data as the algorithm names them.
constexpr uint64_t kWords[5] = {0x243f6a8885a308d3, 0x13198a2e03707344,
                                0xa4093822299f31d0, 0x082efa98ec4e6c89,
                                0x452821e638d01377};

// The 128-bit product from four 32x32-bit partial products, folded.
uint64_t RefMultiplyFold(uint64_t v, uint64_t m) {
  // Both operands are cut at bit 32, so a half is at most 2^32 - 1 and no partial product can
  // overflow 64 bits.
  const uint64_t v0 = v & 0xffffffff, v1 = v >> 32;
  const uint64_t m0 = m & 0xffffffff, m1 = m >> 32;
  const uint64_t p00 = v0 * m0, p01 = v0 * m1, p10 = v1 * m0, p11 = v1 * m1;
  // Adds the three 32-bit pieces that land at bit 32 of the product. Their sum is below 3 * 2^32,
  // so it fits, and its bits above 32 are the carry that the high half picks up as middle >> 32.
  // For v = m = 2^32 only p11 = 1 is nonzero, which gives high 1, low 0 and result 1.
  const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffff) + (p10 & 0xffffffff);
  const uint64_t low = (middle << 32) | (p00 & 0xffffffff);
  const uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  return high ^ low;
}

uint64_t RefLoad(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  // Starts at the last byte, so p[0] ends in the lowest bits whatever the host's byte order: the
  // bytes 01 02 load as 0x0201.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t RefWord(const unsigned char* p, size_t i) {
  // i counts 8-byte words, not bytes: RefWord(p, 3) reads bytes 24 to 31.
  return RefLoad(p + 8 * i, 8);
}

// The salt of length n: 8 bytes from byte n of the words laid out
// little-endian.
uint64_t RefSalt(size_t n) {
  // The five words fill 40 bytes, so n may be at most 32, where the load takes exactly the last
  // word. For n = 3 it takes the upper five bytes of word 0 and the lower three of word 1.
  unsigned char bytes[40];
  for (int i = 0; i < 40; ++i) {
    bytes[i] = static_cast<unsigned char>(kWords[i / 8] >> (8 * (i % 8)));
  }
  return RefLoad(bytes + n, 8);
}

uint64_t RefUpTo8(uint64_t s, const unsigned char* b, size_t n) {
  uint64_t v;
  if (n == 0) {
    // The empty range has a fixed value and reads no byte, so b may be null here.
    v = 0x57;
  } else if (n <= 3) {
    // The first, middle and last byte, which repeat when n is short: two bytes give b[0], b[1],
    // b[1], and three give each byte once.
    v = (uint64_t{b[0]} << 16) | (uint64_t{b[n / 2]} << 8) | b[n - 1];
  } else {
    // The first four bytes form the upper half and the last four the lower. For n = 5 they are
    // bytes 0-3 and 1-4, so the overlap covers all lengths from 4 to 8 without a loop.
    v = (RefLoad(b, 4) << 32) | RefLoad(b + n - 4, 4);
  }
  // The salt tells lengths apart where v does not: the ranges aa and aa aa both give v = 0xaaaaaa,
  // but they use Salt(1) and Salt(2).
  return RefMultiplyFold(s ^ v ^ RefSalt(n), 0x79d5f9e0de1e8cf5);
}

uint64_t RefBlockMixer(const unsigned char* b, size_t n, uint64_t s) {
  // Needs n >= 32, because the final step reads back 32 bytes from the end. The length goes into
  // the start value, which is also the start of all four lanes.
  const uint64_t g0 = n ^ s ^ kWords[0];
  uint64_t lane[4] = {g0, g0, g0, g0};
  size_t done = 0;
  uint64_t g = g0;
  if (n > 64) {
    // The strict comparison leaves 1 to 64 bytes for the steps below. For n = 128 it runs once,
    // and the second 64 bytes take the 32-byte step and the tail.
    while (n - done > 64) {
      for (int l = 0; l < 4; ++l) {
        const uint64_t even = RefWord(b + done, 2 * l);
        const uint64_t odd = RefWord(b + done, 2 * l + 1);
        // Lane l reads words 2l and 2l + 1 of the block and is keyed with kWords[l + 1]. The
        // lane's own running value goes in with the odd word, so the lanes do not meet until the
        // merge.
        lane[l] = RefMultiplyFold(odd ^ lane[l], even ^ kWords[l + 1]);
      }
      done += 64;
    }
    // The merge mixes an addition with XORs, so the lanes are not interchangeable: lanes 2 and 3
    // are the ones added.
    g = (lane[3] + lane[2]) ^ lane[0] ^ lane[1];
  }
  // Without this step, more than 32 leftover bytes would not all reach the tail. For n = 100 one
  // block is done and 36 bytes remain: this step folds bytes 64-95 and the tail folds 68-99.
  if (n - done > 32) {
    const unsigned char* u = b + done;
    g = RefMultiplyFold(RefWord(u, 1) ^ g, RefWord(u, 0) ^ kWords[1]) ^
        RefMultiplyFold(RefWord(u, 3) ^ g, RefWord(u, 2) ^ kWords[2]);
  }
  const unsigned char* t = b + n - 32;
  return RefMultiplyFold(RefWord(t, 1) ^ g, RefWord(t, 0) ^ kWords[1]) ^
         RefMultiplyFold(RefWord(t, 3) ^ g, RefWord(t, 2) ^ kWords[2]);
}

// Declared early because the two functions call each other. The recursion is shallow: the
// remainder handed back is under 1024 bytes, so it cannot enter the chunk loop again.
uint64_t RefFold64(uint64_t s, const unsigned char* b, size_t n);

uint64_t RefLarge64(const unsigned char* b, size_t n, uint64_t s) {
  if (n <= 1024) return RefBlockMixer(b, n, s);
  size_t done = 0;
  // Each chunk's result is the state of the next, so the order of chunks matters. A full last
  // chunk is also taken here, which leaves a remainder of 0 to 1023 bytes.
  while (n - done >= 1024) {
    s = RefBlockMixer(b + done, 1024, s);
    done += 1024;
  }
  // With no remainder the state is returned as it is. Folding an empty rest instead would mix in
  // 0x57 and change the hash of every multiple of 1024 above the first.
  return done == n ? s : RefFold64(s, b + done, n - done);
}

uint64_t RefFold64(uint64_t s, const unsigned char* b, size_t n) {
  constexpr uint64_t kMul = 0x79d5f9e0de1e8cf5;
  if (n <= 8) return RefUpTo8(s, b, n);
  if (n <= 16) {
    // The first and last 8 bytes cover 9 to 16 bytes and overlap below 16. The multiplier is XORed
    // into the second word instead of being an operand by itself.
    return RefMultiplyFold(s ^ RefLoad(b, 8) ^ RefSalt(n),
                           RefLoad(b + n - 8, 8) ^ kMul);
  }
  if (n <= 32) {
    const uint64_t t = s ^ RefSalt(n);
    // The first 16 and last 16 bytes: for n = 20, bytes 0-15 and 4-19. The second product is keyed
    // with kWords[3], unlike the block mixer's 32-byte steps, which use kWords[2].
    return RefMultiplyFold(RefLoad(b + 8, 8) ^ t, RefLoad(b, 8) ^ kWords[1]) ^
           RefMultiplyFold(RefLoad(b + n - 8, 8) ^ t,
                           RefLoad(b + n - 16, 8) ^ kWords[3]);
  }
  return RefLarge64(b, n, s);
}

uint64_t RefFold32(uint64_t s, const unsigned char* b, size_t n) {
  constexpr uint64_t kMul = 0x79d5f9e0de1e8cf5;
  if (n <= 8) return RefUpTo8(s, b, n);
  auto chunk = [&](const unsigned char* p, size_t len, uint64_t state) {
    // Uses the library's own CityHash32, so this reference checks the folding around that hash and
    // not the hash itself.
    const uint32_t city = CityHash32(reinterpret_cast<const char*>(p), len);
    // The length is added to the state before the XOR. The 32-bit city value is widened with
    // zeros, so the XOR touches only the lower half of the operand.
    return RefMultiplyFold((state + len) ^ city, kMul);
  };
  if (n <= 1024) return chunk(b, n, s);
  size_t done = 0;
  while (n - done >= 1024) {
    s = chunk(b + done, 1024, s);
    done += 1024;
  }
  // The remainder picks its class anew: after one chunk, n = 1032 leaves 8 bytes for RefUpTo8,
  // while n = 1033 leaves 9 for another CityHash32 fold.
  return done == n ? s : RefFold32(s, b + done, n - done);
}

// ---- Test data -----------------------------------------------------------

// n random bytes at the very end of their own heap block, so that reading
// past the range is an AddressSanitizer error.
class TightBytes {
 public:
  TightBytes(size_t n, std::mt19937_64& rng)
      : storage_(new unsigned char[n == 0 ? 1 : n]), size_(n) {
    // Each byte takes one draw from the shared generator, so the order of constructing blocks and
    // drawing seeds decides the data of a test.
    for (size_t i = 0; i < n; ++i)
      storage_[i] = static_cast<unsigned char>(rng());
  }
  const unsigned char* data() const { return storage_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  size_t size_;
};

uint64_t InlineFold(uint64_t state, const unsigned char* p, size_t n) {
  // The tag selects the 64-bit size form on any platform, whatever its own size_t is.
  return CombineContiguousImpl(state, p, n, Tag64{});
}

// ---- The random data -----------------------------------------------------

// The hexadecimal digits of pi's fraction from position d on, by the
// Bailey-Borwein-Plouffe digit extraction (independent of bc).
double BbpSeries(int j, int d) {
  double sum = 0;
  // Sums the fraction of 16^(d-k) / (8k + j). Whole parts do not affect the digits after position
  // d, so the power is needed only modulo m, by repeated squaring.
  for (int k = 0; k <= d; ++k) {
    const uint64_t m = 8 * static_cast<uint64_t>(k) + j;
    // The reduction matters for k = 0, j = 1, where m is 1 and the remainder must be 0 rather than
    // 1.
    uint64_t power = 1 % m, base = 16 % m;
    for (int e = d - k; e > 0; e >>= 1) {
      if (e & 1) power = power * base % m;
      base = base * base % m;
    }
    sum += static_cast<double>(power) / static_cast<double>(m);
    // Dropping the whole part after each term keeps the sum below 1, so the double's precision
    // stays with the fraction.
    sum -= std::floor(sum);
  }
  // From here the exponents are negative and the terms shrink about 16-fold each; after 30 of them
  // the rest is far below what a double can hold.
  for (int k = d + 1; k <= d + 30; ++k) {
    sum += std::pow(16.0, d - k) / (8.0 * k + j);
  }
  return sum - std::floor(sum);
}

std::string PiHexDigitsByBbp(int count) {
  // Each extraction is exact to about ten hex digits; take six.
  constexpr int kDigitsPerStep = 6;
  std::string out;
  // For 80 digits, d runs from 0 to 78 in 14 steps and yields 84 digits; the resize below cuts the
  // last four.
  for (int d = 0; d < count; d += kDigitsPerStep) {
    double x = 4 * BbpSeries(1, d) - 2 * BbpSeries(4, d) - BbpSeries(5, d) -
               BbpSeries(6, d);
    // The combination of fractions can be negative; subtracting the floor brings it into [0, 1) in
    // either case.
    x -= std::floor(x);
    for (int i = 0; i < kDigitsPerStep; ++i) {
      // Each multiplication moves the next digit into the whole part. For d = 0, 0.14159 * 16 =
      // 2.265 gives 2, then 0.265 * 16 = 4.24 gives 4, the start of 243f.
      x *= 16;
      const int digit = static_cast<int>(x);
      out += "0123456789abcdef"[digit];
      x -= digit;
    }
  }
  out.resize(count);
  return out;
}

// The table's 80 hexadecimal digits, word 0 first, most significant first.
std::string TableHexDigits() {
  std::string out;
  for (int w = 0; w < 5; ++w) {
    // Sixteen digits and the terminator. The zero padding in the format is needed: word 3 starts
    // with 08 and would otherwise come out one digit short.
    char buf[17];
    std::snprintf(buf, sizeof(buf), "%016llx",
                  static_cast<unsigned long long>(
                      RefWord(kStaticRandomData, static_cast<size_t>(w))));
    out += buf;
  }
  return out;
}

TEST(StaticRandomData, IsPiFromBc) {
  // 4*a(1) is four times the arctangent of 1, thus pi. 110 decimal places are worth about 91
  // hexadecimal digits, enough for the 80 compared.
  FILE* bc = popen(
      "echo 'scale=110; obase=16; 4*a(1)' | BC_LINE_LENGTH=0 bc -l "
      "2>/dev/null",
      "r");
  ASSERT_NE(bc, nullptr);
  char buf[256] = {};
  const size_t got = std::fread(buf, 1, sizeof(buf) - 1, bc);
  const int status = pclose(bc);
  // 82 characters are "3." and 80 digits. A shell that cannot find bc exits with a nonzero status,
  // which skips the test instead of failing it.
  if (status != 0 || got < 82) GTEST_SKIP() << "bc is not installed";
  std::string digits(buf + 2, 80);  // after "3."
  // bc prints hexadecimal digits in upper case, the table text is in lower case.
  for (char& c : digits) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(TableHexDigits(), digits);
}

TEST(StaticRandomData, IsPiByDigitExtraction) {
  EXPECT_EQ(TableHexDigits(), PiHexDigitsByBbp(80));
}

TEST(StaticRandomData, WordsAndSaltsReadTheBytesLittleEndian) {
  for (int w = 0; w < 5; ++w) {
    EXPECT_EQ(StaticRandomWord(w), kWords[w]);
  }
  for (size_t n = 0; n <= kMaxSaltedLength; ++n) {
    EXPECT_EQ(Salt(n), RefSalt(n)) << n;
  }
  // A salt that straddles words 0 and 1.
  EXPECT_EQ(Salt(3), 0x707344243f6a8885u);
}

// ---- MultiplyFold --------------------------------------------------------

TEST(MultiplyFold, MatchesSchoolbook128BitProduct) {
  // The edges include both sides of the 32-bit split, where the schoolbook halves and their
  // carries change, and both ends of the 64-bit range.
  const uint64_t edges[] = {0,
                            1,
                            2,
                            0xffffffff,
                            0x100000000,
                            0x8000000000000000,
                            0xffffffffffffffff,
                            kFoldMultiplier};
  for (uint64_t a : edges) {
    for (uint64_t b : edges) {
      EXPECT_EQ(MultiplyFold(a, b), RefMultiplyFold(a, b)) << a << " " << b;
    }
  }
  std::mt19937_64 rng(6101);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t a = rng(), b = rng();
    ASSERT_EQ(MultiplyFold(a, b), RefMultiplyFold(a, b)) << a << " " << b;
  }
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1: high 0xff..fe, low 1.
  EXPECT_EQ(MultiplyFold(~uint64_t{0}, ~uint64_t{0}), 0xffffffffffffffffu);
  // Evaluated at compile time, so MultiplyFold must stay usable in constant expressions. The
  // product is 2^64: high 1, low 0.
  static_assert(MultiplyFold(uint64_t{1} << 32, uint64_t{1} << 32) == 1, "");
}

// ---- The 64-bit size form ------------------------------------------------

TEST(CombineContiguous, EveryLengthTo2100MatchesTheReference) {
  std::mt19937_64 rng(2100);
  // The range ends 52 bytes past the second chunk, so every length class also occurs as a
  // remainder after two chunks.
  for (size_t n = 0; n <= 2100; ++n) {
    const TightBytes bytes(n, rng);
    const uint64_t seed = rng();
    const uint64_t expected = RefFold64(seed, bytes.data(), n);
    ASSERT_EQ(InlineFold(seed, bytes.data(), n), expected) << n;
    // The inline fold, the string_view entry and, above 32 bytes, the out-of-line function must
    // all give the same value for the same seed.
    ASSERT_EQ(
        MixingHashState::hash_with_seed(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), n),
            seed),
        expected)
        << n;
    // The out-of-line function starts its last step 32 bytes before the end, so shorter ranges
    // must not reach it.
    if (n > 32) {
      ASSERT_EQ(
          CombineLargeContiguousImplOn64BitLengthGt32(bytes.data(), n, seed),
          expected)
          << n;
    }
  }
}

TEST(CombineContiguous, ChunkEdgesAndLongRangesMatchTheReference) {
  std::mt19937_64 rng(1024);
  // 1056 and 1057 leave remainders of 32 and 33 bytes, the two sides of the switch into the block
  // mixer. 1 << 20 is 1024 whole chunks with no remainder.
  for (size_t n : {1023, 1024, 1025, 1056, 1057, 2047, 2048, 2049, 3072,
                   3072 + 33, 4096 + 17, 1 << 20}) {
    const TightBytes bytes(n, rng);
    for (uint64_t seed : {uint64_t{0}, ~uint64_t{0}, uint64_t{rng()}}) {
      EXPECT_EQ(InlineFold(seed, bytes.data(), n),
                RefFold64(seed, bytes.data(), n))
          << n;
    }
  }
}

TEST(CombineContiguous, EmptyRangeFolds0x57WithWord0) {
  for (uint64_t s : {uint64_t{0}, uint64_t{12345}, ~uint64_t{0}}) {
    const uint64_t expected =
        MultiplyFold(s ^ 0x57 ^ kWords[0], kFoldMultiplier);
    // The null pointer checks that an empty range is never read.
    EXPECT_EQ(InlineFold(s, nullptr, 0), expected);
    // An empty range still changes the state, so it counts as a value of its own.
    EXPECT_NE(InlineFold(s, nullptr, 0), s);
  }
}

TEST(CombineContiguous, OneByteUsesTheByteThreeTimes) {
  const unsigned char b = 0xa7;
  const uint64_t v = 0xa7a7a7;
  EXPECT_EQ(InlineFold(99, &b, 1),
            MultiplyFold(99 ^ v ^ Salt(1), kFoldMultiplier));
}

TEST(CombineContiguous, LengthClassBoundaries) {
  std::mt19937_64 rng(8);
  const TightBytes bytes(64, rng);
  const unsigned char* p = bytes.data();
  const uint64_t s = rng();
  // 8 bytes: the 4-8 class, two 32-bit words that just meet.
  EXPECT_EQ(
      InlineFold(s, p, 8),
      MultiplyFold(s ^ ((uint64_t{Load32(p)} << 32) | Load32(p + 4)) ^ Salt(8),
                   kFoldMultiplier));
  // 16 bytes: the 9-16 class.
  EXPECT_EQ(
      InlineFold(s, p, 16),
      MultiplyFold(s ^ Load64(p) ^ Salt(16), Load64(p + 8) ^ kFoldMultiplier));
  // 32 bytes: the 17-32 class with the salt at offset 32 (all of word 4).
  EXPECT_EQ(Salt(32), kWords[4]);
  // Both products of this class take the same salted state.
  const uint64_t t = s ^ kWords[4];
  EXPECT_EQ(InlineFold(s, p, 32),
            MultiplyFold(Load64(p + 8) ^ t, Load64(p) ^ kWords[1]) ^
                MultiplyFold(Load64(p + 24) ^ t, Load64(p + 16) ^ kWords[3]));
}

// Two 32-byte steps of the block mixer, as in its last two steps.
uint64_t TwoWordPairs(const unsigned char* p, uint64_t g) {
  // Built on the library's MultiplyFold and Load64, so these tests check how the steps are put
  // together; the arithmetic has its own test above.
  return MultiplyFold(Load64(p + 8) ^ g, Load64(p) ^ kWords[1]) ^
         MultiplyFold(Load64(p + 24) ^ g, Load64(p + 16) ^ kWords[2]);
}

TEST(CombineContiguous, ThirtyThreeBytesTakeTwoOverlappingSteps) {
  std::mt19937_64 rng(33);
  const TightBytes bytes(33, rng);
  const uint64_t s = rng();
  const uint64_t g = 33 ^ s ^ kWords[0];
  // The inner call folds bytes 0-31 and its result seeds the outer call, which folds bytes 1-32.
  EXPECT_EQ(InlineFold(s, bytes.data(), 33),
            TwoWordPairs(bytes.data() + 1, TwoWordPairs(bytes.data(), g)));
}

TEST(CombineContiguous, SixtyFourBytesTakeFirstAndLastHalves) {
  std::mt19937_64 rng(64);
  const TightBytes bytes(64, rng);
  const uint64_t s = rng();
  // 64 is not more than one block, so the lanes are skipped and the two halves meet at byte 32
  // without overlap.
  const uint64_t g = 64 ^ s ^ kWords[0];
  EXPECT_EQ(InlineFold(s, bytes.data(), 64),
            TwoWordPairs(bytes.data() + 32, TwoWordPairs(bytes.data(), g)));
}

TEST(CombineContiguous, SixtyFiveBytesTakeOneBlockThenTheLast32) {
  std::mt19937_64 rng(65);
  const TightBytes bytes(65, rng);
  const unsigned char* p = bytes.data();
  const uint64_t s = rng();
  const uint64_t g0 = 65 ^ s ^ kWords[0];
  uint64_t lane[4];
  for (int l = 0; l < 4; ++l) {
    // All four lanes start from the same g0; with a single block, none of them sees a previous
    // lane value.
    lane[l] = MultiplyFold(Load64(p + 16 * l + 8) ^ g0,
                           Load64(p + 16 * l) ^ kWords[l + 1]);
  }
  const uint64_t g = (lane[3] + lane[2]) ^ lane[0] ^ lane[1];
  // One byte remains: no 32-byte step, straight to the last 32 bytes.
  EXPECT_EQ(InlineFold(s, p, 65), TwoWordPairs(p + 33, g));
}

TEST(CombineContiguous, ChunkCompositions) {
  std::mt19937_64 rng(1025);
  const TightBytes bytes(3000, rng);
  const unsigned char* p = bytes.data();
  const uint64_t s = rng();
  const uint64_t one_chunk =
      CombineLargeContiguousImplOn64BitLengthGt32(p, 1024, s);
  // 1024 bytes: one block-mixer call.
  EXPECT_EQ(InlineFold(s, p, 1024), one_chunk);
  // 1025 bytes: one chunk, then the last byte through the 1-3 class.
  EXPECT_EQ(InlineFold(s, p, 1025), InlineFold(one_chunk, p + 1024, 1));
  // 2048 bytes: two chunks and no remainder fold.
  EXPECT_EQ(InlineFold(s, p, 2048), CombineLargeContiguousImplOn64BitLengthGt32(
                                        p + 1024, 1024, one_chunk));
  // 2048 + 40 bytes: the 40-byte remainder goes back to the block mixer.
  const uint64_t two_chunks = InlineFold(s, p, 2048);
  // 40 is above 32, so the remainder can be passed to the out-of-line function directly, with the
  // state after two chunks.
  EXPECT_EQ(InlineFold(s, p, 2088), CombineLargeContiguousImplOn64BitLengthGt32(
                                        p + 2048, 40, two_chunks));
}

// ---- The 32-bit size form ------------------------------------------------

TEST(CombineContiguous32, MatchesTheReference) {
  std::mt19937_64 rng(4);
  // Each length up to 40 is tried, then every 13th, since from 9 bytes to a whole chunk there is
  // only one class.
  for (size_t n = 0; n <= 2100; n += (n < 40 ? 1 : 13)) {
    const TightBytes bytes(n, rng);
    const uint64_t seed = rng();
    ASSERT_EQ(CombineContiguousImpl(seed, bytes.data(), n, Tag32{}),
              RefFold32(seed, bytes.data(), n))
        << n;
  }
  for (size_t n : {1024, 1025, 1032, 1033, 2048, 2049, 5000}) {
    const TightBytes bytes(n, rng);
    const uint64_t seed = rng();
    EXPECT_EQ(CombineContiguousImpl(seed, bytes.data(), n, Tag32{}),
              RefFold32(seed, bytes.data(), n))
        << n;
    // Calls the out-of-line function directly; all the lengths here are well above the 8 bytes it
    // requires.
    EXPECT_EQ(CombineLargeContiguousImplOn32BitLengthGt8(bytes.data(), n, seed),
              RefFold32(seed, bytes.data(), n))
        << n;
  }
}

TEST(CombineContiguous32, ShortRangesFoldLikeThe64BitForm) {
  std::mt19937_64 rng(48);
  const TightBytes bytes(8, rng);
  // Up to 8 bytes CityHash32 is not involved, so the tag must make no difference.
  for (size_t n = 0; n <= 8; ++n) {
    EXPECT_EQ(CombineContiguousImpl(7, bytes.data(), n, Tag32{}),
              CombineContiguousImpl(7, bytes.data(), n, Tag64{}));
  }
}

TEST(CombineContiguous32, UpTo1024BytesIsOneCityHash32) {
  std::mt19937_64 rng(9);
  const TightBytes bytes(100, rng);
  const uint64_t s = 1000;
  const uint32_t city =
      CityHash32(reinterpret_cast<const char*>(bytes.data()), 100);
  EXPECT_EQ(CombineContiguousImpl(s, bytes.data(), 100, Tag32{}),
            MultiplyFold((s + 100) ^ city, kFoldMultiplier));
}

}  // namespace
}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt
