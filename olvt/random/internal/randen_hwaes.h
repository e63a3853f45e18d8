// CPUSupportsRandenHwAes: whether the processor has the AES instructions
// a hardware Randen permutation would need.
//
//   bool hw = HasRandenHwAesImplementation() && CPUSupportsRandenHwAes();

#ifndef OLVT_RANDOM_INTERNAL_RANDEN_HWAES_H_
#define OLVT_RANDOM_INTERNAL_RANDEN_HWAES_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// On AArch64, true when the auxiliary vector shows both Advanced SIMD and
// the AES instructions; false on other processors.
bool CPUSupportsRandenHwAes();

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_RANDEN_HWAES_H_
