// Notification: waits before and after Notify, timed waits that time out
// and that succeed, repeated Notify, and many waiters released by one
// Notify.

#include "olvt/synchronization/notification.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/synchronization/testing/timed_wait.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using synchronization_internal::TimeoutIsLegitimate;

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

// The timed waiters may report a timeout only if Notify returned after
// their deadline: each records when its wait began (or its deadline), and
// Notify's return is read on both clocks, so a slow machine can make a
// timeout legitimate but never fails the test for it. The span is well
// inside the test's 60 s TIMEOUT, so that a Notify late enough to make the
// timeouts legitimate is seen as such before the runner kills the test.
TEST(NotificationTest, OneNotifyReleasesEveryWaiter) {
  constexpr int kWaiters = 8;
  constexpr auto kSpan = std::chrono::seconds(20);
  Notification n;
  std::atomic<int> released{0};
  int data = 0;  // written before Notify, read by the waiters
  bool notified[kWaiters] = {};
  std::chrono::steady_clock::time_point wait_began[kWaiters];
  Time deadline[kWaiters];
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      if (i % 3 == 0) {
        n.WaitForNotification();
        notified[i] = true;
      } else if (i % 3 == 1) {
        wait_began[i] = std::chrono::steady_clock::now();
        notified[i] = n.WaitForNotificationWithTimeout(FromChrono(kSpan));
      } else {
        deadline[i] = Now() + FromChrono(kSpan);
        notified[i] = n.WaitForNotificationWithDeadline(deadline[i]);
      }
      // Only a wait that saw the Notify is ordered after the write.
      if (notified[i]) {
        EXPECT_EQ(data, 42);
      }
      released.fetch_add(1);
    });
  }
  SleepFor(Milliseconds(20));
  // Only a timed waiter whose deadline passed may have left before Notify.
  const int released_before_notify = released.load();
  data = 42;
  n.Notify();
  const auto notify_returned = std::chrono::steady_clock::now();
  const Time notify_returned_realtime = Now();
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), kWaiters);
  int timed_out = 0;
  for (int i = 0; i < kWaiters; ++i) {
    if (notified[i]) continue;
    ++timed_out;
    ASSERT_NE(i % 3, 0) << i;
    if (i % 3 == 1) {
      EXPECT_TRUE(TimeoutIsLegitimate(wait_began[i] + kSpan, notify_returned))
          << i;
    } else {
      EXPECT_TRUE(TimeoutIsLegitimate(deadline[i], notify_returned_realtime))
          << i;
    }
  }
  EXPECT_LE(released_before_notify, timed_out);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
