// Processor probes for choosing a hardware CRC-32C engine on AArch64: the
// processor model from its main ID register, and whether it has the CRC32
// and polynomial-multiply instructions.
//
//   if (olvt::crc_internal::SupportsArmCRC32PMULL() &&
//       olvt::crc_internal::GetCpuType() ==
//           olvt::crc_internal::CpuType::kArmNeoverseN1) { ... }
//
// Elsewhere (x86-64 build hosts) both probes read zero identification and
// answer "unknown" and false: the auxiliary vector's hardware-capability
// word means something else there. Tests steer the probes through
// SetCpuIdReadersForTesting.

#ifndef OLVT_CRC_INTERNAL_CPU_DETECT_H_
#define OLVT_CRC_INTERNAL_CPU_DETECT_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

// The processor models the probe tells apart; the numbers are fixed, the
// names those of the cores.
enum class CpuType : int {
  kUnknown = 0,
  kArmNeoverseN1 = 19,  // implementer 0x41, part 0xD0C
  kArmNeoverseV1 = 20,  // implementer 0x41, part 0xD40
  kAmpereSiryn = 21,    // implementer 0xC0, part 0xAC3
  kArmNeoverseN2 = 22,  // implementer 0x41, part 0xD49
  kArmNeoverseV2 = 23,  // implementer 0x41, part 0xD4F
  kArmNeoverseN3 = 24,  // implementer 0x41, part 0xD8E
};

// AArch64 hardware-capability bits of the auxiliary vector's AT_HWCAP word
// (the Linux kernel's ABI values).
inline constexpr uint64_t kHwcapPmull = uint64_t{1} << 4;
inline constexpr uint64_t kHwcapCrc32 = uint64_t{1} << 7;
// The kernel emulates reads of the ID registers from user space.
inline constexpr uint64_t kHwcapCpuid = uint64_t{1} << 11;

// The model of this processor: kUnknown unless the kernel offers the ID
// registers (kHwcapCpuid) and the main ID register names a listed core.
// The main ID register is read only when kHwcapCpuid is set; without the
// kernel's emulation the read would trap.
CpuType GetCpuType();

// True when the processor has both the CRC32 and the polynomial-multiply
// instructions.
bool SupportsArmCRC32PMULL();

// The decision tables of the two probes, on given identification values:
// `hwcap` as AT_HWCAP, `midr` as the main ID register (implementer in bits
// 24-31, part number in bits 4-15).
CpuType CpuTypeFromMidr(uint64_t midr);
bool SupportsArmCRC32PMULLFromHwcap(uint64_t hwcap);

// Where the probes read their identification. Passing null for either
// restores the processor's own reader. For tests only; not synchronised
// with concurrent probes.
using CpuIdReader = uint64_t (*)();
void SetCpuIdReadersForTesting(CpuIdReader hwcap, CpuIdReader midr);

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_INTERNAL_CPU_DETECT_H_
