// The waiter that a Notification, BlockingCounter or Barrier releases may
// delete the object at once, while the releasing thread may still be
// inside its own call. Run under asan (and tsan), a touch of the freed
// object by the releasing side is reported as a use after free.

#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/synchronization/barrier.h"
#include "olvt/synchronization/blocking_counter.h"
#include "olvt/synchronization/notification.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

constexpr int kRounds = 2000;

TEST(OneShotDeleteStress, NotificationDeletedAfterWait) {
  constexpr auto kSpan = std::chrono::seconds(60);
  for (int i = 0; i < kRounds; ++i) {
    auto* n = new Notification;
    std::chrono::steady_clock::time_point notify_returned;
    std::thread notifier([n, &notify_returned] {
      n->Notify();
      notify_returned = std::chrono::steady_clock::now();
    });
    if (i % 2 == 0) {
      n->WaitForNotification();
      delete n;
      notifier.join();
      continue;
    }
    const auto wait_began = std::chrono::steady_clock::now();
    const bool notified = n->WaitForNotificationWithTimeout(FromChrono(kSpan));
    // After a timeout the notifier may still be inside Notify.
    if (!notified) notifier.join();
    delete n;
    if (notifier.joinable()) notifier.join();
    // A timeout is right only if Notify returned after the deadline, which
    // a slow machine may make so; the reads around the calls tell.
    ASSERT_TRUE(notified || notify_returned - wait_began >= kSpan) << i;
  }
}

TEST(OneShotDeleteStress, BlockingCounterDeletedAfterWait) {
  constexpr int kDecrementers = 3;
  for (int i = 0; i < kRounds; ++i) {
    auto* counter = new BlockingCounter(kDecrementers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kDecrementers; ++t) {
      threads.emplace_back([counter] { counter->DecrementCount(); });
    }
    counter->Wait();
    delete counter;
    for (auto& t : threads) t.join();
  }
}

TEST(OneShotDeleteStress, BarrierDeletedByTheLastToLeave) {
  constexpr int kThreads = 4;
  for (int i = 0; i < kRounds / 4; ++i) {
    auto* barrier = new Barrier(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([barrier] {
        if (barrier->Block()) delete barrier;
      });
    }
    for (auto& t : threads) t.join();
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
