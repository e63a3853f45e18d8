// Notification: waits before and after Notify, timed waits that time out
// and that succeed, repeated Notify, and many waiters released by one
// Notify.

#include "olvt/synchronization/notification.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(NotificationTest, ZeroTimeoutDoesNotWaitEitherWay) {
  Notification n;
  EXPECT_FALSE(n.HasBeenNotified());
  EXPECT_FALSE(n.WaitForNotificationWithTimeout(ZeroDuration()));
  EXPECT_FALSE(n.WaitForNotificationWithDeadline(InfinitePast()));
  n.Notify();
  EXPECT_TRUE(n.HasBeenNotified());
  EXPECT_TRUE(n.WaitForNotificationWithTimeout(ZeroDuration()));
  EXPECT_TRUE(n.WaitForNotificationWithDeadline(InfinitePast()));
  n.WaitForNotification();
  n.Notify();  // a second Notify changes nothing
  EXPECT_TRUE(n.HasBeenNotified());
}

TEST(NotificationTest, TimedWaitTimesOutAfterItsSpan) {
  Notification n;
  const Time start = Now();
  EXPECT_FALSE(n.WaitForNotificationWithTimeout(Milliseconds(50)));
  EXPECT_GE(Now() - start, Milliseconds(50));
  const Time deadline = Now() + Milliseconds(30);
  EXPECT_FALSE(n.WaitForNotificationWithDeadline(deadline));
  EXPECT_GE(Now(), deadline);
}

TEST(NotificationTest, OneNotifyReleasesEveryWaiter) {
  constexpr int kWaiters = 8;
  Notification n;
  std::atomic<int> released{0};
  int data = 0;  // written before Notify, read by the waiters
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      if (i % 3 == 0) {
        n.WaitForNotification();
      } else if (i % 3 == 1) {
        EXPECT_TRUE(n.WaitForNotificationWithTimeout(Seconds(60)));
      } else {
        EXPECT_TRUE(n.WaitForNotificationWithDeadline(Now() + Seconds(60)));
      }
      EXPECT_EQ(data, 42);
      released.fetch_add(1);
    });
  }
  SleepFor(Milliseconds(20));
  EXPECT_EQ(released.load(), 0);
  data = 42;
  n.Notify();
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), kWaiters);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
