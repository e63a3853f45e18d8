// Unaligned little-endian loads of 32- and 64-bit words, the only way the
// hashes of this folder read their input, so that every platform computes
// the same values.
//
//   uint64_t w = olvt::hash_internal::LittleEndianLoad64(bytes + 8);

#ifndef OLVT_HASH_INTERNAL_LITTLE_ENDIAN_H_
#define OLVT_HASH_INTERNAL_LITTLE_ENDIAN_H_

#include <cstdint>
#include <cstring>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace hash_internal {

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

}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_HASH_INTERNAL_LITTLE_ENDIAN_H_
