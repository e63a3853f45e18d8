// The weak sleep and wake hooks are replaced by definitions in the
// application: this program defines both, and the spin lock and one-time
// initialisation inside the shared libraries must call these copies.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/futex.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/spinlock_wait.h"

namespace {

std::atomic<int> delay_calls{0};
std::atomic<int> wake_one_calls{0};
std::atomic<int> wake_all_calls{0};

}  // namespace

extern "C" {

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockDelay)(
    std::atomic<uint32_t>* w, uint32_t value, int,
    olvt::base_internal::SchedulingMode) {
  delay_calls.fetch_add(1);
  olvt::base_internal::FutexWait(w, value);
}

void OLVT_INTERNAL_C_SYMBOL(OlvtInternalSpinLockWake)(std::atomic<uint32_t>* w,
                                                      bool all) {
  (all ? wake_all_calls : wake_one_calls).fetch_add(1);
  olvt::base_internal::FutexWake(w, all ? 1 << 30 : 1);
}

}  // extern "C"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// Waits until the replaced delay hook has been entered, however long that
// takes: with no wall-clock give-up, a hook that is never entered hangs
// the test until its TIMEOUT fails it.
void AwaitDelayCall(int before) {
  while (delay_calls.load() == before) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(SpinLockHooks, ContendedLockSleepsAndWakesThroughTheApplicationsHooks) {
  SpinLock lock(kSchedKernelOnly);
  const int delays = delay_calls.load();
  const int wakes = wake_one_calls.load();
  lock.lock();
  std::thread waiter([&] { SpinLockHolder holder(&lock); });
  AwaitDelayCall(delays);
  lock.unlock();
  waiter.join();
  ASSERT_GT(delay_calls.load(), delays);
  EXPECT_GT(wake_one_calls.load(), wakes);
}

TEST(SpinLockHooks, OnceWithWaitersWakesAllThroughTheApplicationsHook) {
  static std::atomic<uint32_t> once;
  const int delays = delay_calls.load();
  const int wakes = wake_all_calls.load();
  std::atomic<bool> started{false};
  std::thread runner([&] {
    LowLevelCallOnce(&once, kSchedKernelOnly, [&] {
      started = true;
      // Stay busy until the other caller sleeps on the word.
      AwaitDelayCall(delays);
    });
  });
  while (!started.load()) std::this_thread::yield();
  int runs = 0;
  LowLevelCallOnce(&once, kSchedKernelOnly, [&] { ++runs; });
  runner.join();
  EXPECT_EQ(runs, 0);
  EXPECT_GT(delay_calls.load(), delays);
  EXPECT_EQ(wake_all_calls.load(), wakes + 1);
}

// A finished word returns after the first failed compare-and-swap, without
// sleeping, even without the caller's fast-path test.
TEST(SpinLockHooks, CompleteWordNeverSleeps) {
  std::atomic<uint32_t> once{kOnceComplete};
  const int delays = delay_calls.load();
  int runs = 0;
  CallOnceImpl(&once, kSchedKernelOnly, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(delay_calls.load(), delays);
}

TEST(SpinLockHooks, UncontendedUseNeverEntersTheHooks) {
  SpinLock lock;
  static std::atomic<uint32_t> once;
  const int delays = delay_calls.load();
  const int wakes = wake_one_calls.load() + wake_all_calls.load();
  for (int i = 0; i < 1000; ++i) {
    SpinLockHolder holder(&lock);
  }
  LowLevelCallOnce(&once, kSchedKernelOnly, [] {});
  EXPECT_EQ(delay_calls.load(), delays);
  EXPECT_EQ(wake_one_calls.load() + wake_all_calls.load(), wakes);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
