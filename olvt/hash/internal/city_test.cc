// CityHash against the published test vectors of CityHash 1.1.1 (the table
// of its reference test program: rows of a 2^20-byte pseudo-random buffer).

#include "olvt/hash/internal/city.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace hash_internal {
namespace {

constexpr uint64_t k0 = 0xc3a5c85c97cb3127;
constexpr uint64_t kSeed0 = 1234567;
constexpr size_t kDataSize = size_t{1} << 20;

// The published test data: a=9, b=777, and for each i: a+=b; b+=a;
// a=(a^(a>>41))*k0; b=(b^(b>>41))*k0+i; data[i]=(uint8)(b>>37).
const std::vector<char>& TestData() {
  static const std::vector<char>* data = [] {
    auto* d = new std::vector<char>(kDataSize);
    uint64_t a = 9;
    uint64_t b = 777;
    for (size_t i = 0; i < kDataSize; ++i) {
      a += b;
      b += a;
      a = (a ^ (a >> 41)) * k0;
      b = (b ^ (b >> 41)) * k0 + i;
      (*d)[i] = static_cast<char>(static_cast<uint8_t>(b >> 37));
    }
    return d;
  }();
  return *data;
}

// One row of the published table: row i hashes data + i*i with length i,
// the last row hashes the whole buffer. A zero marks a column the row does
// not check.
struct Row {
  int row;
  uint64_t city64;
  uint64_t with_seed;   // CityHash64WithSeed(.., 1234567)
  uint64_t with_seeds;  // CityHash64WithSeeds(.., 1234567, k0)
  uint32_t city32;
};

constexpr int kWholeBufferRow = 299;

constexpr Row kRows[] = {
    {0, 0x9ae16a3b2f90404f, 0x75106db890237a4a, 0x3feac5f636039766, 0xdc56d17a},
    {1, 0x541150e87f415e96, 0x1aef0d24b3148a1a, 0xbacc300e1e82345a, 0x99929334},
    {33, 0xc5dc19b876d37a80, 0, 0, 0x31d13d6d},
    {65, 0x105191e0ec8f7f60, 0, 0, 0xb70a6ddd},
    {kWholeBufferRow, 0x5fb5e48ac7b7fa4f, 0xa96170f08f5acbc7,
     0xbbf5c63d4f52a1e5, 0x5398210c},
};

TEST(CityHash, PublishedVectors) {
  const std::vector<char>& data = TestData();
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.row);
    const char* s = data.data() + r.row * r.row;
    size_t len = static_cast<size_t>(r.row);
    if (r.row == kWholeBufferRow) {
      s = data.data();
      len = kDataSize;
    }
    EXPECT_EQ(CityHash64(s, len), r.city64);
    if (r.with_seed != 0) {
      EXPECT_EQ(CityHash64WithSeed(s, len, kSeed0), r.with_seed);
    }
    if (r.with_seeds != 0) {
      EXPECT_EQ(CityHash64WithSeeds(s, len, kSeed0, k0), r.with_seeds);
    }
    EXPECT_EQ(CityHash32(s, len), r.city32);
  }
}

// CityHash64WithSeed(s, len, seed) is CityHash64WithSeeds with k2 first.
TEST(CityHash, WithSeedIsWithSeedsFromK2) {
  constexpr uint64_t k2 = 0x9ae16a3b2f90404f;
  const std::vector<char>& data = TestData();
  for (size_t len : {0, 1, 7, 16, 17, 32, 33, 64, 65, 200, 4096}) {
    for (uint64_t seed : {uint64_t{0}, kSeed0, ~uint64_t{0}}) {
      EXPECT_EQ(CityHash64WithSeed(data.data(), len, seed),
                CityHash64WithSeeds(data.data(), len, k2, seed))
          << len;
    }
  }
}

// The hashes read only the bytes they are given: a range copied to the end
// of a buffer (nothing readable after it) and to an odd address hashes the
// same, for every length class of both functions.
TEST(CityHash, ReadsExactlyTheRangeAtAnyAlignment) {
  const std::vector<char>& data = TestData();
  for (size_t len = 0; len <= 300; ++len) {
    const std::vector<char> tight(data.begin() + 1000,
                                  data.begin() + 1000 + len);
    std::vector<char> shifted(len + 3);
    if (len > 0) std::memcpy(shifted.data() + 3, tight.data(), len);
    EXPECT_EQ(CityHash64(tight.data(), len),
              CityHash64(shifted.data() + 3, len));
    EXPECT_EQ(CityHash32(tight.data(), len),
              CityHash32(shifted.data() + 3, len));
  }
}

// Every length up to 300 gives a distinct value on the same bytes, in both
// widths: the length classes do not collapse onto each other.
TEST(CityHash, LengthsDiffer) {
  const std::vector<char>& data = TestData();
  std::vector<uint64_t> seen64;
  std::vector<uint32_t> seen32;
  for (size_t len = 0; len <= 300; ++len) {
    seen64.push_back(CityHash64(data.data(), len));
    seen32.push_back(CityHash32(data.data(), len));
  }
  for (size_t i = 0; i < seen64.size(); ++i) {
    for (size_t j = i + 1; j < seen64.size(); ++j) {
      EXPECT_NE(seen64[i], seen64[j]) << i << " " << j;
      EXPECT_NE(seen32[i], seen32[j]) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt
