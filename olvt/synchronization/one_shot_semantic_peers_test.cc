// The one-shot synchronisers against their C++20 semantic peers, run side
// by side on the same workloads: std::latch for BlockingCounter,
// std::barrier (whose completion step runs once per phase) for Barrier,
// and std::latch(1) for Notification. Each observation made of ours is made
// of the peer too, and the two must agree.

#include <atomic>
#include <barrier>
#include <latch>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/synchronization/barrier.h"
#include "olvt/synchronization/blocking_counter.h"
#include "olvt/synchronization/notification.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// After k of n decrements, is a waiter released? Ours is probed with a
// waiting thread and a flag, the latch with try_wait.
TEST(OneShotSemanticPeers, BlockingCounterReleasesWhenTheLatchDoes) {
  constexpr int kCount = 4;
  BlockingCounter counter(kCount);
  std::latch latch(kCount);
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    counter.Wait();
    released.store(true);
  });
  for (int k = 0; k <= kCount; ++k) {
    if (k > 0) {
      bool ours_last = counter.DecrementCount();
      latch.count_down();
      EXPECT_EQ(ours_last, latch.try_wait()) << "after " << k;
    }
    if (k == kCount) waiter.join();
    SleepFor(Milliseconds(5));
    EXPECT_EQ(released.load(), latch.try_wait()) << "after " << k;
  }
}

// Many threads, many phases: in each phase exactly one of our callers is
// told it is last, and the barrier's completion step runs exactly once; no
// thread starts a phase before every thread has finished the previous one,
// with either.
TEST(OneShotSemanticPeers, BarrierHasOneLastPerPhaseAsStdBarrier) {
  constexpr int kThreads = 6;
  constexpr int kPhases = 200;
  std::vector<Barrier*> ours(kPhases);
  for (auto& b : ours) b = new Barrier(kThreads);
  std::atomic<int> our_last[kPhases] = {};
  std::atomic<int> peer_completions[kPhases] = {};
  std::atomic<int> phase_of_peer{0};
  std::barrier peer(kThreads, [&]() noexcept {
    peer_completions[phase_of_peer.fetch_add(1)].fetch_add(1);
  });
  std::atomic<int> arrived_ours[kPhases] = {};
  std::atomic<int> arrived_peer[kPhases] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int p = 0; p < kPhases; ++p) {
        arrived_ours[p].fetch_add(1);
        Barrier* b = ours[p];
        if (b->Block()) {
          our_last[p].fetch_add(1);
          delete b;
        }
        EXPECT_EQ(arrived_ours[p].load(), kThreads);
        arrived_peer[p].fetch_add(1);
        peer.arrive_and_wait();
        EXPECT_EQ(arrived_peer[p].load(), kThreads);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int p = 0; p < kPhases; ++p) {
    EXPECT_EQ(our_last[p].load(), 1) << "phase " << p;
    EXPECT_EQ(peer_completions[p].load(), 1) << "phase " << p;
  }
}

// A notification and a latch of one, observed before and after the
// release, by a zero wait and by blocked waiters.
TEST(OneShotSemanticPeers, NotificationActsAsALatchOfOne) {
  Notification n;
  std::latch latch(1);
  EXPECT_EQ(n.HasBeenNotified(), latch.try_wait());
  EXPECT_EQ(n.WaitForNotificationWithTimeout(ZeroDuration()), latch.try_wait());
  constexpr int kWaiters = 4;
  std::atomic<int> ours_released{0};
  std::atomic<int> peer_released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      n.WaitForNotification();
      ours_released.fetch_add(1);
    });
    threads.emplace_back([&] {
      latch.wait();
      peer_released.fetch_add(1);
    });
  }
  SleepFor(Milliseconds(20));
  EXPECT_EQ(ours_released.load(), peer_released.load());
  n.Notify();
  latch.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(ours_released.load(), kWaiters);
  EXPECT_EQ(peer_released.load(), kWaiters);
  EXPECT_EQ(n.HasBeenNotified(), latch.try_wait());
  EXPECT_EQ(n.WaitForNotificationWithTimeout(ZeroDuration()), latch.try_wait());
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
