// Notification and BlockingCounter report their waits and signals to the
// tracing hooks, which this program defines: a blocking counter as kind 1,
// a notification as kind 2, and a timed-out notification wait continuing
// with no object.

#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/tracing.h"
#include "olvt/synchronization/blocking_counter.h"
#include "olvt/synchronization/notification.h"
#include "olvt/time/time.h"

namespace {

// One recorded hook call. The object is compared by address and the hook by its text, so a
// continue with a null object differs from a continue on the notification itself.
struct Event {
  std::string hook;
  const void* object;
  int kind;
  bool operator==(const Event& o) const {
    return hook == o.hook && object == o.object && kind == o.kind;
  }
};
std::mutex events_mu;
std::vector<Event> events;

// The lock keeps the vector intact if hooks run on several threads at once; events are stored in
// the order in which their calls get the lock.
void Record(const char* hook, const void* object, int kind) {
  std::lock_guard<std::mutex> l(events_mu);
  events.push_back({hook, object, kind});
}

// Swapping with an empty vector hands over the log and clears it in one step under the lock, so no
// event is lost or returned twice.
std::vector<Event> Take() {
  std::lock_guard<std::mutex> l(events_mu);
  std::vector<Event> out;
  out.swap(events);
  return out;
}

}  // namespace

extern "C" {

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceWait)(const void* object,
                                                   int kind) {
  Record("wait", object, kind);
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceContinue)(const void* object,
                                                       int kind) {
  Record("continue", object, kind);
}
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceSignal)(const void* object,
                                                     int kind) {
  Record("signal", object, kind);
}
// No expected list below holds an observed event, so a call of this hook during either test makes
// the comparison fail.
void OLVT_INTERNAL_C_SYMBOL(OlvtInternalTraceObserved)(const void* object,
                                                       int kind) {
  Record("observed", object, kind);
}

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(OneShotTracing, NotificationEvents) {
  // The log is global, so whatever ran earlier is discarded first; the final comparison is of the
  // whole list and an extra event would fail it.
  Take();
  Notification n;
  EXPECT_FALSE(n.WaitForNotificationWithTimeout(Milliseconds(1)));
  n.Notify();
  n.WaitForNotification();
  EXPECT_TRUE(n.WaitForNotificationWithDeadline(InfiniteFuture()));
  // In order: the timed-out wait gives the first pair, Notify the signal, and the two later waits
  // a pair each, even though the notification has already happened by then.
  const std::vector<Event> expected = {
      {"wait", &n, 2},    {"continue", nullptr, 2}, {"signal", &n, 2},
      {"wait", &n, 2},    {"continue", &n, 2},      {"wait", &n, 2},
      {"continue", &n, 2}};
  EXPECT_EQ(Take(), expected);
}

TEST(OneShotTracing, BlockingCounterEvents) {
  Take();
  BlockingCounter counter(2);
  EXPECT_FALSE(counter.DecrementCount());  // not the last: no event
  // This decrement takes the count from 1 to 0 and gives the one signal. The Wait after it has
  // nothing to wait for, yet still reports its wait and continue.
  EXPECT_TRUE(counter.DecrementCount());
  counter.Wait();
  const std::vector<Event> expected = {{"signal", &counter, 1},
                                       {"wait", &counter, 1},
                                       {"continue", &counter, 1}};
  EXPECT_EQ(Take(), expected);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
