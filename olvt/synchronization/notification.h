// olvt::Notification: a one-shot event. Any number of threads wait until
// one thread calls Notify; from then on every wait returns at once.
//
//   olvt::Notification ready;
//   std::thread worker([&ready] { Prepare(); ready.Notify(); });
//   ready.WaitForNotification();                  // Prepare() has run
//   bool in_time = ready.WaitForNotificationWithTimeout(olvt::Seconds(1));
//   worker.join();
//
// Notify may be called more than once; later calls change nothing. A waiter
// may destroy the notification as soon as its wait has returned true: the
// destructor waits for a Notify still inside its critical section.
//
// Names chosen here: HasBeenNotified() reads the state without waiting.

#ifndef OLVT_SYNCHRONIZATION_NOTIFICATION_H_
#define OLVT_SYNCHRONIZATION_NOTIFICATION_H_

#include <atomic>

#include "olvt/base/config.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class Notification {
 public:
  Notification() : notified_(false) {}
  ~Notification();

  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  // Whether Notify has been called; never blocks.
  bool HasBeenNotified() const { return HasBeenNotifiedInternal(&notified_); }

  // Blocks until Notify has been called.
  void WaitForNotification() const;

  // As WaitForNotification, giving up after `timeout` or at `deadline`.
  // Returns whether the notification came.
  bool WaitForNotificationWithTimeout(olvt::Duration timeout) const;
  bool WaitForNotificationWithDeadline(olvt::Time deadline) const;

  // Releases every waiter, present and future.
  void Notify();

 private:
  static bool HasBeenNotifiedInternal(const std::atomic<bool>* notified) {
    return notified->load(std::memory_order_acquire);
  }

  mutable Mutex mutex_;
  std::atomic<bool> notified_;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_NOTIFICATION_H_
