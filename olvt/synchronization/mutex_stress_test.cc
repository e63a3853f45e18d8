// Bounded stress tests of Mutex: exact counts under every kind of locking,
// reader/writer exclusion, writer progress among overlapping readers, a
// token ring of conditional locks that builds skip runs, timed conditional
// locks under churn, thread churn over recycled identities, and debug
// events with invariants on a contended mutex. Fixed iteration counts
// (fewer under ThreadSanitizer); lost wake-ups show as CTest timeouts.
//
// Built twice: once as is, and once pinned to CPU 0 at start-up, so that
// threads are preempted inside their critical sections.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/clock.h"

#if defined(__SANITIZE_THREAD__)
#define OLVT_MUTEX_STRESS_SCALE 10
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OLVT_MUTEX_STRESS_SCALE 10
#endif
#endif
#ifndef OLVT_MUTEX_STRESS_SCALE
#define OLVT_MUTEX_STRESS_SCALE 1
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

#ifdef OLVT_MUTEX_STRESS_ONE_CPU
// Runs before any test: every thread of the process inherits the mask.
const bool pinned = [] {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}();
TEST(MutexStressOneCpu, Pinned) { EXPECT_TRUE(pinned); }
#endif

constexpr int Scaled(int n) { return std::max(1, n / OLVT_MUTEX_STRESS_SCALE); }

void RunThreads(int n, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
}

// S1: every way of taking the lock exclusively keeps the count exact, and
// no two threads are ever inside at once.
TEST(MutexStress, CounterHammer) {
  constexpr int kThreads = 8;
  const int kIterations = Scaled(200000);
  Mutex mu;
  int64_t count = 0;
  bool inside = false;
  std::atomic<int> overlaps{0};
  auto critical = [&] {
    if (inside) ++overlaps;
    inside = true;
    ++count;
    inside = false;
  };
  RunThreads(kThreads, [&](int id) {
    for (int i = 0; i < kIterations; ++i) {
      switch ((i + id) % 4) {
        case 0: {
          MutexLock l(&mu);
          critical();
          break;
        }
        case 1:
          while (!mu.try_lock()) std::this_thread::yield();
          critical();
          mu.unlock();
          break;
        case 2: {
          ReleasableMutexLock l(&mu);
          critical();
          l.Release();
          break;
        }
        default:
          mu.lock();
          critical();
          mu.unlock();
      }
    }
  });
  EXPECT_EQ(count, int64_t{kThreads} * kIterations);
  EXPECT_EQ(overlaps.load(), 0);
}

// S2: readers and writers exclude each other, and readers overlap: the
// reader count moves between the word and the queue without being lost.
TEST(MutexStress, ReadersAndWritersExclude) {
  constexpr int kReaders = 6;
  constexpr int kWriters = 2;
  const int kIterations = Scaled(20000);
  Mutex mu;
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> max_readers{0};
  std::atomic<int> violations{0};
  int64_t value = 0;
  RunThreads(kReaders + kWriters, [&](int id) {
    for (int i = 0; i < kIterations; ++i) {
      if (id < kWriters) {
        MutexLock l(&mu);
        if (readers_inside.load() != 0 || writers_inside.fetch_add(1) != 0) {
          ++violations;
        }
        ++value;
        writers_inside.fetch_sub(1);
      } else {
        ReaderMutexLock l(&mu);
        const int now = readers_inside.fetch_add(1) + 1;
        int seen = max_readers.load();
        while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {
        }
        if (writers_inside.load() != 0) ++violations;
        if (i % 64 == 0) SleepFor(Microseconds(50));  // let readers overlap
        readers_inside.fetch_sub(1);
      }
    }
  });
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(value, int64_t{kWriters} * kIterations);
  EXPECT_GT(max_readers.load(), 1);
}

// S3: with readers holding the lock in overlapping turns, a writer still
// gets in: its waiting sets kMuWrWait, which holds off new readers. The
// readers keep overlapping until the writer's last turn is done, so that
// a writer that starves never gets in and the test's TIMEOUT fails it; no
// bound is put on how long each turn takes to come, since none holds on
// every machine.
TEST(MutexStress, WriterGetsInAmongOverlappingReaders) {
  constexpr int kReaders = 6;
  Mutex mu;
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        ReaderMutexLock l(&mu);
        SleepFor(Microseconds(500));
      }
    });
  }
  SleepFor(Milliseconds(20));
  for (int round = 0; round < 20; ++round) {
    mu.lock();
    mu.unlock();
    SleepFor(Milliseconds(1));
  }
  stop = true;
  for (auto& t : readers) t.join();
}

