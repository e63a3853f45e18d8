// AddressIsReadable: whether a pointer may be read without faulting.
//
//   if (AddressIsReadable(frame_pointer)) next = *frame_pointer;
//
// This build does not probe memory: every address counts as readable, and
// callers keep their own bounds.

#ifndef OLVT_DEBUGGING_INTERNAL_ADDRESS_IS_READABLE_H_
#define OLVT_DEBUGGING_INTERNAL_ADDRESS_IS_READABLE_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// Always true in this build.
bool AddressIsReadable(const void* addr);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_ADDRESS_IS_READABLE_H_
