// VDSOSupport and GetCPU against the auxiliary vector (getauxval), the
// loader (dlvsym) and the C library's sched_getcpu with the thread pinned,
// on both the vDSO binding and the system-call fallback.

#include "olvt/debugging/internal/vdso_support.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/auxv.h>

#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/debugging/testing/elf_image_builder.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

class VDSOSupportTestPeer {
 public:
  static VDSOSupport::GetCpuFn getcpu_fn() {
    return VDSOSupport::getcpu_fn_.load();
  }
  static const void* vdso_base() { return VDSOSupport::vdso_base_.load(); }
};

namespace {

using Peer = VDSOSupportTestPeer;

const void* AuxvBase() {
  return reinterpret_cast<const void*>(getauxval(AT_SYSINFO_EHDR));
}

// The loader's answer for the vDSO's getcpu, or null.
void* DlvsymGetcpu() {
  void* handle = dlopen("linux-vdso.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* fn = dlvsym(handle, "__vdso_getcpu", "LINUX_2.6");
  dlclose(handle);
  return fn;
}

// Puts the process's vDSO base back after each test.
class VDSOSupportTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = VDSOSupport::Init(); }
  void TearDown() override { VDSOSupport().SetBase(saved_); }
  const void* saved_ = nullptr;
};

TEST_F(VDSOSupportTest, InitFindsTheBaseOfTheAuxiliaryVector) {
  EXPECT_EQ(VDSOSupport::Init(), AuxvBase());
  EXPECT_EQ(Peer::vdso_base(), AuxvBase());
  VDSOSupport vdso;
  EXPECT_EQ(vdso.IsPresent(), AuxvBase() != nullptr);
}

TEST_F(VDSOSupportTest, InitBindsTheVdsoGetcpuOrTheSystemCall) {
  VDSOSupport::Init();
  void* want = DlvsymGetcpu();
  if (want == nullptr) {
    EXPECT_EQ(Peer::getcpu_fn(), &VDSOSupport::GetCPUViaSyscall);
  } else {
    EXPECT_EQ(reinterpret_cast<void*>(Peer::getcpu_fn()), want);
  }
}

TEST_F(VDSOSupportTest, LookupsForwardToTheImage) {
  if (AuxvBase() == nullptr) GTEST_SKIP() << "no vDSO in this process";
  VDSOSupport vdso;
  VDSOSupport::SymbolInfo info;
  void* want = DlvsymGetcpu();
  if (want == nullptr) GTEST_SKIP() << "this vDSO exports no getcpu";
  ASSERT_TRUE(vdso.LookupSymbol("__vdso_getcpu", "LINUX_2.6", STT_FUNC, &info));
  EXPECT_EQ(info.address, want);
  VDSOSupport::SymbolInfo by_address;
  ASSERT_TRUE(vdso.LookupSymbolByAddress(
      static_cast<const char*>(info.address) + 1, &by_address));
  EXPECT_STREQ(by_address.name, "__vdso_getcpu");  // GLOBAL beats weak getcpu
  EXPECT_FALSE(vdso.LookupSymbol("__vdso_getcpu", "LINUX_9", STT_FUNC, &info));
  int count = 0;
  for (auto it = vdso.begin(); it != vdso.end(); ++it) ++count;
  EXPECT_GT(count, 0);
}

TEST_F(VDSOSupportTest, SetBaseReturnsThePreviousBaseAndRebindsLazily) {
  VDSOSupport vdso;
  EXPECT_EQ(vdso.SetBase(nullptr), AuxvBase());
  EXPECT_FALSE(vdso.IsPresent());
  EXPECT_EQ(Peer::getcpu_fn(), &VDSOSupport::InitAndGetCPU);
  EXPECT_GE(GetCPU(), 0);
  EXPECT_EQ(Peer::getcpu_fn(), &VDSOSupport::GetCPUViaSyscall);
  EXPECT_EQ(VDSOSupport::Init(), nullptr);
  EXPECT_EQ(vdso.SetBase(AuxvBase()), nullptr);
  EXPECT_EQ(vdso.IsPresent(), AuxvBase() != nullptr);
  EXPECT_GE(GetCPU(), 0);
  if (void* want = DlvsymGetcpu()) {
    EXPECT_EQ(reinterpret_cast<void*>(Peer::getcpu_fn()), want);
  }
}

