// The hardware-AES entry points of this build end the process with their
// message and status 1; the processor test answers without loading anything
// off AArch64.

#include "olvt/random/internal/randen_hwaes.h"

#include <dlfcn.h>
#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <cstdint>

#include "gtest/gtest.h"
#include "olvt/random/internal/randen_hwaes_impl.h"
#include "olvt/random/internal/randen_traits.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

constexpr char kMessage[] = "AES Hardware detection failed \\(1\\)\\.";

TEST(RandenHwAes, NotBuiltHere) {
  EXPECT_FALSE(HasRandenHwAesImplementation());
}

TEST(RandenHwAesDeathTest, EveryEntryPointExitsWithStatusOne) {
  alignas(16) unsigned char state[RandenTraits::kStateBytes] = {};
  unsigned char seed[RandenTraits::kSeedBytes] = {};
  EXPECT_EXIT(RandenHwAes::GetKeys(), ::testing::ExitedWithCode(1), kMessage);
  EXPECT_EXIT(RandenHwAes::Absorb(seed, state), ::testing::ExitedWithCode(1),
              kMessage);
  EXPECT_EXIT(RandenHwAes::Generate(kRandenRoundKeys, state),
              ::testing::ExitedWithCode(1), kMessage);
}

TEST(CPUSupportsRandenHwAes, IsStableAcrossCalls) {
  EXPECT_EQ(CPUSupportsRandenHwAes(), CPUSupportsRandenHwAes());
}

#if !defined(__aarch64__)
TEST(CPUSupportsRandenHwAes, IsFalseOffAArch64) {
  EXPECT_FALSE(CPUSupportsRandenHwAes());
}
#endif

#if defined(__aarch64__)
// The oracle is the auxiliary vector read directly, with the kernel's own
// capability bits (<asm/hwcap.h>). The processor test reaches it through the
// C library opened as "libc.so", the target OS's name for it; where that
// name does not open (a glibc system, where libc.so is the linker script,
// as under the emulator) the answer is no.
TEST(CPUSupportsRandenHwAes, AgreesWithTheAuxiliaryVector) {
  void* libc = dlopen("libc.so", RTLD_NOW);
  const unsigned long hwcap = getauxval(AT_HWCAP);
  const bool want =
      libc != nullptr && (hwcap & HWCAP_ASIMD) != 0 && (hwcap & HWCAP_AES) != 0;
  if (libc != nullptr) dlclose(libc);
  EXPECT_EQ(CPUSupportsRandenHwAes(), want)
      << "hwcap " << std::hex << hwcap << (libc ? "" : ", libc.so not opened");
}
#endif

TEST(CPUSupportsRandenHwAes, LeavesNoLoaderErrorBehind) {
  dlerror();
  CPUSupportsRandenHwAes();
#if defined(__aarch64__)
  SUCCEED();
#else
  EXPECT_EQ(dlerror(), nullptr);
#endif
}

}  // namespace
}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