// S4: a token ring of 16 threads in 4 groups; the threads of a group wait
// with one shared Condition (so the queue forms skip runs), and each turn
// belongs to one group.
struct Ring {
  Mutex mu;
  int64_t turn = 0;
  int groups = 0;
};
struct GroupArg {
  Ring* ring;
  int group;
};
bool GroupsTurn(GroupArg* a) {
  return a->ring->turn % a->ring->groups == a->group;
}

TEST(MutexStress, TokenRingWithSharedConditions) {
  constexpr int kGroups = 4;
  constexpr int kPerGroup = 4;
  const int kRounds = Scaled(2000);
  Ring ring;
  ring.groups = kGroups;
  GroupArg args[kGroups];
  for (int g = 0; g < kGroups; ++g) args[g] = {&ring, g};
  std::vector<int64_t> turns_by_group(kGroups, 0);
  RunThreads(kGroups * kPerGroup, [&](int id) {
    const int g = id % kGroups;
    const Condition cond(&GroupsTurn, &args[g]);
    for (int i = 0; i < kRounds; ++i) {
      MutexLock l(&ring.mu, cond);
      EXPECT_EQ(ring.turn % kGroups, g);
      ++turns_by_group[g];
      ++ring.turn;
    }
  });
  EXPECT_EQ(ring.turn, int64_t{kGroups} * kPerGroup * kRounds);
  for (int g = 0; g < kGroups; ++g) {
    EXPECT_EQ(turns_by_group[g], int64_t{kPerGroup} * kRounds);
  }
}

// S4, the plain ring: each of 16 threads has its own turn.
TEST(MutexStress, TokenRingOfDistinctConditions) {
  constexpr int kThreads = 16;
  const int kRounds = Scaled(1000);
  Mutex mu;
  int64_t turn = 0;
  RunThreads(kThreads, [&](int id) {
    auto mine = [&] { return turn % kThreads == id; };
    for (int i = 0; i < kRounds; ++i) {
      mu.LockWhen(Condition(&mine));
      ++turn;
      mu.unlock();
    }
  });
  EXPECT_EQ(turn, int64_t{kThreads} * kRounds);
}

