// The per-thread semaphore against std::binary_semaphore (C++20) as a
// semantic peer: the same scripts of posts and waits give the same results
// on both, a past deadline neither waits for nor takes a post on both,
// and a sleeper is woken by a release from another thread on both. Two
// posts in a row go to std::counting_semaphore<2>, since a binary
// semaphore may not hold two.

#include <atomic>
#include <chrono>
#include <semaphore>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/synchronization/testing/timed_wait.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using std::chrono::steady_clock;

constexpr auto kShort = std::chrono::milliseconds(10);

// A script: 'P' posts (release), 'W' waits long (answer expected
// quickly), 'T' waits kShort on the steady clock, 'A' waits until kShort
// from now on the realtime clock. The result is one character per wait:
// '1' woken, '0' timed out.
template <typename Semaphore>
std::string RunPeer(const std::string& script) {
  Semaphore sem(0);
  std::string results;
  for (char op : script) {
    switch (op) {
      case 'P':
        sem.release();
        break;
      case 'W':
        results += sem.try_acquire_for(std::chrono::seconds(10)) ? '1' : '0';
        break;
      case 'T':
        results += sem.try_acquire_for(kShort) ? '1' : '0';
        break;
      case 'A':
        results +=
            sem.try_acquire_until(std::chrono::system_clock::now() + kShort)
                ? '1'
                : '0';
        break;
    }
  }
  return results;
}

std::string RunOurs(const std::string& script) {
  std::string results;
  std::thread([&] {
    const base_internal::ThreadIdentity* self =
        GetOrCreateCurrentThreadIdentity();
    for (char op : script) {
      switch (op) {
        case 'P':
          PerThreadSem::Post(self);
          break;
        case 'W':
          results += PerThreadSem::Wait(KernelTimeout(Seconds(10))) ? '1' : '0';
          break;
        case 'T':
          results +=
              PerThreadSem::Wait(KernelTimeout(Milliseconds(10))) ? '1' : '0';
          break;
        case 'A':
          results += PerThreadSem::Wait(KernelTimeout(Now() + Milliseconds(10)))
                         ? '1'
                         : '0';
          break;
      }
    }
  }).join();
  return results;
}

TEST(PerThreadSemOracle, ScriptsGiveTheSameResultsAsTheStandardSemaphore) {
  // Scripts that never hold more than one post.
  const char* kBinaryScripts[] = {
      "PW",      // post before wait
      "T",       // nothing posted: timeout
      "A",       // the same with a realtime deadline
      "PWPWT",   // post, wait, post, wait, then a timeout
      "PTA",     // a post is consumed once
      "TPWAPA",  // a timeout leaves nothing behind
  };
  for (const char* script : kBinaryScripts) {
    SCOPED_TRACE(script);
    EXPECT_EQ(RunOurs(script), RunPeer<std::binary_semaphore>(script));
  }
  const char* kTwoPostScripts[] = {
      "PPWWT",  // two posts, two waits, then a timeout
      "PPTWA",  // the second post outlives the first wait
  };
  for (const char* script : kTwoPostScripts) {
    SCOPED_TRACE(script);
    EXPECT_EQ(RunOurs(script), RunPeer<std::counting_semaphore<2>>(script));
  }
}

// No bound is put on how long the waits take, since none holds on every
// machine; instead the deadlines lie far in the past, so that a wait that
// misread one as a deadline to come, or that waited for a post, would
// block for an hour or for ever, and the test's TIMEOUT fails it. On both
// semaphores the expired waits leave a later post to the next wait.
TEST(PerThreadSemOracle, PastDeadlineReturnsPromptlyLikeTheStandardSemaphore) {
  std::binary_semaphore peer(0);
  EXPECT_FALSE(peer.try_acquire_until(std::chrono::system_clock::now() -
                                      std::chrono::hours(1)));
  EXPECT_FALSE(peer.try_acquire_for(-std::chrono::hours(1)));
  std::thread([&peer] { peer.release(); }).join();
  EXPECT_TRUE(peer.try_acquire_for(-std::chrono::hours(1)));
  EXPECT_FALSE(peer.try_acquire_for(-std::chrono::hours(1)));

  const base_internal::ThreadIdentity* self =
      GetOrCreateCurrentThreadIdentity();
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(Now() - Hours(1))));
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(InfinitePast())));
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(-Hours(1))));
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(-InfiniteDuration())));
  // Posted from another thread only once the waits have returned.
  std::thread([self] { PerThreadSem::Post(self); }).join();
  EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout(-Hours(1))));
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(-Hours(1))));
}

// The two waits' spans together lie well inside the test's 60 s TIMEOUT,
// so that posts late enough to make the timeouts legitimate are seen as
// such before the runner kills the test.
TEST(PerThreadSemOracle, SleeperIsWokenFromAnotherThreadLikeTheStandardOne) {
  constexpr auto kSpan = std::chrono::seconds(20);
  std::binary_semaphore peer(0);
  std::atomic<const base_internal::ThreadIdentity*> sleeper_identity{nullptr};
  bool ours = false;
  bool theirs = false;
  steady_clock::time_point ours_began, theirs_began;
  std::thread sleeper([&] {
    sleeper_identity = GetOrCreateCurrentThreadIdentity();
    ours_began = steady_clock::now();
    ours = PerThreadSem::Wait(KernelTimeout(FromChrono(kSpan)));
    theirs_began = steady_clock::now();
    theirs = peer.try_acquire_for(kSpan);
  });
  while (sleeper_identity.load() == nullptr) std::this_thread::yield();
  SleepFor(Milliseconds(10));
  PerThreadSem::Post(sleeper_identity.load());
  const auto ours_posted = steady_clock::now();
  SleepFor(Milliseconds(10));
  peer.release();
  const auto theirs_posted = steady_clock::now();
  sleeper.join();
  // Either wait may time out only if its post came after its deadline,
  // which a slow machine may make so: the reads around the calls tell.
  EXPECT_TRUE(ours || TimeoutIsLegitimate(ours_began + kSpan, ours_posted));
  EXPECT_TRUE(theirs ||
              TimeoutIsLegitimate(theirs_began + kSpan, theirs_posted));
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
