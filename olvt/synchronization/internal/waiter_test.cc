// Every waiter kind against one contract: a post before the wait is kept,
// posts are counted, a poke wakes without a post, deadlines of both kinds
// expire (without waiting for or taking a post when already past), a
// sleeper is woken by a post from another thread, and an idle mark follows
// the ticks. The futex waiter's fatal path is reached by making the kernel
// refuse futex calls.

#include "olvt/synchronization/internal/waiter.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <semaphore.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/futex.h"
#include "olvt/synchronization/internal/futex_waiter.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/pthread_waiter.h"
#include "olvt/synchronization/internal/sem_waiter.h"
#include "olvt/synchronization/internal/stdcpp_waiter.h"
#include "olvt/synchronization/testing/timed_wait.h"
#include "olvt/time/clock.h"
#include "olvt/time/testing/voluntary_switches.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using std::chrono::steady_clock;
using time_internal::VoluntarySwitches;

// Deadlines of both kinds, `d` from now.
KernelTimeout Relative(Duration d) { return KernelTimeout(d); }
KernelTimeout Absolute(Duration d) { return KernelTimeout(Now() + d); }
using TimeoutMaker = KernelTimeout (*)(Duration);
constexpr struct {
  const char* name;
  TimeoutMaker make;
} kTimeoutKinds[] = {{"steady", Relative}, {"realtime", Absolute}};

template <typename W>
class WaiterTest : public ::testing::Test {};

using WaiterTypes =
    ::testing::Types<FutexWaiter, PthreadWaiter, SemWaiter, StdcppWaiter>;
class WaiterNames {
 public:
  template <typename W>
  static std::string GetName(int) {
    return W::kName;
  }
};
TYPED_TEST_SUITE(WaiterTest, WaiterTypes, WaiterNames);

TYPED_TEST(WaiterTest, PostBeforeWaitIsKept) {
  TypeParam w;
  // Once through first, so that the measured wait finds its code and data
  // in memory.
  w.Post();
  EXPECT_TRUE(w.Wait(KernelTimeout()));
  w.Post();
  const long switches = VoluntarySwitches();
  EXPECT_TRUE(w.Wait(KernelTimeout()));
  // The kept post is consumed without sleeping.
  EXPECT_EQ(VoluntarySwitches(), switches);
}

TYPED_TEST(WaiterTest, PostsAreCountedThenTheNextWaitTimesOut) {
  for (const auto& kind : kTimeoutKinds) {
    SCOPED_TRACE(kind.name);
    TypeParam w;
    w.Post();
    w.Post();
    EXPECT_TRUE(w.Wait(kind.make(Seconds(10))));
    EXPECT_TRUE(w.Wait(kind.make(Seconds(10))));
    const auto start = steady_clock::now();
    EXPECT_FALSE(w.Wait(kind.make(Milliseconds(20))));
    // The wait lasted at least until its deadline.
    EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(19));
  }
}

// No bound is put on how long the waits take, since none holds on every
// machine; instead the deadlines lie far in the past, so that a wait that
// misread one as a deadline to come, or that waited for a post, would
// block for an hour or for ever, and the test's TIMEOUT fails it.
TYPED_TEST(WaiterTest, PastDeadlineReturnsPromptly) {
  const KernelTimeout past[] = {
      KernelTimeout(-Hours(1)),            // steady, clamped to now
      KernelTimeout(-InfiniteDuration()),  // steady, clamped to now
      KernelTimeout(ZeroDuration()),       // steady, now
      KernelTimeout(Now() - Hours(1)),     // realtime, an hour ago
      KernelTimeout(UnixEpoch()),          // realtime, long ago
      KernelTimeout(InfinitePast()),       // realtime, clamped to the epoch
  };
  TypeParam w;
  for (const KernelTimeout& t : past) {
    std::atomic<bool> returned{false};
    // Posts only once the wait has returned, so that it cannot end a wait
    // that waited for a post.
    std::thread poster([&] {
      while (!returned.load()) SleepFor(Milliseconds(1));
      w.Post();
    });
    EXPECT_FALSE(w.Wait(t));
    returned = true;
    poster.join();
    // The expired wait took nothing from the later post: it is kept for the
    // next wait, whose deadline is just as far past, and only once.
    EXPECT_TRUE(w.Wait(t));
    EXPECT_FALSE(w.Wait(t));
  }
}

TYPED_TEST(WaiterTest, PokeWakesWithoutAPost) {
  TypeParam w;
  w.Poke();  // nobody sleeps: nothing is kept
  EXPECT_FALSE(w.Wait(KernelTimeout(Milliseconds(10))));
  w.Post();
  w.Poke();
  EXPECT_TRUE(w.Wait(KernelTimeout(Milliseconds(10))));
  EXPECT_FALSE(w.Wait(KernelTimeout(Milliseconds(10))));
}

// The two timed waits' spans together lie well inside the test's 60 s
// TIMEOUT, so that posts late enough to make the timeouts legitimate are
// seen as such before the runner kills the test.
TYPED_TEST(WaiterTest, SleeperIsWokenByAPostFromAnotherThread) {
  constexpr auto kSpan = std::chrono::seconds(20);
  for (const auto& kind : kTimeoutKinds) {
    SCOPED_TRACE(kind.name);
    TypeParam w;
    std::atomic<bool> woken{false};
    bool posted_in_time = false;
    bool relative = false;
    steady_clock::time_point wait_began;
    std::chrono::system_clock::time_point wait_began_realtime;
    std::thread sleeper([&] {
      wait_began = steady_clock::now();
      wait_began_realtime = std::chrono::system_clock::now();
      const KernelTimeout t = kind.make(FromChrono(kSpan));
      relative = t.is_relative_timeout();
      posted_in_time = w.Wait(t);
      woken = true;
    });
    SleepFor(Milliseconds(20));  // let it sleep, most likely
    const bool woken_before_post = woken.load();
    w.Post();
    const auto posted = steady_clock::now();
    const auto posted_realtime = std::chrono::system_clock::now();
    sleeper.join();
    EXPECT_TRUE(woken.load());
    // The wait may time out only if the post came after its deadline, on
    // the deadline's own clock, which a slow machine may make so: the reads
    // around the calls tell. A wait that ended before the post can only
    // have timed out so.
    const bool posted_late =
        relative
            ? TimeoutIsLegitimate(wait_began + kSpan, posted)
            : TimeoutIsLegitimate(wait_began_realtime + kSpan, posted_realtime);
    EXPECT_TRUE(posted_in_time || posted_late);
    EXPECT_TRUE(!woken_before_post || (!posted_in_time && posted_late));
  }
  TypeParam forever;
  std::thread sleeper([&] { EXPECT_TRUE(forever.Wait(KernelTimeout())); });
  SleepFor(Milliseconds(20));
  forever.Post();
  sleeper.join();
}

// A sleeper that is poked (as the ticker does) after more than the idle
// period of ticks wakes, marks itself idle and sleeps on.
TYPED_TEST(WaiterTest, PokedAfterTheIdlePeriodMarksItselfIdle) {
  TypeParam w;
  base_internal::ThreadIdentity* identity = nullptr;
  std::atomic<bool> ready{false};
  std::thread sleeper([&] {
    identity = GetOrCreateCurrentThreadIdentity();
    identity->wait_start_tick.store(1, std::memory_order_relaxed);
    ready = true;
    EXPECT_TRUE(w.Wait(KernelTimeout()));
  });
  while (!ready) std::this_thread::yield();
  identity->tick_count.store(1 + WaiterBase::kIdlePeriods,
                             std::memory_order_relaxed);
  w.Poke();  // not yet past the idle period
  SleepFor(Milliseconds(20));
  EXPECT_FALSE(identity->idle.load());
  identity->tick_count.store(2 + WaiterBase::kIdlePeriods,
                             std::memory_order_relaxed);
  // Poked until it marks itself idle, however long that takes: with no
  // give-up, a sleeper that never does hangs the test until its TIMEOUT
  // fails it.
  while (!identity->idle.load()) {
    w.Poke();
    SleepFor(Milliseconds(5));
  }
  EXPECT_TRUE(identity->idle.load());
  w.Post();
  sleeper.join();
}

TEST(Waiter, ThisBuildRunsTheSemaphoreOnTheFutex) {
  EXPECT_TRUE((std::is_same<Waiter, FutexWaiter>::value));
}

// The steps that the alternative waiters are made of are public members of
// these types (taking their addresses here would not compile otherwise).
TEST(Waiter, AlternativeWaitersExposeTheirSteps) {
  EXPECT_TRUE((std::is_same<decltype(&PthreadWaiter::TimedWait),
                            int (PthreadWaiter::*)(KernelTimeout)>::value));
  EXPECT_TRUE((std::is_same<decltype(&SemWaiter::TimedWait),
                            int (SemWaiter::*)(KernelTimeout)>::value));
  EXPECT_TRUE((std::is_same<decltype(&PthreadWaiter::InternalCondVarPoke),
                            void (PthreadWaiter::*)()>::value));
  EXPECT_TRUE((std::is_same<decltype(&StdcppWaiter::InternalCondVarPoke),
                            void (StdcppWaiter::*)()>::value));
}

// SemWaiter::TimedWait is one sem_timedwait on the waiter's semaphore: each
// step gives what glibc's sem_timedwait gives on a semaphore of its own, fed
// the same posts. A poke posts the semaphore without a pending wake-up, so
// the wake-up count is untouched by TimedWait.
TEST(SemWaiter, TimedWaitIsOneSemTimedwait) {
  SemWaiter w;
  sem_t oracle;
  ASSERT_EQ(sem_init(&oracle, 0, 0), 0);
  struct Step {
    const char* what;
    bool post_first;
    Duration from_now;
  };
  const Step steps[] = {
      {"past deadline", false, -Seconds(1)},
      {"posted, far deadline", true, Seconds(10)},
      {"nothing posted, near deadline", false, Milliseconds(10)},
      {"posted, past deadline", true, -Seconds(1)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.post_first) {
      w.Poke();
      ASSERT_EQ(sem_post(&oracle), 0);
    }
    const KernelTimeout t(Now() + step.from_now);
    const struct timespec abs = t.MakeAbsTimespec();
    errno = 0;
    const int got = w.TimedWait(t);
    const int got_errno = got == 0 ? 0 : errno;
    errno = 0;
    const int want = sem_timedwait(&oracle, &abs);
    const int want_errno = want == 0 ? 0 : errno;
    EXPECT_EQ(got, want);
    EXPECT_EQ(got_errno, want_errno);
  }
  sem_destroy(&oracle);
  EXPECT_FALSE(w.Wait(KernelTimeout(Milliseconds(10))));  // none pending
  w.Post();
  EXPECT_EQ(w.TimedWait(KernelTimeout(Seconds(10))), 0);  // the post's wake
  EXPECT_TRUE(w.Wait(KernelTimeout(Milliseconds(10))));   // its count
}

// InternalCondVarPoke, the signal inside Post and Poke, called with nobody
// else using the waiter: it wakes nobody and keeps nothing, and leaves a
// pending post pending.
template <typename W>
class CondVarPokeTest : public ::testing::Test {};
using CondVarPokeTypes = ::testing::Types<PthreadWaiter, StdcppWaiter>;
TYPED_TEST_SUITE(CondVarPokeTest, CondVarPokeTypes, WaiterNames);

TYPED_TEST(CondVarPokeTest, InternalCondVarPokeKeepsNothing) {
  TypeParam w;
  w.InternalCondVarPoke();
  EXPECT_FALSE(w.Wait(KernelTimeout(Milliseconds(10))));
  w.Post();
  w.InternalCondVarPoke();
  EXPECT_TRUE(w.Wait(KernelTimeout(Milliseconds(10))));
  EXPECT_FALSE(w.Wait(KernelTimeout(Milliseconds(10))));
}

// The futex calls themselves, with the results the futex(2) manual gives.
TEST(FutexImpl, ResultsAreZeroOrNegatedErrno) {
  std::atomic<int32_t> word{5};
  const struct timespec tiny = {0, 1000};
  // The word does not hold the value: EAGAIN at once.
  EXPECT_EQ(FutexImpl::WaitRelativeTimeout(&word, 4, &tiny), -EAGAIN);
  EXPECT_EQ(FutexImpl::WaitRelativeTimeout(&word, 5, &tiny), -ETIMEDOUT);
  const struct timespec past = {1, 0};  // one second after the epoch
  EXPECT_EQ(FutexImpl::WaitAbsoluteTimeout(&word, 5, &past), -ETIMEDOUT);
  const struct timespec bad = {0, 1000000000};
  EXPECT_EQ(FutexImpl::WaitRelativeTimeout(&word, 5, &bad), -EINVAL);
  EXPECT_EQ(FutexImpl::Wake(&word, 1), 0);
  // A word must be 4-byte aligned.
  alignas(8) char bytes[8] = {};
  auto* odd = reinterpret_cast<std::atomic<int32_t>*>(bytes + 1);
  EXPECT_EQ(FutexImpl::Wake(odd, 1), -EINVAL);
}

TEST(FutexWaiter, WaitUntilPicksTheCallForTheDeadline) {
  std::atomic<int32_t> word{0};
  EXPECT_EQ(FutexWaiter::WaitUntil(&word, 1, KernelTimeout()), -EAGAIN);
  EXPECT_EQ(FutexWaiter::WaitUntil(&word, 0, KernelTimeout(Milliseconds(1))),
            -ETIMEDOUT);
  EXPECT_EQ(
      FutexWaiter::WaitUntil(&word, 0, KernelTimeout(Now() + Milliseconds(1))),
      -ETIMEDOUT);
}

// Makes every later futex call of the calling thread fail with `err`.
bool FailFutexCalls(int err) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 0, 1),
      BPF_STMT(
          BPF_RET | BPF_K,
          SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {
      static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

void PokeWithFailingFutex() {
  FutexWaiter w;
  if (!FailFutexCalls(ENOSYS)) _exit(0);
  w.Poke();
}

void WaitWithFailingFutex() {
  FutexWaiter w;
  if (!FailFutexCalls(EPERM)) _exit(0);
  w.Wait(KernelTimeout(Milliseconds(1)));
}

TEST(FutexWaiterDeathTest, UnexpectedFutexErrorsAreFatal) {
  if (prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) {
    GTEST_SKIP() << "seccomp filters are not available here";
  }
  EXPECT_DEATH(PokeWithFailingFutex(),
               "\\[futex_waiter.cc : [0-9]+\\] RAW: Futex operation failed "
               "with error -38\n\n");
  EXPECT_DEATH(WaitWithFailingFutex(),
               "\\[futex_waiter.cc : [0-9]+\\] RAW: Futex operation failed "
               "with error -1\n\n");
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
