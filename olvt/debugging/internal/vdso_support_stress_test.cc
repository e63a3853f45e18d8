// GetCPU from many threads at once: concurrent first binding, and binding
// again while another thread switches the vDSO base on and off.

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
constexpr int kBaseSwitches = 2000;

TEST(GetCpuStress, ConcurrentFirstCallsAndBaseSwitches) {
  const int num_cpus = base_internal::NumCPUs();
  const void* const real =
      reinterpret_cast<const void*>(getauxval(AT_SYSINFO_EHDR));
  std::atomic<bool> go{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load(std::memory_order_acquire)) {
      }
      for (int i = 0; i < kCallsPerThread; ++i) {
        const int cpu = GetCPU();
        if (cpu < 0 || cpu >= num_cpus) bad.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {
    while (!go.load(std::memory_order_acquire)) {
    }
    VDSOSupport vdso;
    for (int i = 0; i < kBaseSwitches; ++i) {
      vdso.SetBase(i % 2 == 0 ? nullptr : real);
    }
    vdso.SetBase(real);
  });
  go.store(true, std::memory_order_release);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(VDSOSupport::Init(), real);
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
