// olvt::Notification: the flag is set under the mutex and read without it
// (acquire) on the fast paths; waiters sleep in the mutex's conditional
// lock until the flag is up.

#include "olvt/synchronization/notification.h"

#include <atomic>

#include "olvt/base/config.h"
#include "olvt/base/internal/tracing.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

using base_internal::ObjectKind;

void Notification::Notify() {
  base_internal::TraceSignal(this, ObjectKind::kNotification);
  MutexLock l(&mutex_);
  notified_.store(true, std::memory_order_release);
}

Notification::~Notification() {
  // A Notify whose store released a waiter may still be unlocking; wait for
  // it to leave before the memory goes.
  MutexLock l(&mutex_);
}

void Notification::WaitForNotification() const {
  base_internal::TraceWait(this, ObjectKind::kNotification);
  if (!HasBeenNotifiedInternal(&notified_)) {
    mutex_.LockWhen(Condition(&HasBeenNotifiedInternal, &notified_));
    mutex_.unlock();
  }
  base_internal::TraceContinue(this, ObjectKind::kNotification);
}

bool Notification::WaitForNotificationWithTimeout(
    olvt::Duration timeout) const {
  base_internal::TraceWait(this, ObjectKind::kNotification);
  bool notified = HasBeenNotifiedInternal(&notified_);
  if (!notified) {
    notified = mutex_.LockWhenWithTimeout(
        Condition(&HasBeenNotifiedInternal, &notified_), timeout);
    mutex_.unlock();
  }
  base_internal::TraceContinue(notified ? this : nullptr,
                               ObjectKind::kNotification);
  return notified;
}

bool Notification::WaitForNotificationWithDeadline(olvt::Time deadline) const {
  base_internal::TraceWait(this, ObjectKind::kNotification);
  bool notified = HasBeenNotifiedInternal(&notified_);
  if (!notified) {
    notified = mutex_.LockWhenWithDeadline(
        Condition(&HasBeenNotifiedInternal, &notified_), deadline);
    mutex_.unlock();
  }
  base_internal::TraceContinue(notified ? this : nullptr,
                               ObjectKind::kNotification);
  return notified;
}

OLVT_NAMESPACE_END
}  // namespace olvt
