// The per-thread semaphore through its hooks, and the identities it lives
// in: creation, alignment, reuse after thread exit, the fields reset on
// reuse and the pending post kept across it, the blocked counter and the
// ticker's idle marking. Each test runs in a process of its own, so the
// free list starts empty in every test.

#include "olvt/synchronization/internal/per_thread_sem.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/waiter_base.h"
#include "olvt/time/clock.h"
#include "olvt/time/testing/voluntary_switches.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using base_internal::PerThreadSynch;
using base_internal::ThreadIdentity;
using time_internal::VoluntarySwitches;
// The identity a fresh thread is given.
ThreadIdentity* IdentityOfNewThread() {
  ThreadIdentity* identity = nullptr;
  std::thread([&] { identity = GetOrCreateCurrentThreadIdentity(); }).join();
  return identity;
}

bool IsAligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % PerThreadSynch::kAlignment == 0;
}

TEST(ThreadIdentity, CreatedOnFirstNeedBoundAndAligned) {
  EXPECT_EQ(base_internal::CurrentThreadIdentityIfPresent(), nullptr);
  ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(base_internal::CurrentThreadIdentityIfPresent(), self);
  EXPECT_EQ(GetOrCreateCurrentThreadIdentity(), self);
  EXPECT_TRUE(IsAligned(self));
  EXPECT_EQ(self->per_thread_synch.thread_identity(), self);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&self->per_thread_synch) & 0xFF, 0u);
  EXPECT_EQ(self->per_thread_synch.queue_state.load(),
            PerThreadSynch::kStateAvailable);
  EXPECT_EQ(self->wait_start_tick.load(), 0);
  EXPECT_FALSE(self->idle.load());
}

TEST(ThreadIdentity, ExitedThreadsIdentityIsReusedWithItsAlignment) {
  ThreadIdentity* first = IdentityOfNewThread();
  ThreadIdentity* second = IdentityOfNewThread();
  EXPECT_EQ(second, first);
  EXPECT_TRUE(IsAligned(second));
  // Two threads alive at once have two identities.
  ThreadIdentity* mine = GetOrCreateCurrentThreadIdentity();
  EXPECT_EQ(mine, first);
  ThreadIdentity* other = IdentityOfNewThread();
  EXPECT_NE(other, mine);
  EXPECT_TRUE(IsAligned(other));
}

TEST(ThreadIdentity, ReuseResetsTheWaiterNodeAndFreesHeldLocks) {
  // The held-locks record comes from an arena of its own, which can be
  // deleted only once every block in it has been freed.
  base_internal::LowLevelAlloc::Arena* arena =
      base_internal::LowLevelAlloc::NewArena(0);
  ThreadIdentity* used = nullptr;
  std::atomic<int> counter{0};
  std::thread([&] {
    used = GetOrCreateCurrentThreadIdentity();
    PerThreadSynch* pts = &used->per_thread_synch;
    pts->next.store(pts);
    pts->skip = pts;
    pts->skip_allowed = pts->woken = pts->is_cond_wait = true;
    pts->maybe_unlocking = pts->suppress_fatal_errors = true;
    pts->sched_priority = 7;
    pts->queue_state.store(PerThreadSynch::kStateQueued);
    pts->waitp = reinterpret_cast<SynchWaitParams*>(pts);
    pts->reader_count = 3;
    pts->next_priority_check = 99;
    pts->held_locks = static_cast<SynchLocksHeld*>(
        base_internal::LowLevelAlloc::AllocWithArena(64, arena));
    PerThreadSem::SetThreadBlockedCounter(&counter);
    used->tick_count.store(5);
    used->idle.store(true);
  }).join();
  EXPECT_TRUE(base_internal::LowLevelAlloc::DeleteArena(arena))
      << "the exiting thread's held-locks record was freed";

  ThreadIdentity* reused = GetOrCreateCurrentThreadIdentity();
  ASSERT_EQ(reused, used);
  const PerThreadSynch& pts = reused->per_thread_synch;
  EXPECT_EQ(pts.next.load(), nullptr);
  EXPECT_EQ(pts.skip, nullptr);
  EXPECT_FALSE(pts.skip_allowed || pts.woken || pts.is_cond_wait ||
               pts.maybe_unlocking || pts.suppress_fatal_errors);
  EXPECT_EQ(pts.sched_priority, 0);
  EXPECT_EQ(pts.queue_state.load(), PerThreadSynch::kStateAvailable);
  EXPECT_EQ(pts.waitp, nullptr);
  EXPECT_EQ(pts.reader_count, 0);
  EXPECT_EQ(pts.next_priority_check, 0);
  EXPECT_EQ(pts.held_locks, nullptr);
  EXPECT_EQ(PerThreadSem::GetThreadBlockedCounter(), nullptr);
  EXPECT_EQ(reused->tick_count.load(), 0);
  EXPECT_EQ(reused->wait_start_tick.load(), 0);
  EXPECT_FALSE(reused->idle.load());
  EXPECT_EQ(reused->free_next, nullptr);
}

