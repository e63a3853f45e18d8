// The per-thread semaphore against std::binary_semaphore: a ping-pong
// between two threads, each sleeping on its own semaphore and posting the
// other's, timed per round trip. The waiters behind the semaphore are
// timed the same way (the futex waiter is the one this build uses).
// Built as C++20 for the peer.
//
//   taskset -c 2,3 build/bench/bench/per_thread_sem_bench
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <atomic>
#include <semaphore>
#include <thread>

#include "benchmark/benchmark.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/futex_waiter.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/synchronization/internal/pthread_waiter.h"
#include "olvt/synchronization/internal/sem_waiter.h"
#include "olvt/synchronization/internal/stdcpp_waiter.h"

namespace {

namespace si = olvt::synchronization_internal;
using olvt::base_internal::ThreadIdentity;

// Two one-way channels behind one shape: side 0 is the benchmark's thread,
// side 1 its partner. Attach(side) runs once on the side's own thread.
class PerThreadSemChannel {
 public:
  void Attach(int side) {
    identity_[side].store(si::GetOrCreateCurrentThreadIdentity());
  }
  bool Ready() const {
    return identity_[0].load() != nullptr && identity_[1].load() != nullptr;
  }
  void Signal(int side) { si::PerThreadSem::Post(identity_[side].load()); }
  void Await(int) { si::PerThreadSem::Wait(si::KernelTimeout()); }

 private:
  std::atomic<ThreadIdentity*> identity_[2] = {nullptr, nullptr};
};

template <typename W>
class WaiterChannel {
 public:
  void Attach(int) {}
  bool Ready() const { return true; }
  void Signal(int side) { waiter_[side].Post(); }
  void Await(int side) { waiter_[side].Wait(si::KernelTimeout()); }

 private:
  W waiter_[2];
};

class StdBinarySemaphoreChannel {
 public:
  void Attach(int) {}
  bool Ready() const { return true; }
  void Signal(int side) { sem_[side].release(); }
  void Await(int side) { sem_[side].acquire(); }

 private:
  std::binary_semaphore sem_[2] = {std::binary_semaphore(0),
                                   std::binary_semaphore(0)};
};

template <typename Channel>
void BM_PingPong(benchmark::State& state) {
  Channel channel;
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    channel.Attach(1);
    while (true) {
      channel.Await(1);
      if (stop.load(std::memory_order_relaxed)) break;
      channel.Signal(0);
    }
  });
  channel.Attach(0);
  while (!channel.Ready()) std::this_thread::yield();
  for (auto _ : state) {
    channel.Signal(1);
    channel.Await(0);
  }
  stop.store(true, std::memory_order_relaxed);
  channel.Signal(1);
  partner.join();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("round trip");
}
BENCHMARK_TEMPLATE(BM_PingPong, PerThreadSemChannel)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PingPong, StdBinarySemaphoreChannel)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PingPong, WaiterChannel<si::FutexWaiter>)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PingPong, WaiterChannel<si::PthreadWaiter>)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_PingPong, WaiterChannel<si::SemWaiter>)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PingPong, WaiterChannel<si::StdcppWaiter>)->UseRealTime();

// A post then a wait on one thread: the uncontended pair.
void BM_PostThenWait(benchmark::State& state) {
  const ThreadIdentity* self = si::GetOrCreateCurrentThreadIdentity();
  for (auto _ : state) {
    si::PerThreadSem::Post(self);
    benchmark::DoNotOptimize(si::PerThreadSem::Wait(si::KernelTimeout()));
  }
}
BENCHMARK(BM_PostThenWait);

void BM_PostThenWait_StdBinarySemaphore(benchmark::State& state) {
  std::binary_semaphore sem(0);
  for (auto _ : state) {
    sem.release();
    sem.acquire();
  }
}
BENCHMARK(BM_PostThenWait_StdBinarySemaphore);

}  // namespace

BENCHMARK_MAIN();
