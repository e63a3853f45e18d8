// The condition variable and the one-shot synchronisers against their
// standard peers in the same run: a CondVar bounded producer/consumer
// queue against std::condition_variable (time per item and voluntary
// context switches per item, from getrusage); Notification hand-offs
// against std::latch(1) and std::atomic<bool>::wait; BlockingCounter
// rounds against std::latch; Barrier phases against std::barrier.

#include <sys/resource.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/threaded_main.h"
#include "benchmark/benchmark.h"
#include "olvt/synchronization/barrier.h"
#include "olvt/synchronization/blocking_counter.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/synchronization/notification.h"

namespace {

long VoluntarySwitches() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// ---------------------------------------------------------------------
// Producer/consumer through a queue of at most 16 items; each side
// signals the other under the mutex.

constexpr int kItems = 20000;
constexpr size_t kCapacity = 16;

struct OlvtQueue {
  olvt::Mutex mu;
  olvt::CondVar not_full, not_empty;
  std::deque<int> q;
  void Put(int v) {
    olvt::MutexLock l(&mu);
    while (q.size() == kCapacity) not_full.Wait(&mu);
    q.push_back(v);
    not_empty.Signal();
  }
  int Take() {
    olvt::MutexLock l(&mu);
    while (q.empty()) not_empty.Wait(&mu);
    int v = q.front();
    q.pop_front();
    not_full.Signal();
    return v;
  }
};

struct StdQueue {
  std::mutex mu;
  std::condition_variable not_full, not_empty;
  std::deque<int> q;
  void Put(int v) {
    std::unique_lock<std::mutex> l(mu);
    while (q.size() == kCapacity) not_full.wait(l);
    q.push_back(v);
    not_empty.notify_one();
  }
  int Take() {
    std::unique_lock<std::mutex> l(mu);
    while (q.empty()) not_empty.wait(l);
    int v = q.front();
    q.pop_front();
    not_full.notify_one();
    return v;
  }
};

template <typename Q>
void BM_ProducerConsumer(benchmark::State& state) {
  long switches = 0;
  for (auto _ : state) {
    Q queue;
    const long before = VoluntarySwitches();
    olvt_bench::PinToCpu(0);
    std::thread producer([&] {
      olvt_bench::PinToCpu(1);
      for (int i = 0; i < kItems; ++i) queue.Put(i);
    });
    int64_t sum = 0;
    for (int i = 0; i < kItems; ++i) sum += queue.Take();
    producer.join();
    switches += VoluntarySwitches() - before;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["switches_per_item"] =
      static_cast<double>(switches) / (state.iterations() * kItems);
}
BENCHMARK_TEMPLATE(BM_ProducerConsumer, OlvtQueue)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ProducerConsumer, StdQueue)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------
// One-shot hand-offs: the main thread releases ping[i], the helper waits
// for it and releases pong[i], the main thread waits for that. Time per
// round trip, objects made fresh for each batch.

constexpr int kHandOffs = 1000;

struct OlvtNotification {
  olvt::Notification n;
  void Release() { n.Notify(); }
  void Wait() { n.WaitForNotification(); }
};
struct LatchOfOne {
  std::latch l{1};
  void Release() { l.count_down(); }
  void Wait() { l.wait(); }
};
struct AtomicFlag {
  std::atomic<bool> f{false};
  void Release() {
    f.store(true, std::memory_order_release);
    f.notify_all();
  }
  void Wait() { f.wait(false, std::memory_order_acquire); }
};

template <typename N>
void BM_NotificationHandOff(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<N[]> ping(new N[kHandOffs]);
    std::unique_ptr<N[]> pong(new N[kHandOffs]);
    olvt_bench::PinToCpu(0);
    std::thread helper([&] {
      olvt_bench::PinToCpu(1);
      for (int i = 0; i < kHandOffs; ++i) {
        ping[i].Wait();
        pong[i].Release();
      }
    });
    state.ResumeTiming();
    for (int i = 0; i < kHandOffs; ++i) {
      ping[i].Release();
      pong[i].Wait();
    }
    state.PauseTiming();
    helper.join();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kHandOffs);
}
BENCHMARK_TEMPLATE(BM_NotificationHandOff, OlvtNotification)->UseRealTime();
BENCHMARK_TEMPLATE(BM_NotificationHandOff, LatchOfOne)->UseRealTime();
BENCHMARK_TEMPLATE(BM_NotificationHandOff, AtomicFlag)->UseRealTime();

// ---------------------------------------------------------------------
// Counting down: four workers run through the rounds, decrementing each
// round's counter; the main thread waits for each round in turn.

constexpr int kWorkers = 4;
constexpr int kCountRounds = 1000;

struct OlvtCounter {
  olvt::BlockingCounter c{kWorkers};
  void Arrive() { c.DecrementCount(); }
  void Wait() { c.Wait(); }
};
struct StdLatch {
  std::latch l{kWorkers};
  void Arrive() { l.count_down(); }
  void Wait() { l.wait(); }
};

template <typename C>
void BM_CountDown(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<C[]> rounds(new C[kCountRounds]);
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    olvt_bench::PinToCpu(0);
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        olvt_bench::PinToCpu(w + 1);
        while (!go.load(std::memory_order_acquire)) {
        }
        for (int i = 0; i < kCountRounds; ++i) rounds[i].Arrive();
      });
    }
    state.ResumeTiming();
    go.store(true, std::memory_order_release);
    for (int i = 0; i < kCountRounds; ++i) rounds[i].Wait();
    state.PauseTiming();
    for (auto& t : workers) t.join();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCountRounds);
}
BENCHMARK_TEMPLATE(BM_CountDown, OlvtCounter)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CountDown, StdLatch)->UseRealTime();

// ---------------------------------------------------------------------
// Rendezvous: four threads meet in each of many phases. A Barrier serves
// one round, so ours uses one per phase; std::barrier is reused.

constexpr int kPhases = 1000;

void BM_BarrierPhases(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<olvt::Barrier*> phases(kPhases);
    for (auto& b : phases) b = new olvt::Barrier(kWorkers);
    state.ResumeTiming();
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
      threads.emplace_back([&, w] {
        olvt_bench::PinToCpu(w);
        for (int p = 0; p < kPhases; ++p) {
          if (phases[p]->Block()) delete phases[p];
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kPhases);
}
void BM_StdBarrierPhases(benchmark::State& state) {
  for (auto _ : state) {
    std::barrier<> barrier(kWorkers);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
      threads.emplace_back([&, w] {
        olvt_bench::PinToCpu(w);
        for (int p = 0; p < kPhases; ++p) barrier.arrive_and_wait();
      });
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kPhases);
}
BENCHMARK(BM_BarrierPhases)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdBarrierPhases)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// main: threaded_main.cc.
