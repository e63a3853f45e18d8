// The committed Randen round-key tables against independent computations:
// the SHA-256 (FIPS 180-4) of the little-endian table, pi's hexadecimal
// digits from the Bailey-Borwein-Plouffe digit-extraction formula, the six
// published words that differ from pi, and the byte-reversed key table.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "gtest/gtest.h"
#include "olvt/random/internal/randen_traits.h"

namespace olvt {
// Recomputes what the Randen key tables should hold and compares the stored bytes with the result.
// A digest covers the whole little-endian table, while a word-by-word pass derives each word's pi
// digits from its position, unless kPublishedWords lists that word. The big-endian table is
// compared byte by byte with the little-endian one, so it rests on the checks made there.
// Sha256Hex has its own test on known digests, which helps tell a broken helper from a changed
// table. The helpers keep no state between calls, so the tests can run in any order.
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

// Each 16-byte key holds two words, so word w lies in key w / 2: word 141 is the upper half of key
// 70.
constexpr size_t kWords = kKeyBytes / 8;

// FIPS 180-4 SHA-256, written out for this test.
std::string Sha256Hex(const unsigned char* data, size_t size) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
      0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
      0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
      0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
      0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
      0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
      0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
      0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message(reinterpret_cast<const char*>(data), size);
  // The 0x80 byte and the zeros stop 8 bytes short of a block end, leaving room for the length.
  // Three bytes of input take 0x80, 52 zeros and the length, which makes exactly 64.
  message.push_back('\x80');
  while (message.size() % 64 != 56) message.push_back('\0');
  // The length counts the input alone, so it comes from size and not from the message, which has
  // already grown.
  const uint64_t bits = uint64_t{size} * 8;
  for (int i = 7; i >= 0; --i)
    message.push_back(static_cast<char>(bits >> (8 * i)));
  // n must stay within 1 to 31, because a shift by 32 is undefined; the calls below use 2 to 25.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
      const auto* p = reinterpret_cast<const unsigned char*>(message.data() +
                                                             block + 4 * t);
      // Widening each byte before the shift keeps a top byte of 0x80 or more out of signed
      // arithmetic.
      w[t] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
             (uint32_t{p[2]} << 8) | p[3];
    }
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 =
          rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 =
          rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5],
             g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +
                          ((e & f) ^ (~e & g)) + k[t] + w[t];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) +
                          ((a & b) ^ (a & c) ^ (b & c));
      // The variables move down from hh to a, so each is copied before it is overwritten; t1 and
      // t2 were taken from the old values.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::string hex;
  char buf[9];
  for (uint32_t v : h) {
    // The zero padding keeps every word at eight digits; without it a small word would shorten the
    // digest.
    std::snprintf(buf, sizeof(buf), "%08x", v);
    hex += buf;
  }
  return hex;
}

// 16^e mod m by repeated squaring.
double PowMod16(long e, long m) {
  // The modulus is 1 for the very first term of series 1 (k = 0, j = 1), where 1 % m correctly
  // gives 0.
  long result = 1 % m, base = 16 % m;
  while (e > 0) {
    if (e & 1) result = result * base % m;
    base = base * base % m;
    e >>= 1;
  }
  return static_cast<double>(result);
}

// Fractional part of the sum of 16^(d-k) / (8k+j). Whole multiples of the divisor cannot affect a
// fraction, so the powers are reduced first, and dropping the integer part at each step saves
// precision for the digits wanted.
double BbpSeries(int j, long d) {
  double s = 0;
  for (long k = 0; k <= d; ++k) {
    const long m = 8 * k + j;
    s += PowMod16(d - k, m) / static_cast<double>(m);
    s -= std::floor(s);
  }
  // From here the exponents are negative and the terms shrink at least sixteenfold each time, so
  // twenty of them go past the precision of a double.
  for (long k = d + 1; k <= d + 20; ++k) {
    s += std::pow(16.0, static_cast<double>(d - k)) /
         static_cast<double>(8 * k + j);
  }
  return s - std::floor(s);
}

