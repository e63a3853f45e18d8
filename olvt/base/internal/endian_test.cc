// The little-endian loads and store: every alignment of a buffer of
// distinct bytes, against the value assembled byte by byte, lowest first.

#include "olvt/base/internal/endian.h"

#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// The oracle: byte i of the word is bits 8i .. 8i+7.
uint64_t Assemble(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

TEST(Endian, LoadsReadLowestByteFirstAtEveryAlignment) {
  unsigned char buffer[24];
  for (int i = 0; i < 24; ++i)
    buffer[i] = static_cast<unsigned char>(0xA1 + 7 * i);
  for (int offset = 0; offset <= 16; ++offset) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(LittleEndianLoad32(buffer + offset),
              Assemble(buffer + offset, 4));
    EXPECT_EQ(LittleEndianLoad64(buffer + offset),
              Assemble(buffer + offset, 8));
  }
  // Bytes A1 A8 AF B6, lowest address first.
  EXPECT_EQ(LittleEndianLoad32(buffer), 0xB6AFA8A1u);
}

TEST(Endian, StoreIsTheInverseOfLoadAtEveryAlignment) {
  constexpr uint64_t kWord = 0x0123456789ABCDEFu;
  for (int offset = 0; offset < 8; ++offset) {
    SCOPED_TRACE(offset);
    unsigned char buffer[16];
    std::memset(buffer, 0x5A, sizeof(buffer));
    LittleEndianStore64(kWord, buffer + offset);
    EXPECT_EQ(Assemble(buffer + offset, 8), kWord);
    EXPECT_EQ(LittleEndianLoad64(buffer + offset), kWord);
    for (int i = 0; i < offset; ++i) EXPECT_EQ(buffer[i], 0x5A);
    for (int i = offset + 8; i < 16; ++i) EXPECT_EQ(buffer[i], 0x5A);
  }
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
