// RandenHwAes: the Randen permutation on the processor's AES instructions.
// The phone configuration does not build it: HasRandenHwAesImplementation
// says so, and calling any RandenHwAes function ends the process.
//
//   if (HasRandenHwAesImplementation() && CPUSupportsRandenHwAes()) {
//     RandenHwAes::Generate(RandenHwAes::GetKeys(), state);
//   }

#ifndef OLVT_RANDOM_INTERNAL_RANDEN_HWAES_IMPL_H_
#define OLVT_RANDOM_INTERNAL_RANDEN_HWAES_IMPL_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// False: this build carries no hardware-AES permutation.
bool HasRandenHwAesImplementation();

class RandenHwAes {
 public:
  // Each prints "AES Hardware detection failed (1).\n" to standard error
  // and exits with status 1 in this build.
  [[noreturn]] static const void* GetKeys();
  [[noreturn]] static void Absorb(const void* seed, void* state);
  [[noreturn]] static void Generate(const void* keys, void* state);
};

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_RANDEN_HWAES_IMPL_H_