// Hexadecimal digits d+1 .. d+8 of pi's fraction (Bailey, Borwein and
// Plouffe, 1997), as one 32-bit number.
uint32_t PiHexDigitsAfter(long d) {
  double x = 4 * BbpSeries(1, d) - 2 * BbpSeries(4, d) - BbpSeries(5, d) -
             BbpSeries(6, d);
  // The combination can be negative; subtracting the floor brings it into 0 to 1 before the
  // unsigned conversion.
  x -= std::floor(x);
  // Multiplying by 2^32 moves eight hexadecimal digits above the point: d = 0 gives 0x243F6A88.
  return static_cast<uint32_t>(x * 4294967296.0);
}

uint64_t LoadLE64(const unsigned char* p) {
  uint64_t v = 0;
  // Starting at byte 7 leaves p[0] in the low bits whatever the host's byte order.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Words counted from 0 where the published Randen constants are not pi.
const std::map<size_t, uint64_t> kPublishedWords = {
    {141, 0xECAA8C71699A18FF}, {181, 0xEF1C18473215D808},
    {198, 0xA6FC3C531E0A2DF4}, {206, 0x6558218568AB9702},
    {246, 0x1462B17423820D00}, {268, 0xBCF46B2ED4A10068}};

TEST(RandenRoundKeys, Sha256OfTheLittleEndianTable) {
  EXPECT_EQ(Sha256Hex(kRandenRoundKeys, kKeyBytes),
            "b812c3a175baa5d6c7afb0c2d0af51327163cbfcdaee8b0a29e6853efd240df1");
}

TEST(RandenRoundKeys, Sha256MatchesFips180Vectors) {
  const unsigned char abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(Sha256Hex(abc, 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // With size 0 the padding alone forms the single block.
  EXPECT_EQ(Sha256Hex(abc, 0),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(RandenRoundKeys, FirstWordsArePiInLittleEndianOrder) {
  EXPECT_EQ(LoadLE64(kRandenRoundKeys), 0x243F6A8885A308D3u);
  EXPECT_EQ(LoadLE64(kRandenRoundKeys + 8), 0x13198A2E03707344u);
  EXPECT_EQ(LoadLE64(kRandenRoundKeys + 16), 0xA4093822299F31D0u);
  EXPECT_EQ(LoadLE64(kRandenRoundKeys + 24), 0x082EFA98EC4E6C89u);
  // A direct look at the first byte, so the storage order is checked without LoadLE64.
  EXPECT_EQ(kRandenRoundKeys[0], 0xD3);
}

TEST(RandenRoundKeys, EveryWordIsPiOrAPublishedException) {
  for (size_t w = 0; w < kWords; ++w) {
    const uint64_t table = LoadLE64(kRandenRoundKeys + 8 * w);
    const auto published = kPublishedWords.find(w);
    if (published != kPublishedWords.end()) {
      EXPECT_EQ(table, published->second) << "word " << w;
      continue;
    }
    // A word is 16 hexadecimal digits, so word 1 joins digits 17 to 24 and 25 to 32.
    const long digit = static_cast<long>(16 * w);
    const uint64_t pi =
        (uint64_t{PiHexDigitsAfter(digit)} << 32) | PiHexDigitsAfter(digit + 8);
    EXPECT_EQ(table, pi) << "word " << w;
  }
}

TEST(RandenRoundKeys, BigEndianTableReversesEachKey) {
  for (size_t key = 0; key < kKeyBytes / 16; ++key) {
    for (size_t i = 0; i < 16; ++i) {
      ASSERT_EQ(kRandenRoundKeysBE[16 * key + i],
                kRandenRoundKeys[16 * key + 15 - i])
          << "key " << key << " byte " << i;
    }
  }
}

// Keys are 16 bytes long, so an aligned start aligns every key after it.
TEST(RandenRoundKeys, TablesAreAlignedForSixteenByteLoads) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kRandenRoundKeys) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kRandenRoundKeysBE) % 16, 0u);
}

}  // namespace
}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
