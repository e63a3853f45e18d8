// SpinLock: mutual exclusion under contention, sleeping in the kernel, the
// lock word's bits, the wait-time encoding and the contention profiler.

#include "olvt/base/internal/spinlock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/cycleclock.h"
#include "olvt/base/internal/spinlock_wait.h"
#include "olvt/base/internal/sysinfo.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

struct SpinLockTestPeer {
  static uint32_t Word(const SpinLock& l) {
    return l.lockword_.load(std::memory_order_relaxed);
  }
  static uint32_t Encode(int64_t start, int64_t end) {
    return SpinLock::EncodeWaitCycles(start, end);
  }
  static int64_t Decode(uint32_t word) {
    return SpinLock::DecodeWaitCycles(word);
  }
};

namespace {

using Peer = SpinLockTestPeer;

// Both constructors are constant expressions: a static lock works before
// any constructor has run.
OLVT_CONST_INIT SpinLock static_kernel_lock(kSchedKernelOnly);
OLVT_CONST_INIT SpinLock static_cooperative_lock;

// The contention profiler sees every lock of the process; it counts only
// the lock a test points it at.
std::atomic<const void*> profiled_lock{nullptr};
std::atomic<int> profiler_calls{0};
std::atomic<int64_t> profiled_wait{0};
void Profiler(const void* lock, int64_t wait_cycles) {
  if (lock != profiled_lock.load()) return;
  profiler_calls.fetch_add(1);
  profiled_wait.store(wait_cycles);
}
void InstallProfiler() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterSpinLockProfiler(Profiler); });
}

// The scheduler state letter of a thread of this process ('R' running,
// 'S' sleeping), from /proc; '?' when it cannot be read.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  // "tid (comm) S ...": the state follows the last ')'.
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return '?';
  return text[paren + 2];
}

class SpinLockModes : public ::testing::TestWithParam<SchedulingMode> {};

TEST_P(SpinLockModes, ThreadsTimesIncrementsGiveTheExactCount) {
  const int threads = std::max(4, NumCPUs());
  constexpr int kIncrements = 20000;
  SpinLock lock(GetParam());
  int64_t count = 0;
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (!go.load()) {
      }
      for (int i = 0; i < kIncrements; ++i) {
        SpinLockHolder holder(&lock);
        ++count;
      }
    });
  }
  go = true;
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(count, int64_t{threads} * kIncrements);
  // Free again, with only the mode bit left.
  EXPECT_EQ(Peer::Word(lock),
            GetParam() == kSchedCooperativeAndKernel ? 2u : 0u);
}

TEST_P(SpinLockModes, LockSetsTheHeldBitAndUnlockKeepsOnlyTheModeBit) {
  SpinLock lock(GetParam());
  const uint32_t mode_bit = GetParam() == kSchedCooperativeAndKernel ? 2 : 0;
  EXPECT_EQ(Peer::Word(lock), mode_bit);
  lock.lock();
  EXPECT_EQ(Peer::Word(lock), mode_bit | 1);
  lock.AssertHeld();
  lock.unlock();
  EXPECT_EQ(Peer::Word(lock), mode_bit);
}

INSTANTIATE_TEST_SUITE_P(BothModes, SpinLockModes,
                         ::testing::Values(kSchedKernelOnly,
                                           kSchedCooperativeAndKernel));

TEST(SpinLock, DefaultLockIsCooperativeAndStaticLocksWork) {
  EXPECT_EQ(Peer::Word(static_cooperative_lock), 2u);
  EXPECT_EQ(Peer::Word(static_kernel_lock), 0u);
  SpinLockHolder a(&static_kernel_lock);
  SpinLockHolder b(&static_cooperative_lock);
  EXPECT_EQ(Peer::Word(static_kernel_lock), 1u);
  EXPECT_EQ(Peer::Word(static_cooperative_lock), 3u);
}

