// Base runtime against its peers: SpinLock against std::mutex and
// pthread_spin_lock, one-time initialisation against std::call_once, and
// the cached thread id against the gettid system call.
//
//   build/bench/bench/base_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "bench/threaded_main.h"
#include "benchmark/benchmark.h"
#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/thread_annotations.h"

namespace {

namespace bi = olvt::base_internal;

// The three locks behind one lock()/unlock() shape.
struct OlvtSpinLock {
  bi::SpinLock lock{bi::kSchedKernelOnly};
  void Lock() OLVT_EXCLUSIVE_LOCK_FUNCTION(lock) { lock.lock(); }
  void Unlock() OLVT_UNLOCK_FUNCTION(lock) { lock.unlock(); }
};
struct StdMutex {
  std::mutex mu;
  void Lock() { mu.lock(); }
  void Unlock() { mu.unlock(); }
};
struct PthreadSpin {
  pthread_spinlock_t spin;
  PthreadSpin() { pthread_spin_init(&spin, PTHREAD_PROCESS_PRIVATE); }
  ~PthreadSpin() { pthread_spin_destroy(&spin); }
  void Lock() { pthread_spin_lock(&spin); }
  void Unlock() { pthread_spin_unlock(&spin); }
};

template <typename Lock>
void BM_Uncontended(benchmark::State& state) {
  Lock lock;
  int64_t value = 0;
  for (auto _ : state) {
    lock.Lock();
    benchmark::DoNotOptimize(++value);
    lock.Unlock();
  }
}
BENCHMARK_TEMPLATE(BM_Uncontended, OlvtSpinLock);
BENCHMARK_TEMPLATE(BM_Uncontended, StdMutex);
BENCHMARK_TEMPLATE(BM_Uncontended, PthreadSpin);

// Every thread increments one shared counter under one lock.
template <typename Lock>
void BM_Contended(benchmark::State& state) {
  static Lock lock;
  static int64_t counter = 0;
  olvt_bench::PinToCpu(state.thread_index());
  for (auto _ : state) {
    lock.Lock();
    benchmark::DoNotOptimize(++counter);
    lock.Unlock();
  }
  state.SetItemsProcessed(state.iterations());
}
// 2 threads, and one per CPU of the affinity mask when there are more;
// each thread pinned to its own CPU.
void ContendedThreads(benchmark::internal::Benchmark* b) {
  b->Threads(2);
  if (olvt_bench::AllowedCpuCount() > 2) {
    b->Threads(olvt_bench::AllowedCpuCount());
  }
  b->UseRealTime();
}
BENCHMARK_TEMPLATE(BM_Contended, OlvtSpinLock)->Apply(ContendedThreads);
BENCHMARK_TEMPLATE(BM_Contended, StdMutex)->Apply(ContendedThreads);

// The already-finished case, which is what almost every call sees.
void BM_LowLevelCallOnceDone(benchmark::State& state) {
  static std::atomic<uint32_t> once;
  static int value = 0;
  for (auto _ : state) {
    bi::LowLevelCallOnce(&once, bi::kSchedKernelOnly, [] { value = 1; });
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_LowLevelCallOnceDone);

void BM_StdCallOnceDone(benchmark::State& state) {
  static std::once_flag once;
  static int value = 0;
  for (auto _ : state) {
    std::call_once(once, [] { value = 1; });
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_StdCallOnceDone);

void BM_GetCachedTID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bi::GetCachedTID());
}
BENCHMARK(BM_GetCachedTID);

void BM_SyscallGettid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_gettid));
}
BENCHMARK(BM_SyscallGettid);

}  // namespace

// main: threaded_main.cc.
