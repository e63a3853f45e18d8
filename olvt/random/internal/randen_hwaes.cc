// The processor test for the hardware Randen permutation. On AArch64 it
// asks the C library's auxiliary-vector query, looked up at run time so
// that the library does not need the symbol at link time.

#include "olvt/random/internal/randen_hwaes.h"

#if defined(__aarch64__)
#include <dlfcn.h>
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

#if defined(__aarch64__)
namespace {

// Linux auxiliary-vector tag and AArch64 capability bits (the kernel's
// ABI values; defined here so no platform header is needed).
constexpr unsigned long kAtHwcap = 16;
constexpr unsigned long kHwcapAsimd = 0x2;
constexpr unsigned long kHwcapAes = 0x8;

}  // namespace

bool CPUSupportsRandenHwAes() {
  dlerror();
  void* libc = dlopen("libc.so", RTLD_NOW);
  if (libc == nullptr) return false;
  bool supported = false;
  using GetAuxval = unsigned long (*)(unsigned long);
  if (auto getauxval = reinterpret_cast<GetAuxval>(dlsym(libc, "getauxval"))) {
    const unsigned long hwcap = getauxval(kAtHwcap);
    const unsigned long needed = kHwcapAsimd | kHwcapAes;
    supported = (hwcap & needed) == needed;
  }
  dlclose(libc);
  return supported;
}

#else

// The capability bits above are AArch64 meanings; elsewhere nothing is
// loaded and the answer is no.
bool CPUSupportsRandenHwAes() { return false; }

#endif

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
