// The AArch64 processor probes: AT_HWCAP from the auxiliary vector and the
// main ID register (MIDR_EL1), through replaceable readers.

#include "olvt/crc/internal/cpu_detect.h"

#include <atomic>
#include <cstdint>

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

// The auxiliary-vector tag of the hardware-capability word.
constexpr unsigned long kAtHwcap = 16;

// Main ID register fields.
constexpr int kImplementerShift = 24;
constexpr uint64_t kImplementerMask = 0xff;
constexpr int kPartShift = 4;
constexpr uint64_t kPartMask = 0xfff;

constexpr uint64_t kImplementerArm = 0x41;
constexpr uint64_t kImplementerAmpere = 0xc0;

#if defined(__aarch64__) && defined(__linux__)
uint64_t PlatformHwcap() { return getauxval(kAtHwcap); }

uint64_t PlatformMidr() {
  uint64_t midr;
  asm volatile("mrs %0, midr_el1" : "=r"(midr));
  return midr;
}
#else
// On other processors AT_HWCAP holds their own feature bits (CPUID.1:EDX
// on x86-64), which must not be read as AArch64 ones, and there is no main
// ID register.
uint64_t PlatformHwcap() {
  static_cast<void>(kAtHwcap);
  return 0;
}
uint64_t PlatformMidr() { return 0; }
#endif

std::atomic<CpuIdReader> hwcap_reader{PlatformHwcap};
std::atomic<CpuIdReader> midr_reader{PlatformMidr};

uint64_t ReadHwcap() { return hwcap_reader.load(std::memory_order_acquire)(); }
uint64_t ReadMidr() { return midr_reader.load(std::memory_order_acquire)(); }

}  // namespace

CpuType CpuTypeFromMidr(uint64_t midr) {
  const uint64_t implementer = (midr >> kImplementerShift) & kImplementerMask;
  const uint64_t part = (midr >> kPartShift) & kPartMask;
  if (implementer == kImplementerArm) {
    switch (part) {
      case 0xd0c:
        return CpuType::kArmNeoverseN1;
      case 0xd40:
        return CpuType::kArmNeoverseV1;
      case 0xd49:
        return CpuType::kArmNeoverseN2;
      case 0xd4f:
        return CpuType::kArmNeoverseV2;
      case 0xd8e:
        return CpuType::kArmNeoverseN3;
      default:
        return CpuType::kUnknown;
    }
  }
  if (implementer == kImplementerAmpere && part == 0xac3) {
    return CpuType::kAmpereSiryn;
  }
  return CpuType::kUnknown;
}

bool SupportsArmCRC32PMULLFromHwcap(uint64_t hwcap) {
  const uint64_t needed = kHwcapCrc32 | kHwcapPmull;
  return (hwcap & needed) == needed;
}

CpuType GetCpuType() {
  if ((ReadHwcap() & kHwcapCpuid) == 0) return CpuType::kUnknown;
  return CpuTypeFromMidr(ReadMidr());
}

bool SupportsArmCRC32PMULL() {
  return SupportsArmCRC32PMULLFromHwcap(ReadHwcap());
}

void SetCpuIdReadersForTesting(CpuIdReader hwcap, CpuIdReader midr) {
  hwcap_reader.store(hwcap != nullptr ? hwcap : PlatformHwcap,
                     std::memory_order_release);
  midr_reader.store(midr != nullptr ? midr : PlatformMidr,
                    std::memory_order_release);
}

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
