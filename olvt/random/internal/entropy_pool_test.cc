// The entropy pools: one pool entry against RandenSlow on a known seed, the
// process-wide pools from many threads, and fresh pools after fork(), with
// every pool lock kept by its holder across a fork that races the set-up.

#include "olvt/random/internal/entropy_pool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/random/internal/randen_slow.h"

// Under AddressSanitizer or ThreadSanitizer the process allocates through
// the sanitizer's runtime rather than glibc's malloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OLVT_ENTROPY_POOL_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OLVT_ENTROPY_POOL_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

constexpr size_t kWords = RandenPoolEntry::kStateWords;

struct KnownEntry {
  KnownEntry() {
    for (size_t i = 0; i < kWords; ++i)
      seed[i] = static_cast<uint32_t>(i * 0x9E3779B9u);
    entry.Init(MakeConstSpan(seed, kWords));
    std::memcpy(state, seed, sizeof(state));
  }
  // The reference: the next permuted state, as the pool will produce it.
  const unsigned char* Permute() {
    RandenSlow::Generate(kRandenRoundKeys, state);
    return reinterpret_cast<const unsigned char*>(state);
  }
  uint32_t seed[kWords];
  alignas(16) uint32_t state[kWords];
  RandenPoolEntry entry;
};

TEST(RandenPoolEntry, IsAlignedToACacheLine) {
  static_assert(alignof(RandenPoolEntry) == 64);
  auto* entry = new RandenPoolEntry();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(entry) % 64, 0u);
  delete entry;
}

TEST(RandenPoolEntry, FirstRequestPermutesBeforeHandingOutBytes) {
  KnownEntry known;
  unsigned char out[16];
  known.entry.Fill(out, sizeof(out));
  const unsigned char* state = known.Permute();
  // The first 16 bytes (the capacity) are skipped.
  EXPECT_EQ(0, std::memcmp(out, state + 16, sizeof(out)));
}

TEST(RandenPoolEntry, ZeroBytesCopyNothing) {
  KnownEntry known;
  unsigned char out[4] = {1, 2, 3, 4};
  known.entry.Fill(out, 0);
  EXPECT_EQ(out[0], 1);
  // Nothing consumed either: the next request starts at the first word.
  known.entry.Fill(out, 4);
  EXPECT_EQ(0, std::memcmp(out, known.Permute() + 16, 4));
}

TEST(RandenPoolEntry, RequestOf241BytesRunsThePermutationTwice) {
  KnownEntry known;
  unsigned char out[241];
  known.entry.Fill(out, sizeof(out));
  const unsigned char* first = known.Permute();
  EXPECT_EQ(0, std::memcmp(out, first + 16, 240));
  const unsigned char* second = known.Permute();
  EXPECT_EQ(out[240], second[16]);
  // The rest of that word is skipped: the next byte is word 5's first.
  unsigned char next;
  known.entry.Fill(&next, 1);
  EXPECT_EQ(next, second[20]);
}

TEST(RandenPoolEntry, PartlyUsedWordsAreDiscarded) {
  KnownEntry known;
  unsigned char a[2], b[2], c[6], d[4];
  known.entry.Fill(a, 2);
  known.entry.Fill(b, 2);
  known.entry.Fill(c, 6);
  known.entry.Fill(d, 4);
  const unsigned char* state = known.Permute();
  EXPECT_EQ(0, std::memcmp(a, state + 16, 2));  // word 4
  EXPECT_EQ(0, std::memcmp(b, state + 20, 2));  // word 5
  EXPECT_EQ(0, std::memcmp(c, state + 24, 6));  // words 6 and 7 (half)
  EXPECT_EQ(0, std::memcmp(d, state + 32, 4));  // word 8
}

TEST(RandenPoolEntry, LongRequestsChainPermutations) {
  KnownEntry known;
  std::vector<unsigned char> out(1000);
  known.entry.Fill(out.data(), out.size());
  size_t offset = 0;
  while (offset < out.size()) {
    const unsigned char* state = known.Permute();
    const size_t n = std::min<size_t>(240, out.size() - offset);
    ASSERT_EQ(0, std::memcmp(out.data() + offset, state + 16, n)) << offset;
    offset += n;
  }
}

TEST(GetEntropyFromRandenPool, HandsOutFreshBytes) {
  std::set<std::array<uint32_t, 8>> seen;
  for (int i = 0; i < 1000; ++i) {
    std::array<uint32_t, 8> seed;
    GetEntropyFromRandenPool(seed.data(), sizeof(seed));
    EXPECT_TRUE(seen.insert(seed).second) << i;
  }
  unsigned char untouched = 0xAB;
  GetEntropyFromRandenPool(&untouched, 0);
  EXPECT_EQ(untouched, 0xAB);
}

TEST(GetEntropyFromRandenPoolStress, ManyThreadsDrawDistinctSeeds) {
  constexpr int kThreads = 24;  // three per pool
  constexpr int kDraws = 2000;
  std::vector<std::vector<std::array<uint32_t, 8>>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      drawn[t].resize(kDraws);
      for (auto& seed : drawn[t]) {
        GetEntropyFromRandenPool(seed.data(), sizeof(seed));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::array<uint32_t, 8>> all;
  for (const auto& list : drawn) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), size_t{kThreads} * kDraws);
}

TEST(GetEntropyFromRandenPool, ParentAndChildOfForkDrawDifferentBytes) {
  uint32_t warm[4];
  GetEntropyFromRandenPool(warm, sizeof(warm));  // pools exist before fork
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    uint32_t child[8];
    GetEntropyFromRandenPool(child, sizeof(child));
    const bool ok = write(fds[1], child, sizeof(child)) == sizeof(child);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  uint32_t parent[8];
  GetEntropyFromRandenPool(parent, sizeof(parent));
  uint32_t child[8] = {};
  ASSERT_EQ(read(fds[0], child, sizeof(child)),
            static_cast<ssize_t>(sizeof(child)));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(0, std::memcmp(parent, child, sizeof(parent)));
}

