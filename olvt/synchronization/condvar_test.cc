// CondVar: waiters leave in arrival order, timeouts hold the mutex again,
// shared waiters come back shared, a signal under the mutex hands the
// waiter to the mutex rather than waking it early, a tracer or a relock
// invariant that throws, debug events, and a bounded producer/consumer
// buffer under Signal, SignalAll and short timeouts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/synchronization/testing/mutex_test_peer.h"
#include "olvt/time/clock.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using synchronization_internal::MutexTestPeer;

// The header's example, compiled as written.
void HeaderExample(olvt::Mutex& mu, olvt::CondVar& cv, bool& ready) {
  mu.lock();
  while (!ready) cv.Wait(&mu);  // mu is held again on return
  mu.unlock();
}

TEST(CondVarTest, HeaderExample) {
  Mutex mu;
  CondVar cv;
  bool ready = false;
  std::thread t([&] { HeaderExample(mu, cv, ready); });
  SleepFor(Milliseconds(5));
  {
    olvt::MutexLock l(&mu);
    ready = true;
  }
  cv.Signal();
  t.join();
}

TEST(CondVarTest, SignalWithoutWaitersDoesNothing) {
  CondVar cv;
  base_internal::StderrCapture capture;
  cv.Signal();
  cv.SignalAll();
  EXPECT_EQ(capture.Finish(), "");
}

TEST(CondVarTest, ThreeWaitersLeaveInArrivalOrder) {
  Mutex mu;
  CondVar cv;
  int queued = 0;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int id = 0; id < 3; ++id) {
    // Each starts only once the previous one is waiting.
    threads.emplace_back([&, id] {
      MutexLock l(&mu);
      ++queued;
      cv.Wait(&mu);
      order.push_back(id);
    });
    auto all_in = [&, id] { return queued == id + 1; };
    mu.LockWhen(Condition(&all_in));
    mu.unlock();
  }
  for (int i = 0; i < 3; ++i) {
    cv.Signal();
    auto out = [&, i] { return static_cast<int>(order.size()) == i + 1; };
    mu.LockWhen(Condition(&out));
    mu.unlock();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(CondVarTest, TimeoutsAndSignalsReportTheirOutcome) {
  Mutex mu;
  CondVar cv;
  mu.lock();
  const Time start = Now();
  EXPECT_TRUE(cv.WaitWithTimeout(&mu, Milliseconds(20)));  // timed out
  EXPECT_GE(Now() - start, Milliseconds(20));
  mu.AssertHeld();
  EXPECT_TRUE(cv.WaitWithDeadline(&mu, Now() + Milliseconds(5)));
  mu.AssertHeld();
  mu.unlock();

  constexpr auto kSpan = std::chrono::seconds(30);
  bool signalled = false;
  std::chrono::steady_clock::time_point signal_returned;
  std::thread signaller([&] {
    SleepFor(Milliseconds(10));
    {
      MutexLock l(&mu);
      signalled = true;
      cv.Signal();
    }
    signal_returned = std::chrono::steady_clock::now();
  });
  mu.lock();
  bool timed_out = false;
  std::chrono::steady_clock::time_point wait_began;
  while (!signalled && !timed_out) {
    wait_began = std::chrono::steady_clock::now();
    timed_out = cv.WaitWithTimeout(&mu, FromChrono(kSpan));
  }
  mu.unlock();
  signaller.join();
  // A timeout is right only if the signal came after the deadline, which a
  // slow machine may make so: the reads around the calls tell.
  EXPECT_TRUE(!timed_out || signal_returned - wait_began >= kSpan);
}

TEST(CondVarTest, SharedWaiterComesBackShared) {
  Mutex mu;
  CondVar cv;
  bool go = false;
  std::atomic<bool> shared_again{false};
  std::thread waiter([&] {
    mu.lock_shared();
    while (!go) cv.Wait(&mu);
    mu.AssertReaderHeld();
    shared_again = (MutexTestPeer::Word(&mu) & MutexTestPeer::kMuWriter) == 0;
    mu.unlock_shared();
  });
  SleepFor(Milliseconds(10));
  {
    MutexLock l(&mu);
    go = true;
  }
  cv.SignalAll();
  waiter.join();
  EXPECT_TRUE(shared_again.load());
}

// Armed per thread, so that the tracer, registered once for the whole
// program, throws only in the test that asks for it.
thread_local const char* tracer_throws_on = nullptr;
// Set, the tracer arms ThrowingInvariant as a wait ends: the invariant then
// throws at the relock alone, not at the lock and release around the wait.
thread_local bool unwait_arms_invariant = false;
thread_local bool invariant_throws = false;
void ThrowingTracer(const char* msg, const void*) {
  if (unwait_arms_invariant && std::strcmp(msg, "Unwait") == 0) {
    invariant_throws = true;
  }
  if (tracer_throws_on != nullptr && std::strcmp(msg, tracer_throws_on) == 0) {
    throw std::runtime_error(msg);
  }
}
void ThrowingInvariant(void*) {
  if (!invariant_throws) return;
  invariant_throws = false;
  throw std::runtime_error("invariant");
}

// Checks that the caller holds `mu` in the mode it took it (shared or
// exclusive) and no more, releases it, and that it is then free.
void ExpectHeldInItsModeThenRelease(Mutex& mu, bool shared,
                                    const std::string& where) {
  if (shared) {
    mu.AssertReaderHeld();
    EXPECT_EQ(MutexTestPeer::Word(&mu) & MutexTestPeer::kMuWriter, 0) << where;
    mu.unlock_shared();
  } else {
    mu.AssertHeld();
    mu.unlock();
  }
  EXPECT_TRUE(mu.try_lock()) << where;
  mu.unlock();
}

// A tracer that throws as a wait begins or ends: the exception reaches the
// waiter, which holds the mutex in its own mode either way.
TEST(CondVarTest, ATracerThatThrowsLeavesTheWaiterHoldingTheMutex) {
  RegisterCondVarTracer(ThrowingTracer);
  for (const char* msg : {"Wait", "Unwait"}) {
    for (const bool shared : {false, true}) {
      Mutex mu;
      CondVar cv;
      shared ? mu.lock_shared() : mu.lock();
      tracer_throws_on = msg;
      EXPECT_THROW(cv.WaitWithTimeout(&mu, Milliseconds(1)), std::runtime_error)
          << msg;
      tracer_throws_on = nullptr;
      ExpectHeldInItsModeThenRelease(mu, shared, msg);
    }
  }
}

// A mutex invariant that throws as a wait retakes the mutex: the exception
// reaches the waiter, which holds the mutex in its own mode (the invariant
// runs once the mutex is held), and the process goes on.
TEST(CondVarTest, AnInvariantThatThrowsOnTheRelockReachesTheWaiter) {
  RegisterCondVarTracer(ThrowingTracer);
  EnableMutexInvariantDebugging(true);
  for (const bool shared : {false, true}) {
    Mutex mu;
    mu.EnableInvariantDebugging(&ThrowingInvariant, nullptr);
    CondVar cv;
    shared ? mu.lock_shared() : mu.lock();
    unwait_arms_invariant = true;
    try {
      cv.WaitWithTimeout(&mu, Milliseconds(1));
      ADD_FAILURE() << "the relock's invariant did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "invariant") << shared;
    }
    unwait_arms_invariant = false;
    EXPECT_FALSE(invariant_throws) << shared;
    ExpectHeldInItsModeThenRelease(mu, shared, shared ? "shared" : "exclusive");
  }
  EnableMutexInvariantDebugging(false);
}

TEST(CondVarTest, SignalUnderTheMutexWakesOnlyAtRelease) {
  Mutex mu;
  CondVar cv;
  bool waiting = false;
  bool go = false;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    MutexLock l(&mu);
    waiting = true;
    while (!go) cv.Wait(&mu);
    woke = true;
  });
  // Holding mu with `waiting` set means the waiter released it in Wait.
  mu.LockWhen(Condition(&waiting));
  go = true;
  cv.Signal();  // moves the waiter to the mutex queue
  EXPECT_NE(MutexTestPeer::Word(&mu) & MutexTestPeer::kMuWait, 0);
  SleepFor(Milliseconds(20));
  EXPECT_FALSE(woke.load());
  mu.unlock();
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST(CondVarTest, DebugEvents) {
  Mutex mu;
  CondVar cv;
  cv.EnableDebugLog("cv");
  base_internal::StderrCapture capture;
  cv.Signal();
  cv.SignalAll();
  mu.lock();
  cv.WaitWithTimeout(&mu, Milliseconds(1));
  mu.unlock();
  const std::string text = capture.Finish();
  char expected[256];
  for (const char* event :
       {"Signal on ", "SignalAll on ", "Wait on ", "Wait unblocked "}) {
    snprintf(expected, sizeof(expected), "] RAW: %s%p %s %s\n", event,
             static_cast<void*>(&cv), "cv", " @");
    EXPECT_THAT(text, ::testing::HasSubstr(expected));
  }
}

