// Fast type identity: the address of a per-type one-byte object. The
// object has vague linkage, so the loader unifies the copies that every
// library using the type carries, and equal types compare equal across
// libraries.
//
//   const void* id = olvt::base_internal::FastTypeId<int>();

#ifndef OLVT_BASE_INTERNAL_FAST_TYPE_ID_H_
#define OLVT_BASE_INTERNAL_FAST_TYPE_ID_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

template <typename T>
struct FastTypeTag {
  static const char kDummyVar;
};

template <typename T>
const char FastTypeTag<T>::kDummyVar = 0;

template <typename T>
constexpr const void* FastTypeId() {
  return &FastTypeTag<T>::kDummyVar;
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_FAST_TYPE_ID_H_
