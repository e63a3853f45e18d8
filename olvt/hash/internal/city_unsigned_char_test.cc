// CityHash built where char is unsigned (as on the AArch64 target) against
// the library built where char is signed (as on this host): the values
// agree, including the short 32-bit class that reads bytes as signed.

#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "olvt/hash/internal/city.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace city_unsigned_char_copy {
uint64_t CityHash64(const char* s, size_t len);
uint64_t CityHash64WithSeeds(const char* s, size_t len, uint64_t seed0,
                             uint64_t seed1);
uint32_t CityHash32(const char* s, size_t len);
}  // namespace city_unsigned_char_copy

namespace hash_internal {
namespace {

namespace copy = ::olvt::city_unsigned_char_copy;

static_assert(CHAR_MIN == 0, "this test must be built with -funsigned-char");

TEST(CityHashUnsignedChar, EveryOneAndTwoByteString) {
  for (int a = 0; a < 256; ++a) {
    std::string one(1, static_cast<char>(a));
    ASSERT_EQ(copy::CityHash32(one.data(), 1), CityHash32(one.data(), 1)) << a;
    ASSERT_EQ(copy::CityHash64(one.data(), 1), CityHash64(one.data(), 1)) << a;
    for (int b = 0; b < 256; ++b) {
      const char two[2] = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(copy::CityHash32(two, 2), CityHash32(two, 2)) << a << " " << b;
    }
  }
}

TEST(CityHashUnsignedChar, RandomStringsOfEveryClass) {
  std::mt19937_64 rng(15);
  for (int round = 0; round < 2000; ++round) {
    const size_t len = rng() % 200;
    std::string s(len, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    ASSERT_EQ(copy::CityHash32(s.data(), len), CityHash32(s.data(), len));
    ASSERT_EQ(copy::CityHash64(s.data(), len), CityHash64(s.data(), len));
    ASSERT_EQ(copy::CityHash64WithSeeds(s.data(), len, round, ~round),
              CityHash64WithSeeds(s.data(), len, round, ~round));
  }
}

// Published vector: CityHash32 of the single byte 0xe4 (row 1 of the
// CityHash 1.1.1 table), a byte above 0x7f.
TEST(CityHashUnsignedChar, PublishedHighByteVector) {
  const char row1 = static_cast<char>(0xe4);
  EXPECT_EQ(copy::CityHash32(&row1, 1), 0x99929334u);
  EXPECT_EQ(copy::CityHash64(&row1, 1), 0x541150e87f415e96u);
}

}  // namespace
}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt
