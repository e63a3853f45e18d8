// One-time initialisation: racing callers run the function exactly once
// and none returns before it has finished.

#include "olvt/base/internal/call_once.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

class CallOnceModes : public ::testing::TestWithParam<SchedulingMode> {};

TEST_P(CallOnceModes, RacingCallersRunItOnceAndWaitForIt) {
  constexpr int kThreads = 16;
  std::atomic<uint32_t> control{kOnceIdle};
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> saw_waiters{false};
  std::atomic<int> returned_early{0};
  std::atomic<int> ready{0};

  auto init = [&] {
    runs.fetch_add(1);
    // Stay busy until a waiter has marked the word, however long that
    // takes: with no wall-clock give-up, a waiter that never marks it
    // hangs the test until its TIMEOUT fails it.
    while (control.load() != kOnceBusyWithWaiters) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    saw_waiters = control.load() == kOnceBusyWithWaiters;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      LowLevelCallOnce(&control, GetParam(), init);
      if (!finished.load()) returned_early.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(returned_early.load(), 0);
  EXPECT_TRUE(saw_waiters.load());
  EXPECT_EQ(control.load(), kOnceComplete);
}

INSTANTIATE_TEST_SUITE_P(BothModes, CallOnceModes,
                         ::testing::Values(kSchedKernelOnly,
                                           kSchedCooperativeAndKernel));

TEST(CallOnce, LoneCallerLeavesTheWordCompleteWithoutWaiters) {
  std::atomic<uint32_t> control{kOnceIdle};
  uint32_t seen_inside = 0;
  LowLevelCallOnce(&control, kSchedKernelOnly,
                   [&] { seen_inside = control.load(); });
  EXPECT_EQ(seen_inside, kOnceBusy);
  EXPECT_EQ(control.load(), kOnceComplete);
  int runs = 0;
  LowLevelCallOnce(&control, kSchedKernelOnly, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
}

// Even without the caller's fast-path test, a finished word returns at once.
TEST(CallOnce, CompleteWordReturnsWithoutRunning) {
  std::atomic<uint32_t> control{kOnceComplete};
  int runs = 0;
  CallOnceImpl(&control, kSchedKernelOnly, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(control.load(), kOnceComplete);
}

struct Counter {
  void Add(int n) { total += n; }
  int total = 0;
};

TEST(CallOnce, ForwardsArgumentsAndCallsMemberFunctions) {
  std::atomic<uint32_t> control{kOnceIdle};
  Counter counter;
  CallOnceImpl(&control, kSchedCooperativeAndKernel, &Counter::Add, &counter,
               5);
  CallOnceImpl(&control, kSchedCooperativeAndKernel, &Counter::Add, &counter,
               7);
  EXPECT_EQ(counter.total, 5);
}

TEST(CallOnce, StatesHaveTheirFixedValues) {
  EXPECT_EQ(kOnceIdle, 0u);
  EXPECT_EQ(kOnceBusy, 0x65C2937Bu);
  EXPECT_EQ(kOnceBusyWithWaiters, 0x05A308D2u);
  EXPECT_EQ(kOnceComplete, 0xDDu);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