// Every CPU this thread may run on, pinned in turn: GetCPU agrees with
// sched_getcpu on the vDSO binding and on the system call.
TEST_F(VDSOSupportTest, GetCpuMatchesSchedGetcpuWhenPinned) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  VDSOSupport vdso;
  for (const void* base : {AuxvBase(), static_cast<const void*>(nullptr)}) {
    vdso.SetBase(base);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      if (sched_setaffinity(0, sizeof(one), &one) != 0) continue;
      EXPECT_EQ(sched_getcpu(), cpu);
      EXPECT_EQ(GetCPU(), cpu) << "base " << base;
      unsigned direct = ~0u;
      EXPECT_EQ(VDSOSupport::GetCPUViaSyscall(&direct, nullptr, nullptr), 0);
      EXPECT_EQ(direct, static_cast<unsigned>(cpu));
      unsigned first = ~0u;
      EXPECT_EQ(VDSOSupport::InitAndGetCPU(&first, nullptr, nullptr), 0);
      EXPECT_EQ(first, static_cast<unsigned>(cpu));
    }
    const VDSOSupport::GetCpuFn want =
        base == nullptr || DlvsymGetcpu() == nullptr
            ? &VDSOSupport::GetCPUViaSyscall
            : reinterpret_cast<VDSOSupport::GetCpuFn>(DlvsymGetcpu());
    EXPECT_EQ(Peer::getcpu_fn(), want);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
}

long FakeGetcpu(unsigned* cpu, void*, void*) {
  *cpu = 4321;
  return 0;
}
long FailingGetcpu(unsigned*, void*, void*) { return -7; }

// A crafted image whose "__vdso_getcpu" is absolute: its value, the address
// of a function of this test, is the address GetCPU binds.
TestImage ImageWithGetcpu(VDSOSupport::GetCpuFn fn, const char* version) {
  TestImageOptions o;
  o.versions = {version};
  o.symbols = {{"__vdso_getcpu", 2, reinterpret_cast<Elf64_Addr>(fn), 16,
                STB_GLOBAL, STT_FUNC, SHN_ABS}};
  return TestImage(o);
}

TEST_F(VDSOSupportTest, GetCpuCallsTheBoundEntryAndReturnsItsFailure) {
  VDSOSupport vdso;
  TestImage fake = ImageWithGetcpu(&FakeGetcpu, "LINUX_2.6");
  vdso.SetBase(fake.base());
  EXPECT_EQ(GetCPU(), 4321);
  EXPECT_EQ(reinterpret_cast<void*>(Peer::getcpu_fn()),
            reinterpret_cast<void*>(&FakeGetcpu));
  TestImage failing = ImageWithGetcpu(&FailingGetcpu, "LINUX_2.6");
  vdso.SetBase(failing.base());
  EXPECT_EQ(GetCPU(), -7);
  // The wrong version is not bound: the system call answers.
  TestImage other = ImageWithGetcpu(&FakeGetcpu, "LINUX_2.7");
  vdso.SetBase(other.base());
  const int cpu = GetCPU();
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, base_internal::NumCPUs());
  EXPECT_EQ(Peer::getcpu_fn(), &VDSOSupport::GetCPUViaSyscall);
  vdso.SetBase(saved_);  // before the crafted images go away
}

TEST(VDSOSupportDeathTest, SetBaseRefusesTheInvalidBase) {
  EXPECT_DEATH(VDSOSupport().SetBase(ElfMemImage::kInvalidBase),
               "Check base != debugging_internal::ElfMemImage::kInvalidBase "
               "failed: internal error");
}

TEST(VDSOSupportFirstUse, GetCpuBindsOnFirstCall) {
  // Each test runs in its own process, so nothing is bound yet.
  EXPECT_EQ(Peer::vdso_base(), ElfMemImage::kInvalidBase);
  EXPECT_EQ(Peer::getcpu_fn(), &VDSOSupport::InitAndGetCPU);
  const int cpu = GetCPU();
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, base_internal::NumCPUs());
  EXPECT_EQ(Peer::vdso_base(), AuxvBase());
  EXPECT_NE(Peer::getcpu_fn(), &VDSOSupport::InitAndGetCPU);
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
