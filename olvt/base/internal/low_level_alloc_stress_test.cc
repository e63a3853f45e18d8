// LowLevelAlloc under concurrency: threads sharing arenas, racing
// initialisation of the process-wide signal-safe arena, and signal
// handlers that allocate from the arena the interrupted thread was using.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/low_level_alloc.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

using Arena = LowLevelAlloc::Arena;

constexpr uint32_t kPlainAndSignalSafe[] = {0, LowLevelAlloc::kSignalSafeArena};

constexpr int kThreads = 8;

// One thread's share of the work: random allocations and frees, each block
// filled with a byte of its own and checked when it is freed. Returns the
// number of blocks found changed.
int Churn(Arena* arena, uint32_t seed, int steps) {
  std::mt19937 rng(seed);
  struct Block {
    unsigned char* p;
    size_t size;
    unsigned char fill;
  };
  std::vector<Block> live;
  int damaged = 0;
  auto release = [&](size_t i) {
    const Block b = live[i];
    if (b.p[0] != b.fill || b.p[b.size - 1] != b.fill) ++damaged;
    LowLevelAlloc::Free(b.p);
    live[i] = live.back();
    live.pop_back();
  };
  for (int step = 0; step < steps; ++step) {
    if (live.size() < 64 && (live.empty() || rng() % 2 == 0)) {
      const size_t size = 1 + rng() % 4096;
      auto* p = static_cast<unsigned char*>(
          LowLevelAlloc::AllocWithArena(size, arena));
      const auto fill = static_cast<unsigned char>(rng());
      std::memset(p, fill, size);
      live.push_back({p, size, fill});
    } else {
      release(rng() % live.size());
    }
  }
  while (!live.empty()) release(live.size() - 1);
  return damaged;
}

TEST(LowLevelAllocStress, EightThreadsShareAnArenaAndLeaveItEmpty) {
  for (uint32_t flags : kPlainAndSignalSafe) {
    SCOPED_TRACE(flags);
    Arena* arena = LowLevelAlloc::NewArena(flags);
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        damaged += Churn(arena, 1000 + static_cast<uint32_t>(t), 20000);
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
  }
}

TEST(LowLevelAllocStress, ThreadsCreateAndDeleteArenasConcurrently) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const uint32_t flags = static_cast<uint32_t>(i + t) % 3;
        Arena* arena = LowLevelAlloc::NewArena(flags);
        failures += Churn(arena, static_cast<uint32_t>(t * 1000 + i), 50);
        if (!LowLevelAlloc::DeleteArena(arena)) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(LowLevelAllocStress, RacingInitialisationAgreesOnOneSigSafeArena) {
  std::atomic<bool> go{false};
  std::vector<Arena*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      InitSigSafeArena();
      seen[t] = SigSafeArena();
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (Arena* arena : seen) EXPECT_EQ(arena, seen[0]);
}

// The handler's arena and its statistics; set before the signal is
// installed.
Arena* handler_arena = nullptr;
std::atomic<int> handler_runs{0};
std::atomic<int> handler_damage{0};

void AllocatingHandler(int) {
  auto* p = static_cast<unsigned char*>(
      LowLevelAlloc::AllocWithArena(200, handler_arena));
  std::memset(p, 0x5A, 200);
  auto* q = static_cast<unsigned char*>(
      LowLevelAlloc::AllocWithArena(3000, handler_arena));
  std::memset(q, 0xC3, 3000);
  if (p[199] != 0x5A || q[0] != 0xC3) handler_damage.fetch_add(1);
  LowLevelAlloc::Free(p);
  LowLevelAlloc::Free(q);
  handler_runs.fetch_add(1);
}

// The signal-safe arena blocks signals while its lock is held, so a
// handler that allocates from the very arena its thread was working in
// runs once the thread leaves the arena, instead of deadlocking on its
// lock.
void RunHandlerDuringAllocation(Arena* arena) {
  handler_arena = arena;
  handler_runs = 0;
  handler_damage = 0;
  struct sigaction action = {};
  action.sa_handler = AllocatingHandler;
  sigemptyset(&action.sa_mask);
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> worker_damage{0};
  std::thread worker([&] {
    for (uint32_t round = 0; !stop.load(); ++round) {
      worker_damage += Churn(arena, round, 200);
    }
  });
  constexpr int kSignals = 2000;
  for (int i = 0; i < kSignals; ++i) {
    const int before = handler_runs.load();
    ASSERT_EQ(pthread_kill(worker.native_handle(), SIGUSR1), 0);
    // One signal at a time, so that none is lost to a pending one. There is
    // no wall-clock give-up: a handler that never runs (a deadlock on the
    // arena's lock, say) hangs the test until its TIMEOUT fails it.
    while (handler_runs.load() == before) std::this_thread::yield();
  }
  stop = true;
  worker.join();
  ASSERT_EQ(sigaction(SIGUSR1, &saved, nullptr), 0);
  EXPECT_EQ(handler_runs.load(), kSignals);
  EXPECT_EQ(handler_damage.load(), 0);
  EXPECT_EQ(worker_damage.load(), 0);
}

TEST(LowLevelAllocStress, SignalHandlerAllocatesFromTheInterruptedArena) {
  Arena* arena = LowLevelAlloc::NewArena(LowLevelAlloc::kSignalSafeArena);
  RunHandlerDuringAllocation(arena);
  EXPECT_TRUE(LowLevelAlloc::DeleteArena(arena));
}

TEST(LowLevelAllocStress, SignalHandlerAllocatesFromTheProcessSigSafeArena) {
  InitSigSafeArena();
  RunHandlerDuringAllocation(SigSafeArena());
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
