// The mutex on a machine that reports one CPU: this binary's get_nprocs,
// which the standard library's hardware_concurrency calls, says 1. The
// back-off then never spins (it yields once, then sleeps a few yields'
// worth) and lock() never spins either.

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/synchronization/testing/mutex_test_peer.h"
#include "olvt/time/clock.h"

extern "C" int get_nprocs(void) { return 1; }

namespace {
std::atomic<int> yield_calls{0};
}  // namespace

extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalMutexYield)() {
  ++yield_calls;
  sched_yield();
}

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

TEST(MutexSingleCpuTest, TheSeamHolds) {
  ASSERT_EQ(base_internal::NumCPUs(), 1)
      << "get_nprocs was not interposed; the rest of this binary is moot";
}

TEST(MutexSingleCpuTest, BackOffYieldsThenSleeps) {
  ASSERT_EQ(base_internal::NumCPUs(), 1);
  const MutexSettings settings = GetMutexSettingsForTest();
  EXPECT_EQ(settings.spins[kDelayAggressive], 0);
  EXPECT_EQ(settings.spins[kDelayGentle], 0);
  EXPECT_GE(settings.sleep_nanos, 10 * 1000);
  EXPECT_LE(settings.sleep_nanos, 1000 * 1000);
  for (const int mode : {kDelayAggressive, kDelayGentle}) {
    yield_calls = 0;
    int32_t c = MutexDelay(0, mode);  // the first call yields
    EXPECT_EQ(c, 1);
    EXPECT_EQ(yield_calls.load(), 1);
    const Time before = Now();
    c = MutexDelay(c, mode);  // the second sleeps
    EXPECT_EQ(c, 0);
    EXPECT_GE(Now() - before, Nanoseconds(settings.sleep_nanos));
    EXPECT_EQ(yield_calls.load(), 1);
  }
}

void FirstSlowLockDisablesSpinning() {
  Mutex mu;
  mu.lock();
  std::thread t([&] {
    mu.lock();
    mu.unlock();
  });
  // Until the other thread has queued, so that it took the slow path.
  while ((MutexTestPeer::Word(&mu) & MutexTestPeer::kMuWait) == 0) {
    std::this_thread::yield();
  }
  mu.unlock();
  t.join();
  _exit(GetMutexSettingsForTest().lock_spin_attempts == -1 ? 0 : 1);
}

TEST(MutexSingleCpuTest, LockDoesNotSpin) {
  if (std::getenv("OLVT_TEST_EMULATOR") != nullptr) {
    GTEST_SKIP() << "needs a re-executed child, which the host cannot start "
                    "for a program run under user-mode emulation";
  }
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(FirstSlowLockDisablesSpinning(), ::testing::ExitedWithCode(0),
              "");
}

TEST(MutexSingleCpuTest, ContentionStillCountsExactly) {
  constexpr int kThreads = 4;
  constexpr int kIterations = 5000;
  Mutex mu;
  int64_t count = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < kIterations; ++j) {
        MutexLock l(&mu);
        ++count;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, kThreads * kIterations);
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
