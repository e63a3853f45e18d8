// Bounded stress of the per-thread semaphore and its waiters: exact
// post/wait accounting across threads with deadlines racing the posts,
// ping-pong hand-offs, and thread churn in rounds that must reuse identity
// records (each keeping its alignment) while stale posts land on recycled
// ones. Lost wake-ups show as hangs, which the CTest timeout turns into
// failures.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/futex_waiter.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/synchronization/internal/pthread_waiter.h"
#include "olvt/synchronization/internal/sem_waiter.h"
#include "olvt/synchronization/internal/stdcpp_waiter.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OLVT_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define OLVT_TEST_UNDER_TSAN 1
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using base_internal::PerThreadSynch;
using base_internal::ThreadIdentity;

#ifdef OLVT_TEST_UNDER_TSAN
constexpr int kPosts = 3000;
constexpr int kRoundTrips = 2000;
constexpr int kChurnRounds = 25;
constexpr int kChurnThreads = 16;
#else
constexpr int kPosts = 30000;
constexpr int kRoundTrips = 20000;
constexpr int kChurnRounds = 100;
constexpr int kChurnThreads = 32;
#endif

template <typename W>
class WaiterStressTest : public ::testing::Test {};

using WaiterTypes =
    ::testing::Types<FutexWaiter, PthreadWaiter, SemWaiter, StdcppWaiter>;
class WaiterNames {
 public:
  template <typename W>
  static std::string GetName(int) {
    return W::kName;
  }
};
TYPED_TEST_SUITE(WaiterStressTest, WaiterTypes, WaiterNames);

// Every post is consumed by exactly one successful wait, though the waits
// keep timing out around the posts: nothing lost, nothing duplicated.
TYPED_TEST(WaiterStressTest, EveryPostIsConsumedOnceDespiteRacingDeadlines) {
  TypeParam w;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) {
      w.Post();
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  int consumed = 0;
  int timeouts = 0;
  for (int i = 0; consumed < kPosts; ++i) {
    // Alternate the deadline kinds; most waits are a few microseconds.
    const KernelTimeout t = (i % 2 == 0)
                                ? KernelTimeout(Microseconds(i % 50))
                                : KernelTimeout(Now() + Microseconds(i % 50));
    if (w.Wait(t)) {
      ++consumed;
    } else {
      ++timeouts;
    }
  }
  poster.join();
  EXPECT_EQ(consumed, kPosts);
  EXPECT_FALSE(w.Wait(KernelTimeout(Milliseconds(5)))) << "no extra post";
}

// Two threads hand a token back and forth, each sleeping on its own
// waiter with no deadline.
TYPED_TEST(WaiterStressTest, PingPongWithoutDeadlines) {
  TypeParam ping;
  TypeParam pong;
  int64_t token = 0;  // handed over by the posts, never touched at once
  std::thread partner([&] {
    for (int i = 0; i < kRoundTrips; ++i) {
      ASSERT_TRUE(ping.Wait(KernelTimeout()));
      ++token;
      pong.Post();
    }
  });
  for (int i = 0; i < kRoundTrips; ++i) {
    ++token;
    ping.Post();
    ASSERT_TRUE(pong.Wait(KernelTimeout()));
  }
  partner.join();
  EXPECT_EQ(token, 2 * kRoundTrips);
}

// Threads started and joined in rounds: each round's threads pass a token
// around a ring through their identities' semaphores, after posting stale
// wake-ups to identities of the previous round, which by then belong to
// this round's threads. Each wait loop re-checks its condition, as every
// caller of the semaphore does, so a stale post costs one early return.
// Identities are recycled: no more exist than threads ever alive at once.
TEST(PerThreadSemStress, ThreadChurnReusesAlignedIdentities) {
  std::mutex mu;
  std::set<ThreadIdentity*> seen;
  std::vector<ThreadIdentity*> previous;
  int misaligned = 0;
  for (int round = 0; round < kChurnRounds; ++round) {
    std::vector<std::atomic<ThreadIdentity*>> ring(kChurnThreads);
    std::vector<std::atomic<int>> turn(kChurnThreads);
    for (auto& slot : ring) slot = nullptr;
    for (auto& t : turn) t = 0;
    std::vector<std::thread> threads;
    std::vector<ThreadIdentity*> current(kChurnThreads);
    for (int i = 0; i < kChurnThreads; ++i) {
      threads.emplace_back([&, i] {
        ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
        current[i] = self;
        {
          std::lock_guard<std::mutex> lock(mu);
          seen.insert(self);
          if (reinterpret_cast<uintptr_t>(self) % PerThreadSynch::kAlignment !=
              0) {
            ++misaligned;
          }
        }
        if (!previous.empty()) {
          PerThreadSem::Post(previous[(i * 7 + round) % previous.size()]);
        }
        ring[i] = self;
        // Wait for the token, then pass it on.
        if (i != 0) {
          while (turn[i].load(std::memory_order_acquire) == 0) {
            PerThreadSem::Wait(KernelTimeout(Seconds(1)));
          }
        }
        const int next = (i + 1) % kChurnThreads;
        if (next != 0) {
          turn[next].store(1, std::memory_order_release);
          while (ring[next].load() == nullptr) std::this_thread::yield();
          PerThreadSem::Post(ring[next].load());
        }
      });
    }
    for (std::thread& t : threads) t.join();
    previous = current;
  }
  EXPECT_EQ(misaligned, 0);
  EXPECT_LE(seen.size(), static_cast<size_t>(kChurnThreads))
      << "identities of exited threads are reused";
  EXPECT_GE(seen.size(), 1u);
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
