// A poisoned pointer: the address of memory that faults on every access,
// for marking pointers that must never be followed (a moved-from or
// destroyed object's storage, say) so that a stray use crashes at once.
//
//   static void* const kPoisoned =
//       olvt::base_internal::InitializePoisonedPointerInternal();
//   ptr_ = kPoisoned;   // any later *ptr_ faults
//
// Each call maps one new inaccessible page and returns its middle; keep the
// result rather than calling it again.

#ifndef OLVT_BASE_INTERNAL_POISON_H_
#define OLVT_BASE_INTERNAL_POISON_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// The middle of a fresh page mapped without access rights; when no page
// can be mapped, the fixed address 0xBAD0BAD0BAD0BAD0, which lies outside
// the user address space of x86-64 and AArch64 and so faults as well.
void* InitializePoisonedPointerInternal();

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_POISON_H_