// Forks 20 times while four threads draw, starting before the pools exist
// (but under a sanitizer, below), and exits 0 when every child could draw and
// exit. Each drawer makes at most kDrawsPerThread draws, so the work is bounded
// however long the forks take; a drawer that is done waits to be joined rather
// than ending, since a thread that has ended unjoined at a fork is a leak to
// the thread sanitizer in the child. No alarm ends a child that hangs (on a
// lock it inherited held, say), since a child that is merely slow could outlast
// any alarm: it hangs the test until its TIMEOUT fails it.
void ForkWhileOtherThreadsDraw() {
  constexpr int kDrawsPerThread = 100000;
#ifdef OLVT_ENTROPY_POOL_TEST_SANITIZER_ALLOCATOR
  // The sanitizers' allocators of this toolchain are not held across fork:
  // a child forked while a drawer allocated inside the pools' set-up would
  // wait for ever on the sanitizer's lock, not on one of the library's.
  // Here the pools exist before the drawers start; fork_test's PoolSetUp
  // row forks during the set-up, ordered by events, under every build.
  uint32_t warm[8];
  GetEntropyFromRandenPool(warm, sizeof(warm));
#endif
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      uint32_t seed[8];
      for (int i = 0; i < kDrawsPerThread && !stopping.load(); ++i) {
        GetEntropyFromRandenPool(seed, sizeof(seed));
      }
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&stop] { return stop; });
    });
  }
  bool all_ok = true;
  for (int i = 0; i < 20; ++i) {
    const pid_t pid = fork();
    if (pid < 0) std::_Exit(2);
    if (pid == 0) {
      uint32_t seed[64];
      GetEntropyFromRandenPool(seed, sizeof(seed));
      _exit(0);
    }
    int status = 0;
    all_ok &= waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0;
  }
  stopping = true;
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
  }
  cv.notify_all();
  for (std::thread& t : threads) t.join();
  std::_Exit(all_ok ? 0 : 1);
}

TEST(GetEntropyFromRandenPoolStress, ForkWhileOtherThreadsDraw) {
  // The pools' locks are held across fork, so a child never inherits a
  // half-updated pool, and a fork during the pools' set-up leaves the
  // child able to set them up itself. The death-test process is a fresh
  // one, in which the pools do not exist yet when the threads start.
  EXPECT_EXIT(ForkWhileOtherThreadsDraw(), ::testing::ExitedWithCode(0), "");
}

// The pools' set-up finishing in another thread after the fork prepare
// handler found none and locked nothing, but before the parent handler
// runs. A third thread then holds every pool's lock, as drawers inside
// their fills would: the parent handler must not release a lock it never
// took. The set-up is held on its hook and let go from the prepare hook,
// so the order is fixed by events, not by timing.
std::atomic<bool> set_up_parked{false};
std::atomic<bool> set_up_released{false};
std::atomic<bool> lock_all_now{false};
std::atomic<bool> all_locked{false};
std::atomic<bool> prepare_hook_spent{false};

void ParkSetUp() {
  set_up_parked = true;
  while (!set_up_released.load()) std::this_thread::yield();
}

// At the end of the prepare handler (which found no pools): let the set-up
// finish, and have the third thread take every lock before the fork.
void FinishSetUpAndLockAll() {
  if (prepare_hook_spent.exchange(true)) return;
  set_up_released = true;
  while (RandenPoolForTesting(0) == nullptr) std::this_thread::yield();
  lock_all_now = true;
  while (!all_locked.load()) std::this_thread::yield();
}

[[noreturn]] void ForkWhileSetUpFinishes() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  SetRandenPoolHooksForTesting(ParkSetUp, FinishSetUpAndLockAll);
  std::thread setter([] {
    uint32_t words[8];
    GetEntropyFromRandenPool(words, sizeof(words));
  });
  std::atomic<bool> check_now{false};
  std::thread holder([&check_now]() OLVT_NO_THREAD_SAFETY_ANALYSIS {
    while (!lock_all_now.load()) std::this_thread::yield();
    for (size_t i = 0; i < 8; ++i) RandenPoolForTesting(i)->LockForFork();
    all_locked = true;
    while (!check_now.load()) std::this_thread::yield();
    // Mutual exclusion: each lock is still this thread's (FATAL if not).
    for (size_t i = 0; i < 8; ++i) {
      RandenPoolForTesting(i)->AssertLockHeld();
      RandenPoolForTesting(i)->UnlockAfterFork();
    }
  });
  while (!set_up_parked.load()) std::this_thread::yield();
  const pid_t pid = fork();
  if (pid < 0) std::_Exit(2);
  if (pid == 0) {
    // The set-up thread and the lock holder do not exist here: the child
    // must set up pools of its own. The alarm tells a hang from a finish.
    SetRandenPoolHooksForTesting(nullptr, nullptr);
    alarm(60);
    uint32_t words[64];
    GetEntropyFromRandenPool(words, sizeof(words));
    _exit(0);
  }
  check_now = true;
  holder.join();
  setter.join();
  SetRandenPoolHooksForTesting(nullptr, nullptr);
  int status = 0;
  const bool child_ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
  std::_Exit(child_ok ? 0 : 1);
}

TEST(GetEntropyFromRandenPoolStress, ForkWhileSetUpFinishesKeepsEveryLock) {
  EXPECT_EXIT(ForkWhileSetUpFinishes(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
