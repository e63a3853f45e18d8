// The processor probes' decision tables on injected identification values
// (the AArch64 AT_HWCAP bits and main ID register layout from the Arm
// architecture reference and the Linux kernel's hwcap ABI).

#include "olvt/crc/internal/cpu_detect.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

uint64_t injected_hwcap = 0;
uint64_t injected_midr = 0;
int midr_reads = 0;

uint64_t InjectedHwcap() { return injected_hwcap; }
uint64_t InjectedMidr() {
  ++midr_reads;
  return injected_midr;
}

// A main ID register value: implementer, variant 0, architecture 0xf,
// part number, revision 1.
constexpr uint64_t Midr(uint64_t implementer, uint64_t part) {
  return (implementer << 24) | (uint64_t{0xf} << 16) | (part << 4) | 1;
}

class CpuDetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    midr_reads = 0;
    SetCpuIdReadersForTesting(InjectedHwcap, InjectedMidr);
  }
  void TearDown() override { SetCpuIdReadersForTesting(nullptr, nullptr); }
};

TEST_F(CpuDetectTest, ModelTable) {
  struct Case {
    uint64_t implementer;
    uint64_t part;
    CpuType expected;
  };
  const Case cases[] = {
      {0x41, 0xd0c, CpuType::kArmNeoverseN1},
      {0x41, 0xd40, CpuType::kArmNeoverseV1},
      {0x41, 0xd49, CpuType::kArmNeoverseN2},
      {0x41, 0xd4f, CpuType::kArmNeoverseV2},
      {0x41, 0xd8e, CpuType::kArmNeoverseN3},
      {0xc0, 0xac3, CpuType::kAmpereSiryn},
      // Known parts under the other implementer, and near misses.
      {0xc0, 0xd0c, CpuType::kUnknown},
      {0x41, 0xac3, CpuType::kUnknown},
      {0x41, 0xd0b, CpuType::kUnknown},
      {0x41, 0xd03, CpuType::kUnknown},  // Cortex-A53
      {0x51, 0xd0c, CpuType::kUnknown},
      {0x00, 0x000, CpuType::kUnknown},
  };
  injected_hwcap = kHwcapCpuid;
  for (const Case& c : cases) {
    injected_midr = Midr(c.implementer, c.part);
    EXPECT_EQ(GetCpuType(), c.expected)
        << std::hex << c.implementer << " " << c.part;
    EXPECT_EQ(CpuTypeFromMidr(injected_midr), c.expected);
  }
  // Variant and revision bits do not change the model.
  injected_midr = Midr(0x41, 0xd0c) | (uint64_t{0xf} << 20) | 0xf;
  EXPECT_EQ(GetCpuType(), CpuType::kArmNeoverseN1);
}

// Without the kernel's ID-register emulation the register is never read
// (the read would trap), whatever the other capability bits say.
TEST_F(CpuDetectTest, ReadsTheIdRegisterOnlyWhenTheKernelOffersIt) {
  injected_midr = Midr(0x41, 0xd0c);
  for (uint64_t hwcap :
       {uint64_t{0}, kHwcapCrc32 | kHwcapPmull, ~kHwcapCpuid}) {
    injected_hwcap = hwcap;
    EXPECT_EQ(GetCpuType(), CpuType::kUnknown) << std::hex << hwcap;
  }
  EXPECT_EQ(midr_reads, 0);
  injected_hwcap = kHwcapCpuid;
  EXPECT_EQ(GetCpuType(), CpuType::kArmNeoverseN1);
  EXPECT_EQ(midr_reads, 1);
}

TEST_F(CpuDetectTest, Crc32PmullNeedsBothBits) {
  struct Case {
    uint64_t hwcap;
    bool expected;
  };
  const Case cases[] = {
      {0, false},
      {kHwcapCrc32, false},
      {kHwcapPmull, false},
      {0x90, true},
      {0x90 | kHwcapCpuid | 0x3, true},
      {~uint64_t{0x10}, false},
      {~uint64_t{0x80}, false},
      {~uint64_t{0}, true},
  };
  for (const Case& c : cases) {
    injected_hwcap = c.hwcap;
    EXPECT_EQ(SupportsArmCRC32PMULL(), c.expected) << std::hex << c.hwcap;
    EXPECT_EQ(SupportsArmCRC32PMULLFromHwcap(c.hwcap), c.expected);
  }
  EXPECT_EQ(midr_reads, 0);
}

// The processor's own readers: on x86-64 build hosts they report nothing
// Arm (the AT_HWCAP word there holds x86 feature bits, which would claim
// CRC32 and PMULL); on AArch64 any answer is one of the listed ones.
TEST(CpuDetect, PlatformReadersGiveAConsistentAnswer) {
  SetCpuIdReadersForTesting(nullptr, nullptr);
  const CpuType type = GetCpuType();
#if defined(__aarch64__)
  const int value = static_cast<int>(type);
  EXPECT_TRUE(value == 0 || (value >= 19 && value <= 24)) << value;
  static_cast<void>(SupportsArmCRC32PMULL());
#else
  EXPECT_EQ(type, CpuType::kUnknown);
  EXPECT_FALSE(SupportsArmCRC32PMULL());
#endif
}

// The processor's own main ID register on AArch64, through the kernel's
// emulation: on hardware, against the register's value that Linux shows in
// sysfs; under qemu-user (which has no such file), against the core that
// QEMU_CPU=neoverse-n1 in the environment selects.
TEST(CpuDetect, PlatformProbeReadsTheMainIdRegister) {
#if !defined(__aarch64__)
  GTEST_SKIP() << "no main ID register on this processor";
#else
  SetCpuIdReadersForTesting(nullptr, nullptr);
  std::ifstream sysfs(
      "/sys/devices/system/cpu/cpu0/regs/identification/midr_el1");
  std::string text;
  if (sysfs >> text) {
    if ((getauxval(16) & kHwcapCpuid) == 0) {
      EXPECT_EQ(GetCpuType(), CpuType::kUnknown);
      return;
    }
    EXPECT_EQ(GetCpuType(), CpuTypeFromMidr(std::stoull(text, nullptr, 16)))
        << text;
    return;
  }
  const char* model = std::getenv("QEMU_CPU");
  if (model == nullptr || std::strcmp(model, "neoverse-n1") != 0) {
    GTEST_SKIP() << "no sysfs main ID register and no emulated Neoverse N1";
  }
  // The emulator's command line overrides QEMU_CPU; its default model has
  // SVE, which the Neoverse N1 lacks.
  constexpr uint64_t kHwcapSve = uint64_t{1} << 22;
  if ((getauxval(16) & kHwcapSve) != 0) {
    GTEST_SKIP() << "the emulator runs another processor model";
  }
  EXPECT_EQ(GetCpuType(), CpuType::kArmNeoverseN1);
  EXPECT_TRUE(SupportsArmCRC32PMULL());
#endif
}

}  // namespace
}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
