// Rate states shared by threads: the counters may lose counts, but never
// gain any, and of the threads that find a period due exactly one logs.

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/log/internal/conditions.h"

namespace {

// Eight threads run the same lambda against shared states and tally the yes answers in atomics
// that lose nothing. The tallies are checked once the threads are joined.
constexpr int kThreads = 8;
constexpr int kCalls = 20000;

// Each thread gets its own copy of `f`, but a lambda that captures by reference still reaches the
// caller's locals, so all threads must be joined before those go away.
template <typename F>
void RunThreads(F f) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(f);
  for (std::thread& t : threads) t.join();
}

TEST(LogConditionsStressTest, CountersLoseButNeverGain) {
  olvt::log_internal::LogEveryNState every_n;
  olvt::log_internal::LogFirstNState first_n;
  olvt::log_internal::LogEveryPow2State pow2;
  std::atomic<int> every_n_yes{0}, first_n_yes{0}, pow2_yes{0};
  RunThreads([&] {
    for (int i = 0; i < kCalls; ++i) {
      if (every_n.ShouldLog(10)) every_n_yes.fetch_add(1);
      if (first_n.ShouldLog(5)) first_n_yes.fetch_add(1);
      if (pow2.ShouldLog()) pow2_yes.fetch_add(1);
    }
  });
  const unsigned total = kThreads * kCalls;
  EXPECT_LE(every_n.counter(), total);
  EXPECT_GE(every_n_yes.load(), 1);
  // A store writes one more than a value already read, so the count cannot reach 5 without five
  // yes answers.
  EXPECT_GE(first_n_yes.load(), 5);
  EXPECT_LE(first_n_yes.load(), 5 + kThreads);
  EXPECT_GE(pow2_yes.load(), 1);
}

TEST(LogConditionsStressTest, ExactlyOneThreadLogsPerPeriod) {
  for (int round = 0; round < 50; ++round) {
    olvt::log_internal::LogEveryNSecState state;
    std::atomic<int> yes{0};
    std::atomic<int> ready{0};
    RunThreads([&] {
      ready.fetch_add(1);
      // Spins until all threads have started, so that they compete for the first period.
      while (ready.load() < kThreads) {
      }
      for (int i = 0; i < 200; ++i) {
        if (state.ShouldLog(3600)) yes.fetch_add(1);
      }
    });
    EXPECT_EQ(yes.load(), 1) << round;
  }
}

}  // namespace
