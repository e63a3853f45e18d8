// CondVar under load: readers and writers waiting on one condition
// variable each come back in the mode they waited in, while other threads
// hold the mutex both ways, some with tiny deadlines; queued waiters leave
// in arrival order round after round.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/synchronization/testing/mutex_test_peer.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using synchronization_internal::MutexTestPeer;

// Readers wait shared, writers exclusive, on the same condition variable
// for a generation counter to move; a ticker bumps it and signals, one or
// all. On return each checks its mode: a reader must not see the writer
// bit, and a writer must be alone (no reader count in the word).
TEST(CondVarStress, WaitersComeBackInTheirMode) {
  constexpr int kReaders = 4;
  constexpr int kWriters = 2;
  constexpr int kRounds = 3000;
  Mutex mu;
  CondVar cv;
  int64_t generation = 0;
  int writers_inside = 0;
  std::atomic<int> wrong_mode{0};
  std::atomic<int> running{kReaders + kWriters};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kRounds; ++i) {
        mu.lock_shared();
        const int64_t seen = generation;
        while (generation == seen) {
          if ((i + r) % 4 == 0) {
            cv.WaitWithTimeout(&mu, Microseconds(20));
          } else {
            cv.Wait(&mu);
          }
        }
        mu.AssertReaderHeld();
        if ((MutexTestPeer::Word(&mu) & MutexTestPeer::kMuWriter) != 0 ||
            writers_inside != 0) {
          ++wrong_mode;
        }
        mu.unlock_shared();
      }
      --running;
    });
  }
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        MutexLock l(&mu);
        const int64_t seen = generation;
        while (generation == seen) {
          if ((i + w) % 3 == 0) {
            cv.WaitWithDeadline(&mu, Now() + Microseconds(15));
          } else {
            cv.Wait(&mu);
          }
        }
        mu.AssertHeld();
        if (writers_inside++ != 0 ||
            (MutexTestPeer::Word(&mu) & MutexTestPeer::kMuReader) != 0) {
          ++wrong_mode;
        }
        --writers_inside;
      }
      --running;
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; running.load() > 0; ++i) {
      MutexLock l(&mu);
      ++generation;
      if (i % 4 == 0) {
        cv.SignalAll();
      } else {
        cv.Signal();
      }
    }
  });
  // Signals can be spent on waiters that then see no new generation;
  // SignalAll on every tick would hide that, so the ticker mixes both and
  // runs until every waiter has done its rounds.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong_mode.load(), 0);
  EXPECT_EQ(MutexTestPeer::Word(&mu) & ~MutexTestPeer::kMuDesignated, 0);
}

// Three waiters queue one after another; three Signals, each under the
// mutex and each only once the previous waiter has left, release them in
// that order. Repeated, so that the list is built and emptied many times.
TEST(CondVarStress, QueuedWaitersLeaveInArrivalOrder) {
  constexpr int kRounds = 300;
  Mutex mu;
  CondVar cv;
  int out_of_order = 0;
  for (int round = 0; round < kRounds; ++round) {
    int queued = 0;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int id = 0; id < 3; ++id) {
      waiters.emplace_back([&, id] {
        MutexLock l(&mu);
        ++queued;
        // No deadline and no spurious wake-ups: one Wait ends with the
        // Signal that chose this waiter.
        cv.Wait(&mu);
        order.push_back(id);
      });
      // Holding mu with the count up means the waiter is queued on cv.
      auto in = [&, id] { return queued == id + 1; };
      mu.LockWhen(Condition(&in));
      mu.unlock();
    }
    for (int i = 0; i < 3; ++i) {
      mu.lock();
      cv.Signal();
      mu.unlock();
      auto out = [&, i] { return static_cast<int>(order.size()) == i + 1; };
      mu.LockWhen(Condition(&out));
      mu.unlock();
    }
    for (auto& t : waiters) t.join();
    if (order != std::vector<int>{0, 1, 2}) ++out_of_order;
  }
  EXPECT_EQ(out_of_order, 0);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
