// The waiter that a Notification, BlockingCounter or Barrier releases may
// delete the object at once, while the releasing thread may still be
// inside its own call. Run under asan (and tsan), a touch of the freed
// object by the releasing side is reported as a use after free.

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
  for (int i = 0; i < kRounds; ++i) {
    auto* n = new Notification;
    std::thread notifier([n] { n->Notify(); });
    if (i % 2 == 0) {
      n->WaitForNotification();
    } else {
      ASSERT_TRUE(n->WaitForNotificationWithTimeout(Seconds(60)));
    }
    delete n;
    notifier.join();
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
