// The published CRC-32C functions on the raw engine: invert, run the
// register, invert back. Combining CRCs needs no inversion: the inversions
// of the two pieces cancel, leaving one zero extension of the first piece's
// CRC over the second piece's length.

#include "olvt/crc/crc32c.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "olvt/crc/internal/crc.h"
#include "olvt/crc/internal/crc32c.h"
#include "olvt/crc/internal/crc_memcpy.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

const crc_internal::CRC& Engine() {
  static const crc_internal::CRC* const engine = &crc_internal::CRC::Crc32c();
  return *engine;
}

constexpr uint32_t kCrc32Xor = 0xffffffff;

}  // namespace

namespace crc_internal {

crc32c_t ExtendCrc32cInternal(crc32c_t initial_crc, std::string_view data) {
  uint32_t crc = static_cast<uint32_t>(initial_crc) ^ kCrc32Xor;
  Engine().Extend(&crc, data.data(), data.size());
  return crc32c_t{crc ^ kCrc32Xor};
}

crc32c_t UnextendCrc32cByZeroes(crc32c_t initial_crc, size_t length) {
  uint32_t crc = static_cast<uint32_t>(initial_crc) ^ kCrc32Xor;
  Engine().UnextendByZeroes(&crc, length);
  return crc32c_t{crc ^ kCrc32Xor};
}

}  // namespace crc_internal

crc32c_t ExtendCrc32cByZeroes(crc32c_t initial_crc, size_t length) {
  uint32_t crc = static_cast<uint32_t>(initial_crc) ^ kCrc32Xor;
  Engine().ExtendByZeroes(&crc, length);
  return crc32c_t{crc ^ kCrc32Xor};
}

crc32c_t ConcatCrc32c(crc32c_t crc_a, crc32c_t crc_b, size_t length_b) {
  uint32_t crc = static_cast<uint32_t>(crc_a);
  Engine().ExtendByZeroes(&crc, length_b);
  return crc32c_t{crc ^ static_cast<uint32_t>(crc_b)};
}

crc32c_t RemoveCrc32cPrefix(crc32c_t crc_a, crc32c_t crc_ab, size_t length_b) {
  return ConcatCrc32c(crc_a, crc_ab, length_b);
}

crc32c_t RemoveCrc32cSuffix(crc32c_t crc_ab, crc32c_t crc_b, size_t length_b) {
  uint32_t crc = static_cast<uint32_t>(crc_ab) ^ static_cast<uint32_t>(crc_b);
  Engine().UnextendByZeroes(&crc, length_b);
  return crc32c_t{crc};
}

crc32c_t MemcpyCrc32c(void* dest, const void* src, size_t count,
                      crc32c_t initial_crc) {
  return crc_internal::CrcMemcpy::CrcAndCopy(dest, src, count, initial_crc,
                                             false);
}

OLVT_NAMESPACE_END
}  // namespace olvt