// A post that reaches an identity after its thread exited stays pending:
// the next thread given that identity sees one early return from a wait,
// which callers tolerate by re-checking their condition, and then waits
// normally.
TEST(ThreadIdentity, StalePostToARecycledIdentityIsOneEarlyReturn) {
  ThreadIdentity* gone = IdentityOfNewThread();
  PerThreadSem::Post(gone);
  ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
  ASSERT_EQ(self, gone);
  const long switches = VoluntarySwitches();
  EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout(Seconds(10))));
  // The stale post is consumed without sleeping.
  EXPECT_EQ(VoluntarySwitches(), switches);
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(Milliseconds(10))));
}

TEST(PerThreadSem, PostBeforeWaitTwoPostsTwoWaitsThenTimeout) {
  ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
  PerThreadSem::Post(self);
  EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout()));
  PerThreadSem::Post(self);
  PerThreadSem::Post(self);
  EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout(Seconds(10))));
  EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout(Now() + Seconds(10))));
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(Milliseconds(10))));
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(Now() + Milliseconds(10))));
  // A wait over leaves no trace of itself.
  EXPECT_EQ(self->wait_start_tick.load(), 0);
  EXPECT_FALSE(self->idle.load());
}

TEST(PerThreadSem, WaitCreatesTheIdentityOfAThreadWithout) {
  std::thread([] {
    EXPECT_EQ(base_internal::CurrentThreadIdentityIfPresent(), nullptr);
    EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(-Seconds(1))));
    EXPECT_NE(base_internal::CurrentThreadIdentityIfPresent(), nullptr);
  }).join();
}

TEST(PerThreadSem, BlockedCounterCountsTheThreadWhileItSleeps) {
  std::atomic<int> blocked{0};
  ThreadIdentity* sleeper_identity = nullptr;
  std::atomic<bool> ready{false};
  std::thread sleeper([&] {
    PerThreadSem::SetThreadBlockedCounter(&blocked);
    EXPECT_EQ(PerThreadSem::GetThreadBlockedCounter(), &blocked);
    sleeper_identity = GetOrCreateCurrentThreadIdentity();
    ready = true;
    EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout()));
  });
  while (!ready) std::this_thread::yield();
  // Until the sleeper counts itself, however long that takes: with no
  // give-up, a counter that is never raised hangs the test until its
  // TIMEOUT fails it.
  while (blocked.load() == 0) SleepFor(Milliseconds(1));
  EXPECT_EQ(blocked.load(), 1);
  EXPECT_NE(sleeper_identity->wait_start_tick.load(), 0)
      << "a wait in progress never shows a start tick of 0";
  PerThreadSem::Post(sleeper_identity);
  sleeper.join();
  EXPECT_EQ(blocked.load(), 0);
  // The caller's own counter is separate.
  EXPECT_EQ(PerThreadSem::GetThreadBlockedCounter(), nullptr);
}

// The ticker pokes a thread that has waited more than the idle period;
// the thread wakes, marks itself idle and waits on until a real post.
TEST(PerThreadSem, TickerMarksALongWaiterIdle) {
  ThreadIdentity* sleeper_identity = nullptr;
  std::atomic<bool> ready{false};
  std::atomic<bool> returned{false};
  std::thread sleeper([&] {
    sleeper_identity = GetOrCreateCurrentThreadIdentity();
    ready = true;
    EXPECT_TRUE(PerThreadSem::Wait(KernelTimeout()));
    returned = true;
  });
  while (!ready) std::this_thread::yield();
  while (sleeper_identity->wait_start_tick.load() == 0) {
    std::this_thread::yield();
  }
  for (int i = 0; i < WaiterBase::kIdlePeriods; ++i) {
    PerThreadSem::Tick(sleeper_identity);
  }
  SleepFor(Milliseconds(20));
  EXPECT_FALSE(sleeper_identity->idle.load()) << "not past the idle period";
  // Ticked until it marks itself idle, however long that takes: with no
  // give-up, a sleeper that never does hangs the test until its TIMEOUT
  // fails it.
  while (!sleeper_identity->idle.load()) {
    PerThreadSem::Tick(sleeper_identity);
    SleepFor(Milliseconds(1));
  }
  EXPECT_TRUE(sleeper_identity->idle.load());
  EXPECT_FALSE(returned.load()) << "a poke is not a post";
  PerThreadSem::Post(sleeper_identity);
  sleeper.join();
  EXPECT_FALSE(sleeper_identity->idle.load());
  EXPECT_EQ(sleeper_identity->wait_start_tick.load(), 0);
}

TEST(PerThreadSem, TickOfAThreadNotWaitingOnlyCounts) {
  ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
  for (int i = 0; i < 3 * WaiterBase::kIdlePeriods; ++i) {
    PerThreadSem::Tick(self);
  }
  EXPECT_EQ(self->tick_count.load(), 3 * WaiterBase::kIdlePeriods);
  EXPECT_FALSE(self->idle.load());
  // No poke was left behind as a post.
  EXPECT_FALSE(PerThreadSem::Wait(KernelTimeout(Milliseconds(10))));
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