// A waiter marks the word, sleeps in the kernel, and is woken by the
// holder's unlock. That unlock records nothing (the bare mark carries no
// wait); the waiter's own unlock reports how long it waited.
TEST(SpinLock, ContendedWaiterSleepsInTheKernelAndIsWoken) {
  InstallProfiler();
  SpinLock lock(kSchedKernelOnly);
  profiled_lock = &lock;
  profiler_calls = 0;

  lock.lock();
  const int64_t waiter_started = CycleClock::Now();
  std::atomic<pid_t> waiter_tid{0};
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    waiter_tid = GetTID();
    lock.lock();
    acquired = true;
    lock.unlock();
  });

  // Wait until the waiter has marked the word and sleeps, however long
  // that takes: with no wall-clock give-up, a waiter that never does hangs
  // the test until its TIMEOUT fails it.
  bool slept = false;
  while (!slept) {
    const pid_t tid = waiter_tid.load();
    slept =
        tid != 0 && Peer::Word(lock) == (1u | 8u) && ThreadState(tid) == 'S';
    if (!slept) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const uint32_t word_while_held = Peer::Word(lock);
  if (slept) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool acquired_while_held = acquired.load();
  // Released on every path, so that a failure cannot leave the waiter stuck.
  lock.unlock();
  waiter.join();
  const int64_t waited_at_most = CycleClock::Now() - waiter_started;
  ASSERT_TRUE(slept) << "waiter never slept; word " << word_while_held;
  EXPECT_FALSE(acquired_while_held);

  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(Peer::Word(lock), 0u);
  // Only the waiter's unlock reported, with a wait of at least the 20 ms the
  // lock was held after the waiter fell asleep.
  EXPECT_EQ(profiler_calls.load(), 1);
  EXPECT_GE(profiled_wait.load(), 20'000'000 - 128);
  EXPECT_LE(profiled_wait.load(), waited_at_most);
  profiled_lock = nullptr;
}

TEST(SpinLock, WaitCycleEncoding) {
  struct Case {
    int64_t start, end;
    uint32_t encoded;
  } const kCases[] = {
      {0, 0, 8},     // no measurable wait: the bare mark
      {0, 127, 8},   // below one 128-tick unit
      {0, 128, 16},  // one unit would read as the bare mark
      {0, 255, 16},
      {0, 256, 16},  // two units
      {0, 384, 24},
      {1000, 1000 + 128 * 12345, 12345u << 3},
      {0, int64_t{0x1FFFFFFF} << 7, 0xFFFFFFF8},
      {0, (int64_t{0x1FFFFFFF} << 7) + 1000000, 0xFFFFFFF8},  // clamped
      {0, std::numeric_limits<int64_t>::max(), 0xFFFFFFF8},
      {500, 0, 8},  // a clock that went back: no wait
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.end - c.start);
    EXPECT_EQ(Peer::Encode(c.start, c.end), c.encoded);
  }
}

TEST(SpinLock, WaitCyclesRoundTripToWholeUnits) {
  for (int64_t wait = 256; wait < (int64_t{1} << 36); wait = wait * 3 + 7) {
    SCOPED_TRACE(wait);
    const uint32_t word = Peer::Encode(0, wait) | 1;  // held, as stored
    EXPECT_EQ(Peer::Decode(word), wait & ~int64_t{127});
  }
  EXPECT_EQ(Peer::Decode(0xFFFFFFFF), int64_t{0x1FFFFFFF} << 7);
  EXPECT_EQ(Peer::Decode(7), 0);
}

TEST(SpinLock, AssertHeldOnAFreeLockIsFatal) {
  SpinLock lock;
  EXPECT_DEATH(lock.AssertHeld(),
               "\\[spinlock.h : [0-9]+\\] RAW: thread should hold the lock "
               "on SpinLock");
}

TEST(SpinLockSuggestedDelayNS, StaysInItsRange) {
  struct Case {
    int loop;
    int low;
  } const kCases[] = {
      {0, 131072},    {7, 131072},
      {8, 262144},    {31, 1048576},
      {32, 2097152},  {-1, 2097152},
      {100, 2097152}, {std::numeric_limits<int>::min(), 2097152},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.loop);
    for (int i = 0; i < 1000; ++i) {
      const int delay = SpinLockSuggestedDelayNS(c.loop);
      ASSERT_GE(delay, c.low);
      ASSERT_LT(delay, 2 * c.low);
    }
  }
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