// S5: short timed conditional locks while other threads flip the state:
// each call returns holding the lock, and its result is the condition's
// value at return (a timeout racing with a wake-up must not lie).
TEST(MutexStress, TimedLockWhenUnderChurn) {
  constexpr int kWaiters = 6;
  constexpr int kFlippers = 2;
  const int kIterations = Scaled(20000);
  Mutex mu;
  int state = 0;
  bool inside = false;
  std::atomic<int> wrong{0};
  std::atomic<int> timeouts{0};
  std::atomic<int> successes{0};
  std::atomic<int> waiters_left{kWaiters};
  RunThreads(kWaiters + kFlippers, [&](int id) {
    if (id < kFlippers) {
      while (waiters_left.load() > 0) {
        MutexLock l(&mu);
        ++state;
      }
      return;
    }
    auto divisible = [&] { return state % 3 == 0; };
    const Condition cond(&divisible);
    for (int i = 0; i < kIterations; ++i) {
      const Duration timeout = Microseconds(50 + (i * 37 + id * 11) % 150);
      const bool held = (i % 2 == 0)
                            ? mu.LockWhenWithTimeout(cond, timeout)
                            : mu.ReaderLockWhenWithTimeout(cond, timeout);
      if (held != cond.Eval()) ++wrong;
      (held ? successes : timeouts)++;
      if (i % 2 == 0) {
        mu.AssertHeld();
        if (inside) ++wrong;
        inside = true;
        inside = false;
        mu.unlock();
      } else {
        mu.AssertReaderHeld();
        mu.unlock_shared();
      }
    }
    --waiters_left;
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(successes.load() + timeouts.load(), kWaiters * kIterations);
}

// S9: rounds of short-lived threads contend on one mutex; each needs an
// identity to block, and later rounds reuse those of earlier ones.
TEST(MutexStress, ThreadChurnReusesIdentities) {
  constexpr int kPerRound = 16;
  const int kRounds = Scaled(100);
  Mutex mu;
  int64_t count = 0;
  Mutex ids_mu;
  std::set<uintptr_t> identities;
  for (int round = 0; round < kRounds; ++round) {
    RunThreads(kPerRound, [&](int) {
      for (int i = 0; i < 50; ++i) {
        MutexLock l(&mu);
        ++count;
      }
      // A wait that times out needs an identity even without contention.
      bool never = false;
      mu.LockWhenWithTimeout(Condition(&never), Microseconds(1));
      mu.unlock();
      const uintptr_t id = reinterpret_cast<uintptr_t>(
          base_internal::CurrentThreadIdentityIfPresent());
      MutexLock l(&ids_mu);
      identities.insert(id);
    });
  }
  EXPECT_EQ(count, int64_t{kPerRound} * kRounds * 50);
  for (uintptr_t id : identities) {
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id % base_internal::PerThreadSynch::kAlignment, 0u);
  }
  // Identities are recycled, so far fewer than one per thread ever exist.
  EXPECT_LE(identities.size(), size_t{4} * kPerRound);
}

// S11: debug logging and an invariant on a contended mutex, while another
// thread keeps replacing the invariant and its argument: every call gets
// the argument that was set with its function.
struct InvariantState {
  Mutex mu;
  int64_t a = 0;
  int64_t b = 0;  // always equal to a while the lock is free
};
std::atomic<int> invariant_failures{0};
std::atomic<int64_t> invariant_calls{0};
InvariantState* state_one = nullptr;
InvariantState* state_two = nullptr;
void InvariantOne(void* arg) {
  ++invariant_calls;
  if (arg != &state_one) ++invariant_failures;
  if (state_one->a != state_one->b) ++invariant_failures;
}
void InvariantTwo(void* arg) {
  ++invariant_calls;
  if (arg != &state_two) ++invariant_failures;
  if (state_one->a != state_one->b) ++invariant_failures;
}

TEST(MutexStress, DebugLogAndInvariantsOnAContendedMutex) {
  constexpr int kThreads = 4;
  const int kIterations = Scaled(3000);
  InvariantState state;
  state_one = &state;
  state_two = &state;
  EnableMutexInvariantDebugging(true);
  state.mu.EnableDebugLog("contended");
  state.mu.EnableInvariantDebugging(&InvariantOne, &state_one);

  // The lines go to a file, counted afterwards.
  char path[] = "/tmp/olvt_mutex_stress_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const int saved = dup(2);
  dup2(fd, 2);
  std::atomic<bool> stop{false};
  // Bounded, so that the record count stays far below the purge.
  std::thread changer([&] {
    int n = 0;
    while (!stop.load() && n < 20000) {
      if (++n % 2 == 0) {
        state.mu.EnableInvariantDebugging(&InvariantOne, &state_one);
      } else {
        state.mu.EnableInvariantDebugging(&InvariantTwo, &state_two);
      }
      std::this_thread::yield();
    }
  });
  RunThreads(kThreads, [&](int) {
    for (int i = 0; i < kIterations; ++i) {
      MutexLock l(&state.mu);
      ++state.a;
      ++state.b;
    }
  });
  stop = true;
  changer.join();
  dup2(saved, 2);
  close(saved);
  EnableMutexInvariantDebugging(false);

  FILE* f = fdopen(fd, "r");
  ASSERT_NE(f, nullptr);
  rewind(f);
  int64_t lines = 0, blocking = 0, returning = 0, unlocks = 0;
  char line[2048];
  while (fgets(line, sizeof(line), f) != nullptr) {
    ++lines;
    const std::string text(line);
    if (text.find("] RAW: Lock blocking ") != std::string::npos) ++blocking;
    if (text.find("] RAW: Lock returning ") != std::string::npos) ++returning;
    if (text.find("] RAW: Unlock ") != std::string::npos) ++unlocks;
    EXPECT_NE(text.find(" contended  @"), std::string::npos) << text;
  }
  fclose(f);
  unlink(path);
  const int64_t total = int64_t{kThreads} * kIterations;
  EXPECT_EQ(blocking, total);
  EXPECT_EQ(returning, total);
  EXPECT_EQ(unlocks, total);
  EXPECT_EQ(lines, 3 * total);
  EXPECT_EQ(invariant_calls.load(), 2 * total);
  EXPECT_EQ(invariant_failures.load(), 0);
  EXPECT_EQ(state.a, total);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
