// The CRC-32C functions below the public ones: extension over bytes and
// undoing extension over zero bytes, on published (inverted) values.
//
//   olvt::crc32c_t c = olvt::ExtendCrc32cByZeroes(crc, 100);
//   olvt::crc32c_t back = olvt::crc_internal::UnextendCrc32cByZeroes(c, 100);
//   // back == crc

#ifndef OLVT_CRC_INTERNAL_CRC32C_H_
#define OLVT_CRC_INTERNAL_CRC32C_H_

#include <cstddef>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/crc/crc32c.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

// The CRC of a message whose CRC is ExtendCrc32cByZeroes(crc, length)
// without those `length` zero bytes.
crc32c_t UnextendCrc32cByZeroes(crc32c_t initial_crc, size_t length);

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_INTERNAL_CRC32C_H_
