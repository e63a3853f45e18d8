// The mask that synchronization records XOR into the addresses they keep,
// so that neither the mutex debug table nor the cycle-detecting graph holds
// a plain pointer to the objects it describes (a leak checker then does not
// count those objects as reachable through them).

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_ADDRESS_MASK_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_ADDRESS_MASK_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

// Any fixed value serves; this one has set bits in every byte, so a masked
// address never looks like a pointer into user memory.
inline constexpr uintptr_t kAddressMask =
    static_cast<uintptr_t>(0xF03A5F7BF03A5F7BULL);

// `p` masked; UnmaskAddress(MaskAddress(p)) == p.
inline uintptr_t MaskAddress(const void* p) {
  return reinterpret_cast<uintptr_t>(p) ^ kAddressMask;
}

// The pointer whose masked form is `masked`.
inline void* UnmaskAddress(uintptr_t masked) {
  return reinterpret_cast<void*>(masked ^ kAddressMask);
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_ADDRESS_MASK_H_
