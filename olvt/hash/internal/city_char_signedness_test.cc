// CityHash gives the same values whatever the signedness of char: this test
// is built three times, against the library (the platform's char) and with
// the library's source compiled into the test under -fsigned-char and
// -funsigned-char (AArch64's char is unsigned, this host's signed). Each
// build must reach the same digest of every one- and two-byte string and
// of random strings of every length class, including the short 32-bit
// class that reads bytes as signed.

#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "olvt/hash/internal/city.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace hash_internal {
namespace {

// The digest the library gives on this host, where char is signed; every
// build must reproduce it.
constexpr uint64_t kDigest = 0xee01555c912de8e7;

// FNV-1a's 64-bit prime, folding each hash into the digest.
constexpr uint64_t kFoldPrime = 0x100000001b3;

TEST(CityHashChar, SameDigestForEitherSignedness) {
  uint64_t digest = 0xcbf29ce484222325;  // FNV-1a's offset basis
  auto fold = [&digest](uint64_t h) { digest = (digest ^ h) * kFoldPrime; };
  for (int a = 0; a < 256; ++a) {
    const char one = static_cast<char>(a);
    fold(CityHash32(&one, 1));
    fold(CityHash64(&one, 1));
    for (int b = 0; b < 256; ++b) {
      const char two[2] = {static_cast<char>(a), static_cast<char>(b)};
      fold(CityHash32(two, 2));
      fold(CityHash64(two, 2));
    }
  }
  std::mt19937_64 rng(15);
  for (int round = 0; round < 2000; ++round) {
    const size_t len = rng() % 200;
    std::string s(len, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    fold(CityHash32(s.data(), len));
    fold(CityHash64(s.data(), len));
    fold(CityHash64WithSeeds(s.data(), len, round, ~round));
  }
  EXPECT_EQ(digest, kDigest) << std::hex << digest << " with char "
                             << (CHAR_MIN == 0 ? "unsigned" : "signed");
}

}  // namespace
}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt
