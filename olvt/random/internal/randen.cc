// The once-per-process choice between the hardware and the portable Randen
// permutation, copied into every Randen.

#include "olvt/random/internal/randen.h"

#include "olvt/random/internal/randen_hwaes.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

struct RandenState {
  const void* keys;
  bool has_crypto;
};

RandenState GetRandenState() {
  // A function-local static: the choice is made under the runtime's
  // static-initialisation guard. Without a hardware implementation the
  // processor is not asked at all.
  static const RandenState state = [] {
    if (HasRandenHwAesImplementation() && CPUSupportsRandenHwAes()) {
      return RandenState{RandenHwAes::GetKeys(), true};
    }
    return RandenState{RandenSlow::GetKeys(), false};
  }();
  return state;
}

}  // namespace

Randen::Randen() {
  const RandenState state = GetRandenState();
  round_keys_ = state.keys;
  use_hw_aes_ = state.has_crypto;
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
