// olvt::Mutex against std::mutex and std::shared_mutex in the same run:
// uncontended exclusive and shared locking, tiny critical sections under
// contention (1, 2, one thread per CPU of the process's affinity mask, and
// twice that; every thread pinned to its own CPU), a 95/5
// reader/writer mix with the writers' worst wait, and a ring of N threads
// each waiting for its own turn (Condition against condition_variable with
// notify_all), and a condition-variable ping-pong against
// std::condition_variable. Every lock sits alone in a 64-byte line.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "bench/threaded_main.h"
#include "benchmark/benchmark.h"
#include "olvt/synchronization/mutex.h"

namespace {

constexpr size_t kLine = 64;

template <typename M>
struct alignas(kLine) Padded {
  M mu;
  alignas(kLine) int64_t value = 0;
};

// ---------------------------------------------------------------------
// Exclusive lock and unlock; uncontended at 1 thread.

template <typename M>
void BM_LockUnlock(benchmark::State& state) {
  static Padded<M> shared;
  olvt_bench::PinToCpu(state.thread_index());
  for (auto _ : state) {
    shared.mu.lock();
    ++shared.value;  // the tiny critical section
    shared.mu.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

// Shared lock and unlock.
template <typename M>
void BM_LockUnlockShared(benchmark::State& state) {
  static Padded<M> shared;
  olvt_bench::PinToCpu(state.thread_index());
  for (auto _ : state) {
    shared.mu.lock_shared();
    benchmark::DoNotOptimize(shared.value);
    shared.mu.unlock_shared();
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename M>
void BM_TryLock(benchmark::State& state) {
  static Padded<M> shared;
  olvt_bench::PinToCpu(state.thread_index());
  for (auto _ : state) {
    if (shared.mu.try_lock()) {
      ++shared.value;
      shared.mu.unlock();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// 1 and 2 threads, one per CPU of the affinity mask when there are more,
// and twice that; each thread pinned to its own CPU, two to a CPU in the
// oversubscribed row.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int cpus = olvt_bench::AllowedCpuCount();
  b->Threads(1)->Threads(2);
  if (cpus > 2) b->Threads(cpus);
  b->Threads(2 * cpus);  // oversubscribed: reported, not a target
  b->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_LockUnlock, olvt::Mutex)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_LockUnlock, std::mutex)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_LockUnlockShared, olvt::Mutex)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_LockUnlockShared, std::shared_mutex)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_TryLock, olvt::Mutex)->Threads(1);
BENCHMARK_TEMPLATE(BM_TryLock, std::mutex)->Threads(1);

// ---------------------------------------------------------------------
// 95% readers, 5% writers; counters report the worst wait of a writer.

template <typename M>
void BM_ReadMostly(benchmark::State& state) {
  static Padded<M> shared;
  static std::atomic<int64_t> worst_writer_wait_ns{0};
  olvt_bench::PinToCpu(state.thread_index());
  if (state.thread_index() == 0) worst_writer_wait_ns = 0;
  uint64_t x = 0x9E3779B97F4A7C15ULL * (state.thread_index() + 1);
  int64_t local_worst = 0;
  for (auto _ : state) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if (x % 100 < 5) {
      const auto start = std::chrono::steady_clock::now();
      shared.mu.lock();
      const int64_t waited =
          std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::steady_clock::now() - start)
              .count();
      ++shared.value;
      shared.mu.unlock();
      if (waited > local_worst) {
        local_worst = waited;
        int64_t seen = worst_writer_wait_ns.load();
        while (waited > seen &&
               !worst_writer_wait_ns.compare_exchange_weak(seen, waited)) {
        }
      }
    } else {
      shared.mu.lock_shared();
      benchmark::DoNotOptimize(shared.value);
      shared.mu.unlock_shared();
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    // Every thread has left its loop (the loop ends at a barrier); counters
    // are summed over threads, and only this one sets it.
    state.counters["writer_max_wait_us"] =
        static_cast<double>(worst_writer_wait_ns.load()) / 1000.0;
  }
}

BENCHMARK_TEMPLATE(BM_ReadMostly, olvt::Mutex)->Apply(ThreadCounts);
BENCHMARK_TEMPLATE(BM_ReadMostly, std::shared_mutex)->Apply(ThreadCounts);

// ---------------------------------------------------------------------
// A ring of N threads, each waiting until the turn is its own. Ours wakes
// the one thread whose condition holds; the peer wakes all N and N-1 go
// back to sleep.

constexpr int kTurnsPerThread = 200;

void BM_RingCondition(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Padded<olvt::Mutex> shared;
    std::vector<std::thread> threads;
    for (int id = 0; id < n; ++id) {
      threads.emplace_back([&shared, id, n] {
        olvt_bench::PinToCpu(id);
        auto mine = [&shared, id, n] { return shared.value % n == id; };
        const olvt::Condition cond(&mine);
        for (int i = 0; i < kTurnsPerThread; ++i) {
          shared.mu.LockWhen(cond);
          ++shared.value;
          shared.mu.unlock();
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * n * kTurnsPerThread);
}

void BM_RingConditionVariable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Padded<std::mutex> shared;
    std::condition_variable cv;
    std::vector<std::thread> threads;
    for (int id = 0; id < n; ++id) {
      threads.emplace_back([&shared, &cv, id, n] {
        olvt_bench::PinToCpu(id);
        for (int i = 0; i < kTurnsPerThread; ++i) {
          std::unique_lock<std::mutex> l(shared.mu);
          cv.wait(l, [&] { return shared.value % n == id; });
          ++shared.value;
          l.unlock();
          cv.notify_all();
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * n * kTurnsPerThread);
}

BENCHMARK(BM_RingCondition)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingConditionVariable)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------
// Condition-variable ping-pong: two threads hand a turn back and forth,
// each waking the other with Signal under the mutex.

constexpr int kPingPongs = 2000;

template <typename M, typename CV, typename Lock>
void PingPong(benchmark::State& state) {
  for (auto _ : state) {
    M mu;
    CV cv;
    int turn = 0;
    auto player = [&](int me) {
      for (int i = 0; i < kPingPongs; ++i) {
        Lock l(mu);
        while (turn % 2 != me) l.Wait(cv);
        ++turn;
        cv.Signal();
      }
    };
    olvt_bench::PinToCpu(0);
    std::thread other([&] {
      olvt_bench::PinToCpu(1);
      player(1);
    });
    player(0);
    other.join();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kPingPongs);
}

struct OlvtLock {
  explicit OlvtLock(olvt::Mutex& mu) : l(&mu), mu(&mu) {}
  // l holds *mu for the object's lifetime, which the analysis cannot
  // follow through a member.
  void Wait(olvt::CondVar& cv) OLVT_NO_THREAD_SAFETY_ANALYSIS { cv.Wait(mu); }
  olvt::MutexLock l;
  olvt::Mutex* mu;
};

struct StdLock {
  explicit StdLock(std::mutex& mu) : l(mu) {}
  void Wait(std::condition_variable& cv) { cv.wait(l); }
  std::unique_lock<std::mutex> l;
};
struct StdCondVar : std::condition_variable {
  void Signal() { notify_one(); }
};

void BM_CondVarPingPong(benchmark::State& state) {
  PingPong<olvt::Mutex, olvt::CondVar, OlvtLock>(state);
}
void BM_StdConditionVariablePingPong(benchmark::State& state) {
  PingPong<std::mutex, StdCondVar, StdLock>(state);
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdConditionVariablePingPong)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// main: threaded_main.cc.
