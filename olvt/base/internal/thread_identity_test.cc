// Identity binding: per thread, null before the first binding, handed to
// the first reclaimer at thread exit, with the signal mask left as it was.

#include "olvt/base/internal/thread_identity.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// Stand-ins for identity records: only their addresses matter here.
char identities[4];
ThreadIdentity* Identity(int i) {
  return reinterpret_cast<ThreadIdentity*>(&identities[i]);
}

std::atomic<void*> reclaimed_by_first{nullptr};
std::atomic<void*> reclaimed_by_second{nullptr};
void FirstReclaimer(void* identity) { reclaimed_by_first = identity; }
void SecondReclaimer(void* identity) { reclaimed_by_second = identity; }

// Each test runs in a process of its own, so "first binding in the process"
// means first in the test.
TEST(ThreadIdentity, NullOnEveryThreadBeforeTheFirstBinding) {
  EXPECT_EQ(CurrentThreadIdentityIfPresent(), nullptr);
  ThreadIdentity* seen = Identity(0);
  std::thread([&] { seen = CurrentThreadIdentityIfPresent(); }).join();
  EXPECT_EQ(seen, nullptr);
}

TEST(ThreadIdentity, BindingIsPerThread) {
  SetCurrentThreadIdentity(Identity(0), FirstReclaimer);
  EXPECT_EQ(CurrentThreadIdentityIfPresent(), Identity(0));
  ThreadIdentity* before = Identity(3);
  ThreadIdentity* after = nullptr;
  std::thread([&] {
    before = CurrentThreadIdentityIfPresent();
    SetCurrentThreadIdentity(Identity(1), FirstReclaimer);
    after = CurrentThreadIdentityIfPresent();
  }).join();
  EXPECT_EQ(before, nullptr);
  EXPECT_EQ(after, Identity(1));
  EXPECT_EQ(CurrentThreadIdentityIfPresent(), Identity(0));
  ClearCurrentThreadIdentity();  // does nothing: the binding stays
  EXPECT_EQ(CurrentThreadIdentityIfPresent(), Identity(0));
}

TEST(ThreadIdentity, FirstReclaimerReceivesTheIdentityAtThreadExit) {
  std::thread([] {
    SetCurrentThreadIdentity(Identity(1), FirstReclaimer);
  }).join();
  EXPECT_EQ(reclaimed_by_first.load(), Identity(1));
  std::thread([] {
    SetCurrentThreadIdentity(Identity(2), SecondReclaimer);
  }).join();
  EXPECT_EQ(reclaimed_by_first.load(), Identity(2));
  EXPECT_EQ(reclaimed_by_second.load(), nullptr);
}

TEST(ThreadIdentity, BindingLeavesTheSignalMaskAsItWas) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  sigset_t before;
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  SetCurrentThreadIdentity(Identity(0), FirstReclaimer);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int sig = 1; sig < NSIG; ++sig) {
    EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
  }
  pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
