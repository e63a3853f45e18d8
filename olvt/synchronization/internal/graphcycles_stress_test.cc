// GraphCycles from several threads: graphs created at once race to create
// the shared arena, private graphs share it, and one graph is used under its
// owner's lock. Bounded work; also run under ThreadSanitizer.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/synchronization/internal/graphcycles.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kScale = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kScale = 1;
#else
constexpr int kScale = 10;
#endif
#else
constexpr int kScale = 10;
#endif

constexpr int kThreads = 8;

void* P(uintptr_t i) { return reinterpret_cast<void*>(0x1000 + 16 * i); }

// Random insertions, removals and queries on a private graph. Returns
// false if any answer contradicts the graph's own earlier answers.
bool Workload(GraphCycles& g, uint32_t seed, int steps) {
  std::mt19937 rng(seed);
  constexpr int kNodes = 64;
  for (int step = 0; step < steps; step++) {
    const GraphId x = g.GetId(P(rng() % kNodes));
    const GraphId y = g.GetId(P(rng() % kNodes));
    switch (rng() % 8) {
      case 0:
        g.RemoveNode(P(rng() % kNodes));
        break;
      case 1:
        g.RemoveEdge(x, y);
        if (g.HasEdge(x, y)) return false;
        break;
      default: {
        const bool reached = g.IsReachable(y, x);
        if (g.InsertEdge(x, y) == (reached || x == y)) return false;
        break;
      }
    }
  }
  return g.CheckInvariants();
}

TEST(GraphCyclesStressTest, FirstGraphsRaceForTheArena) {
  // This test runs first in its binary, so the arena does not exist yet.
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      GraphCycles g;
      if (!Workload(g, static_cast<uint32_t>(t + 1), 200 * kScale)) {
        failures.fetch_add(1);
      }
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(GraphCyclesStressTest, PrivateGraphsShareTheArena) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3 * kScale; round++) {
        GraphCycles g;
        if (!Workload(g, static_cast<uint32_t>(100 * t + round), 300)) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(GraphCyclesStressTest, SharedGraphUnderItsOwnersLock) {
  GraphCycles g;
  std::mutex mu;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads / 2; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<uint32_t>(t + 7));
      for (int i = 0; i < 500 * kScale; i++) {
        std::lock_guard<std::mutex> lock(mu);
        const GraphId x = g.GetId(P(rng() % 128));
        const GraphId y = g.GetId(P(rng() % 128));
        if (rng() % 4 == 0) {
          g.RemoveEdge(x, y);
          continue;
        }
        const bool reached = g.IsReachable(y, x);
        if (g.InsertEdge(x, y) == (reached || x == y)) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(g.CheckInvariants());
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
