// The vDSO facilities against their peers: GetCPU against the C library's
// sched_getcpu and the raw getcpu system call, and ElfMemImage::LookupSymbol
// over the vDSO against the loader's dlvsym.
//
//   build/bench/bench/vdso_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <dlfcn.h>
#include <elf.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "benchmark/benchmark.h"
#include "olvt/debugging/internal/elf_mem_image.h"
#include "olvt/debugging/internal/vdso_support.h"

namespace {

namespace di = olvt::debugging_internal;

const void* VdsoBase() {
  // getauxval returns 0 when the kernel passed no such entry, so the result is then null, the same
  // base that BM_GetCPU_SyscallFallback sets by hand.
  return reinterpret_cast<const void*>(getauxval(AT_SYSINFO_EHDR));
}

void BM_GetCPU_Vdso(benchmark::State& state) {
  // The temporary is gone before the loop starts and di::GetCPU takes no object, so the base has
  // to reach it through state that outlives this statement.
  di::VDSOSupport().SetBase(VdsoBase());
  for (auto _ : state) benchmark::DoNotOptimize(di::GetCPU());
}
BENCHMARK(BM_GetCPU_Vdso);

void BM_GetCPU_SyscallFallback(benchmark::State& state) {
  di::VDSOSupport vdso;
  vdso.SetBase(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(di::GetCPU());
  // Puts the real base back, since other benchmarks and repetitions run in the same process.
  vdso.SetBase(VdsoBase());
}
BENCHMARK(BM_GetCPU_SyscallFallback);

void BM_sched_getcpu(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sched_getcpu());
}
BENCHMARK(BM_sched_getcpu);

void BM_syscall_getcpu(benchmark::State& state) {
  for (auto _ : state) {
    unsigned cpu = 0;
    benchmark::DoNotOptimize(syscall(SYS_getcpu, &cpu, nullptr, nullptr));
    // The system call returns only a status; the CPU number arrives through the pointer, so it is
    // consumed separately.
    benchmark::DoNotOptimize(cpu);
  }
}
BENCHMARK(BM_syscall_getcpu);

void BM_ElfMemImage_LookupSymbol(benchmark::State& state) {
  // Built once outside the loop, so the timing covers the lookup alone.
  const di::ElfMemImage image(VdsoBase());
  for (auto _ : state) {
    di::ElfMemImage::SymbolInfo info;
    benchmark::DoNotOptimize(
        image.LookupSymbol("__vdso_getcpu", "LINUX_2.6", STT_FUNC, &info));
    benchmark::DoNotOptimize(info.address);
  }
}
BENCHMARK(BM_ElfMemImage_LookupSymbol);

void BM_dlvsym(benchmark::State& state) {
  // RTLD_NOLOAD yields a handle only if the object is already loaded, and that handle still needs
  // the dlclose below.
  void* handle = dlopen("linux-vdso.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    // SkipWithError does not leave the function, hence the return.
    state.SkipWithError("the loader does not name the vDSO");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(dlvsym(handle, "__vdso_getcpu", "LINUX_2.6"));
  }
  dlclose(handle);
}
BENCHMARK(BM_dlvsym);

}  // namespace

BENCHMARK_MAIN();
