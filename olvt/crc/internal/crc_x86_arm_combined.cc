// The hardware CRC-32C engines' factories. This build carries no hardware
// engine, so the portable table engine of crc.cc serves every processor.

#include <memory>
#include <vector>

#include "olvt/crc/internal/crc_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

CRCImpl* TryNewCRC32AcceleratedX86ARMCombined() { return nullptr; }

std::vector<std::unique_ptr<CRCImpl>> NewCRC32AcceleratedX86ARMCombinedAll() {
  return {};
}

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
