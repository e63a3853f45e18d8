// GetCPU and VDSOSupport from many threads at once: concurrent first calls
// that all bind getcpu, and images built over the vDSO while one thread
// switches the base between the vDSO and none.

#include <elf.h>
#include <sys/auxv.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/debugging/internal/vdso_support.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 20000;
constexpr int kImagesPerThread = 2000;
constexpr int kBaseSwitches = 2000;

const void* AuxvBase() {
  return reinterpret_cast<const void*>(getauxval(AT_SYSINFO_EHDR));
}

// Runs `body` on kThreads threads released together.
template <typename Body>
void RunTogether(Body body, std::vector<std::thread>* extra = nullptr) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load(std::memory_order_acquire)) {
      }
      body();
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& t : threads) t.join();
  if (extra != nullptr) {
    for (std::thread& t : *extra) t.join();
  }
}

// Each test runs in its own process, so these are the first calls.
TEST(GetCpuStress, ConcurrentFirstCallsAllBind) {
  const int num_cpus = base_internal::NumCPUs();
  std::atomic<int> bad{0};
  RunTogether([&] {
    for (int i = 0; i < kCallsPerThread; ++i) {
      const int cpu = GetCPU();
      if (cpu < 0 || cpu >= num_cpus) bad.fetch_add(1);
    }
  });
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(VDSOSupport::Init(), AuxvBase());
}

// SetBase changes the process's base while images are built over it: each
// image sees either the vDSO or none, never a torn state. (SetBase resets
// the getcpu binding, so it does not run beside GetCPU.)
TEST(VDSOSupportStress, ImagesWhileTheBaseSwitches) {
  if (AuxvBase() == nullptr) GTEST_SKIP() << "no vDSO in this process";
  const bool has_time =
      ElfMemImage(AuxvBase())
          .LookupSymbol("__vdso_time", "LINUX_2.6", STT_FUNC, nullptr);
  std::atomic<int> bad{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> switcher;
  switcher.emplace_back([&] {
    while (!go.load(std::memory_order_acquire)) {
    }
    VDSOSupport vdso;
    for (int i = 0; i < kBaseSwitches; ++i) {
      vdso.SetBase(i % 2 == 0 ? nullptr : AuxvBase());
    }
    vdso.SetBase(AuxvBase());
  });
  go.store(true, std::memory_order_release);
  RunTogether(
      [&] {
        for (int i = 0; i < kImagesPerThread; ++i) {
          VDSOSupport vdso;
          VDSOSupport::SymbolInfo info;
          const bool found =
              vdso.LookupSymbol("__vdso_time", "LINUX_2.6", STT_FUNC, &info);
          if (found != (vdso.IsPresent() && has_time)) bad.fetch_add(1);
        }
      },
      &switcher);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(VDSOSupport::Init(), AuxvBase());
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
