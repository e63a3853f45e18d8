// Unaligned little-endian loads and stores of 32- and 64-bit words. The
// hashes, the CRC engine, Randen and the hash-table groups read their bytes
// through these, so that every platform computes the same values.
//
//   uint64_t w = olvt::base_internal::LittleEndianLoad64(bytes + 8);
//   olvt::base_internal::LittleEndianStore64(w ^ key, out);

#ifndef OLVT_BASE_INTERNAL_ENDIAN_H_
#define OLVT_BASE_INTERNAL_ENDIAN_H_

#include <cstdint>
#include <cstring>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

inline uint32_t LittleEndianLoad32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline uint64_t LittleEndianLoad64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void LittleEndianStore64(uint64_t v, void* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof(v));
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_ENDIAN_H_