// S6: a bounded buffer with producers and consumers on two condition
// variables, with Signal, SignalAll and tiny timeouts mixed; every item
// arrives once (checked by count and sum).
TEST(CondVarStress, BoundedBuffer) {
  constexpr int kProducers = 3;
  constexpr int kConsumers = 3;
  constexpr int kItems = 20000;
  constexpr int kCapacity = 8;
  Mutex mu;
  CondVar not_full, not_empty;
  std::vector<int64_t> buffer;
  int produced = 0;
  int64_t consumed_sum = 0;
  int consumed = 0;
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = p; i < kItems; i += kProducers) {
        MutexLock l(&mu);
        while (static_cast<int>(buffer.size()) == kCapacity) {
          if (i % 3 == 0) {
            not_full.WaitWithTimeout(&mu, Microseconds(50));
          } else {
            not_full.Wait(&mu);
          }
        }
        buffer.push_back(i);
        ++produced;
        if (i % 5 == 0) {
          not_empty.SignalAll();
        } else {
          not_empty.Signal();
        }
      }
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      for (;;) {
        MutexLock l(&mu);
        while (buffer.empty() && consumed < kItems) {
          if (c == 0) {
            not_empty.WaitWithTimeout(&mu, Microseconds(30));
          } else {
            not_empty.Wait(&mu);
          }
        }
        if (consumed == kItems) {
          not_empty.SignalAll();  // let the other consumers finish
          return;
        }
        consumed_sum += buffer.back();
        buffer.pop_back();
        ++consumed;
        not_full.Signal();
        if (consumed == kItems) not_empty.SignalAll();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(produced, kItems);
  EXPECT_EQ(consumed, kItems);
  EXPECT_EQ(consumed_sum, int64_t{kItems} * (kItems - 1) / 2);
}

// Timeouts racing with signals: a waiter that a signal has already moved to
// the mutex when its deadline passes must stay queued there (removing
// itself from the condition variable finds nothing), so every wait returns
// holding the mutex and the mutex queue stays sound.
TEST(CondVarStress, TimeoutsRaceWithSignals) {
  constexpr int kWaiters = 6;
  constexpr int kWaits = 3000;
  Mutex mu;
  CondVar cv;
  int inside = 0;
  std::atomic<int> wrong{0};
  std::atomic<int> left{kWaiters};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWaiters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kWaits; ++i) {
        MutexLock l(&mu);
        cv.WaitWithTimeout(&mu, Microseconds(1 + (i + w) % 20));
        if (inside++ != 0) ++wrong;
        --inside;
      }
      --left;
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; left.load() > 0; ++i) {
      if (i % 2 == 0) {
        MutexLock l(&mu);
        cv.Signal();
      } else {
        cv.SignalAll();
      }
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(MutexTestPeer::Word(&mu) & ~MutexTestPeer::kMuDesignated, 0);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
