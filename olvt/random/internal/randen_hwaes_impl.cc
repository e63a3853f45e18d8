// The hardware-AES Randen entry points of a build without them: each one
// reports the failed detection and ends the process.

#include "olvt/random/internal/randen_hwaes_impl.h"

#include <cstdio>
#include <cstdlib>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

// The code the message reports: the hardware path is not compiled in.
constexpr int kNotBuilt = 1;

[[noreturn]] void DetectionFailed() {
  std::fprintf(stderr, "AES Hardware detection failed (%d).\n", kNotBuilt);
  std::exit(1);
}

}  // namespace

bool HasRandenHwAesImplementation() { return false; }

const void* RandenHwAes::GetKeys() { DetectionFailed(); }

void RandenHwAes::Absorb(const void*, void*) { DetectionFailed(); }

void RandenHwAes::Generate(const void*, void*) { DetectionFailed(); }

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
