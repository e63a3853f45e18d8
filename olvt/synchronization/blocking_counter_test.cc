// BlockingCounter: Wait returns once every decrement is done, exactly one
// decrement reports zero, a count of zero does not wait, and misuse is
// fatal with the library's texts.

#include "olvt/synchronization/blocking_counter.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(BlockingCounterTest, WaitSeesEveryDecrementersWork) {
  constexpr int kWorkers = 8;
  BlockingCounter counter(kWorkers);
  // Plain ints, not atomics: the write before each decrement must become visible to the waiter
  // through the counter alone.
  int done[kWorkers] = {};
  std::atomic<int> zero_reports{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      // Staggers the workers from 0 to 7 ms, so decrements tend to arrive while Wait is blocked.
      SleepFor(Milliseconds(i));
      done[i] = 1;
      if (counter.DecrementCount()) zero_reports.fetch_add(1);
    });
  }
  counter.Wait();
  // Checked before the joins, which would otherwise order the writes themselves and hide a missing
  // guarantee in Wait.
  for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(done[i], 1) << i;
  for (auto& t : workers) t.join();
  // Needs the joins: Wait can return before the last worker has added its report.
  EXPECT_EQ(zero_reports.load(), 1);
}

TEST(BlockingCounterTest, ZeroCountDoesNotWait) {
  // A zero count starts with done_ true, so Wait's condition already holds without any decrement.
  BlockingCounter counter(0);
  counter.Wait();
}

using BlockingCounterDeathTest = ::testing::Test;

TEST(BlockingCounterDeathTest, Misuse) {
  EXPECT_DEATH(BlockingCounter counter(-1),
               "Check initial_count >= 0 failed: BlockingCounter "
               "initial_count negative");
  EXPECT_DEATH(
      {
        BlockingCounter counter(0);
        counter.DecrementCount();
      },
      "Check count >= 0 failed: BlockingCounter::DecrementCount\\(\\) called "
      "too many times");
  // Nothing lowers the count from 1, so the first waiter stays blocked and the second finds
  // num_waiting_ at 1.
  EXPECT_DEATH(
      {
        BlockingCounter counter(1);
        std::thread first([&] { counter.Wait(); });
        SleepFor(Milliseconds(20));
        counter.Wait();
      },
      "Check num_waiting_ == 0 failed: multiple threads called Wait\\(\\)");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
