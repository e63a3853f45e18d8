// Mutex: exclusive and shared locking, Condition, conditional locks and
// waits with their timeouts, the guards, the asserts and misuse messages,
// the debug events with invariants, and the contention hooks.

#include "olvt/synchronization/mutex.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/debugging/testing/backtrace_unwinder.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/testing/mutex_test_peer.h"
#include "olvt/time/clock.h"

namespace olvt {
// Drives Mutex through its public calls while MutexTestPeer reads or sets the word behind it, so a
// test can check that no hold is left over, see that another thread is queued, or build a state
// that no legal call reaches. Tests that need a thread to be blocked first poll the word with
// WaitForWaiters, since a sleep cannot prove that it has blocked. Fatal texts are matched as
// regexes built with Literal; debug events are read back from captured stderr by EventLines and
// compared with Expected. The invariant switch, the debug record count, the unwinder and the hooks
// belong to the process, so what one test leaves in them reaches the tests that run after it.
OLVT_NAMESPACE_BEGIN
namespace {

using synchronization_internal::MutexTestPeer;
using ::testing::HasSubstr;

// The header's example, compiled as written.
bool ready = false;
void Use(int) {}
// The caller must set ready first: no other thread changes it, so LockWhen below would otherwise
// wait for ever.
void HeaderExample() {
  olvt::Mutex mu;
  int count = 0;  // guarded by mu
  {
    olvt::MutexLock l(&mu);
    ++count;
  }  // exclusive
  {
    olvt::ReaderMutexLock l(&mu);
    Use(count);
  }  // shared
  mu.LockWhen(olvt::Condition(&ready));
  mu.unlock();  // waits for it
}

// A regex matching `text` literally.
std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    // strchr also finds the terminator, so a NUL inside the text would be escaped like a
    // metacharacter. As an example, "(v & x)" becomes "\(v & x\)".
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

std::string PointerText(const void* p) {
  char buf[32];
  // Gives the same %p form as the messages under test. It serves for values that are equal in
  // parent and child, such as a made-up word; real addresses are matched with kAnyPointer.
  snprintf(buf, sizeof(buf), "%p", p);
  return buf;
}

// A death test's child is a new process at other addresses, so a mutex's
// address in its message is matched by form.
const char kAnyPointer[] = "0x[0-9a-f]+";

TEST(MutexTest, HeaderExampleRuns) {
  ready = true;
  HeaderExample();
}

TEST(MutexTest, ZeroStorageIsAnUnlockedMutex) {
  alignas(Mutex) unsigned char storage[sizeof(Mutex)];
  // No constructor runs on this storage: the zero bytes alone must act as a free mutex in both
  // modes.
  memset(storage, 0, sizeof(storage));
  Mutex* mu = reinterpret_cast<Mutex*>(storage);
  EXPECT_TRUE(mu->try_lock());
  mu->unlock();
  mu->lock_shared();
  mu->unlock_shared();
  // Not just free but zero again: neither mode may leave a reader count or a flag behind after its
  // last release.
  EXPECT_EQ(MutexTestPeer::Word(mu), 0);
  static_assert(sizeof(Mutex) == sizeof(intptr_t), "one word");
}

TEST(MutexTest, TryLockRespectsBothModes) {
  Mutex mu;
  ASSERT_TRUE(mu.try_lock());
  EXPECT_FALSE(mu.try_lock());
  EXPECT_FALSE(mu.try_lock_shared());
  mu.unlock();
  ASSERT_TRUE(mu.try_lock_shared());
  // Shared holds are counted, so this second one needs its own unlock_shared below before the word
  // can return to zero.
  ASSERT_TRUE(mu.try_lock_shared());
  EXPECT_FALSE(mu.try_lock());  // held shared: false, without blocking
  mu.unlock_shared();
  mu.unlock_shared();
  EXPECT_EQ(MutexTestPeer::Word(&mu), 0);
}

// A thread blocked in lock() makes the holder's word carry a queue.
void WaitForWaiters(Mutex* mu) {
  // Returns once a waiter is in the queue, which does not mean that it already sleeps. It spins
  // for ever if nobody comes to block, so the caller must hold the lock in a conflicting mode, or
  // know that the other thread waits for a condition that is still false.
  while ((MutexTestPeer::Word(mu) & MutexTestPeer::kMuWait) == 0) {
    std::this_thread::yield();
  }
}

TEST(MutexTest, TryLockSharedFailsWithAWaitingWriter) {
  Mutex mu;
  // Held shared, so that the writer has to queue and a further reader would be compatible with the
  // holder.
  mu.lock_shared();
  std::thread writer([&] {
    mu.lock();
    mu.unlock();
  });
  WaitForWaiters(&mu);
  // The only obstacle is the queued writer: the same call succeeds on a shared hold without
  // waiters, as TryLockRespectsBothModes shows.
  EXPECT_FALSE(mu.try_lock_shared());
  mu.unlock_shared();
  writer.join();
}

TEST(MutexTest, ConditionConstructorsEvaluate) {
  bool flag = false;
  int value = 0;
  struct Box {
    int n = 0;
    bool Positive() const { return n > 0; }
    bool Even() { return n % 2 == 0; }
  } box;
  // The conditions below are built once and evaluated twice, before and after the state changes,
  // so they must read it through their pointers. The functor is passed by address and has to
  // outlive its condition.
  auto functor = [&] { return value == 3; };

  const Condition from_bool(&flag);
  const Condition from_void([](void* p) { return *static_cast<int*>(p) == 3; },
                            &value);
  // The unary plus turns the lambda into a plain function pointer, from which the argument type
  // can be deduced; a closure object would not match such a parameter.
  const Condition from_typed(
      +[](int* p) { return *p == 3; }, &value);
  const Condition from_const_method(&box, &Box::Positive);
  const Condition from_method(&box, &Box::Even);
  const Condition from_functor(&functor);

  EXPECT_FALSE(from_bool.Eval());
  EXPECT_FALSE(from_void.Eval());
  EXPECT_FALSE(from_typed.Eval());
  EXPECT_FALSE(from_const_method.Eval());
  // The one condition that starts true: box.n is 0, which is even. Setting n to 1 below makes Even
  // false and Positive true, so the two method conditions swap their results.
  EXPECT_TRUE(from_method.Eval());
  EXPECT_FALSE(from_functor.Eval());
  flag = true;
  value = 3;
  box.n = 1;
  EXPECT_TRUE(from_bool.Eval());
  EXPECT_TRUE(from_void.Eval());
  EXPECT_TRUE(from_typed.Eval());
  EXPECT_TRUE(from_const_method.Eval());
  EXPECT_FALSE(from_method.Eval());
  EXPECT_TRUE(from_functor.Eval());
  EXPECT_TRUE(Condition::kTrue.Eval());
}

bool IsThree(int* p) { return *p == 3; }
bool IsFour(int* p) { return *p == 4; }

TEST(MutexTest, GuaranteedEqualOnlyForTheSamePredicate) {
  int a = 0, b = 0;
  struct Box {
    bool X() const { return true; }
    bool Y() const { return false; }
  } box;
  // c1 and c2 are separate objects with the same function and argument, which is enough for
  // equality. c3 differs in the argument alone, c4 in the function alone, and m3 in the method
  // alone. IsThree and IsFour have the same type, so their addresses must be compared as well.
  const Condition c1(&IsThree, &a), c2(&IsThree, &a), c3(&IsThree, &b),
      c4(&IsFour, &a), m1(&box, &Box::X), m2(&box, &Box::X), m3(&box, &Box::Y);
  bool flag = false;
  const Condition f1(&flag), f2(&flag);
  EXPECT_TRUE(Condition::GuaranteedEqual(&c1, &c2));
  EXPECT_FALSE(Condition::GuaranteedEqual(&c1, &c3));
  EXPECT_FALSE(Condition::GuaranteedEqual(&c1, &c4));
  EXPECT_TRUE(Condition::GuaranteedEqual(&m1, &m2));
  EXPECT_FALSE(Condition::GuaranteedEqual(&m1, &m3));
  EXPECT_TRUE(Condition::GuaranteedEqual(&f1, &f2));
  EXPECT_FALSE(Condition::GuaranteedEqual(&f1, &c1));
  // A null condition equals only another null, whichever side it is on.
  EXPECT_TRUE(Condition::GuaranteedEqual(nullptr, nullptr));
  EXPECT_FALSE(Condition::GuaranteedEqual(&c1, nullptr));
  EXPECT_FALSE(Condition::GuaranteedEqual(nullptr, &c1));
}

TEST(MutexTest, LockWhenWaitsForAnotherThreadsChange) {
  for (const bool write : {true, false}) {
    Mutex mu;
    bool go = false;
    std::thread setter([&] {
      // Gives the main thread time to block first. The result does not depend on it: if the setter
      // wins, the condition is simply true at once.
      SleepFor(Milliseconds(20));
      MutexLock l(&mu);
      go = true;
    });
    if (write) {
      mu.LockWhen(Condition(&go));
      mu.AssertHeld();
      EXPECT_TRUE(go);
      mu.unlock();
    } else {
      mu.ReaderLockWhen(Condition(&go));
      mu.AssertReaderHeld();
      EXPECT_TRUE(go);
      mu.unlock_shared();
    }
    setter.join();
    // kMuDesignated may still be set after a wake-up and is masked out; a remaining hold, reader
    // count or queue pointer would show in the other bits.
    EXPECT_EQ(MutexTestPeer::Word(&mu) & ~MutexTestPeer::kMuDesignated, 0);
  }
}

// The result tells whether the condition held, not whether the lock was taken: after false as
// after true the caller owns the lock and must release it in the mode it asked for.
TEST(MutexTest, TimedLockWhenReturnsHoldingTheLock) {
  Mutex mu;
  bool never = false;
  // Read before the call, so the measured span includes the whole wait and cannot come out shorter
  // than the timeout because of when it was read.
  const Time start = Now();
  EXPECT_FALSE(mu.LockWhenWithTimeout(Condition(&never), Milliseconds(30)));
  EXPECT_GE(Now() - start, Milliseconds(30));
  mu.AssertHeld();
  mu.unlock();
  EXPECT_FALSE(mu.ReaderLockWhenWithDeadline(Condition(&never),
                                             Now() + Milliseconds(10)));
  mu.AssertReaderHeld();
  mu.unlock_shared();
  bool yes = true;
  // With the time already used up, a true condition still gives true: expiry matters only while
  // the condition is false. The InfinitePast deadline below is the extreme case.
  EXPECT_TRUE(mu.LockWhenWithTimeout(Condition(&yes), Milliseconds(0)));
  mu.unlock();
  EXPECT_TRUE(
      mu.ReaderLockWhenWithTimeout(Condition(&yes), InfiniteDuration()));
  mu.unlock_shared();
  EXPECT_TRUE(mu.LockWhenWithDeadline(Condition(&yes), InfinitePast()));
  mu.unlock();
}

TEST(MutexTest, TimedLockWhenSucceedsWhenTheChangeComesFirst) {
  constexpr auto kSpan = std::chrono::seconds(30);
  Mutex mu;
  bool go = false;
  std::chrono::steady_clock::time_point set;
  std::thread setter([&] {
    SleepFor(Milliseconds(10));
    {
      MutexLock l(&mu);
      go = true;
    }
    // Read after the change, as wait_began is read before the wait, so the difference can only
    // overstate how late the change came. If go was still false when the 30 s ran out, the
    // difference is at least 30 s. This is a plain variable, readable by the main thread only
    // after join.
    set = std::chrono::steady_clock::now();
  });
  const auto wait_began = std::chrono::steady_clock::now();
  const bool changed =
      mu.LockWhenWithTimeout(Condition(&go), FromChrono(kSpan));
  // Needed for both results, since a timed-out call holds the lock too.
  mu.unlock();
  setter.join();
  // A timeout is right only if the change came after the deadline, which a
  // slow machine may make so: the reads around the calls tell.
  EXPECT_TRUE(changed || set - wait_began >= kSpan);
}

// A condition that is false until its evaluation number throw_at, which
// throws.
struct ThrowingCondition {
  // Counts the evaluations so far, including the one that throws, so an object throws at most once
  // in a test.
  int evaluations = 0;
  int throw_at = 0;
  static bool Eval(ThrowingCondition* c) {
    // The old count is compared: throw_at 0 throws in the first evaluation, and throw_at 1 returns
    // false once and then throws.
    if (c->evaluations++ == c->throw_at) throw std::runtime_error("cond");
    return false;
  }
};

// A condition that throws in the waiting call's own evaluation, after the
// call took the lock (at once, or again after its timeout): the call
// releases the lock and the exception reaches the caller. Await, which
// holds the lock before and after, keeps it.
TEST(MutexTest, AConditionThatThrowsLeavesTheLockAsTheCallFoundIt) {
  // call stores the mode in *exclusive before it tries to lock, so that after a normal return the
  // loop knows which release fits. The untimed entries return true just to suit the signature; if
  // one of them came back without throwing, EXPECT_FALSE would report it.
  struct Case {
    const char* name;
    bool timed;
    bool (*call)(Mutex* mu, const Condition& c, bool* exclusive);
  };
  const Case cases[] = {
      {"LockWhen", false,
       [](Mutex* mu, const Condition& c, bool* exclusive) {
         *exclusive = true;
         mu->LockWhen(c);
         return true;
       }},
      {"ReaderLockWhen", false,
       [](Mutex* mu, const Condition& c, bool* exclusive) {
         *exclusive = false;
         mu->ReaderLockWhen(c);
         return true;
       }},
      {"LockWhenWithTimeout", true,
       [](Mutex* mu, const Condition& c, bool* exclusive) {
         *exclusive = true;
         return mu->LockWhenWithTimeout(c, Milliseconds(5));
       }},
      {"ReaderLockWhenWithDeadline", true,
       [](Mutex* mu, const Condition& c, bool* exclusive) {
         *exclusive = false;
         return mu->ReaderLockWhenWithDeadline(c, Now() + Milliseconds(5));
       }},
  };
  for (const Case& c : cases) {
    // Without a timeout a false condition waits for ever: only the first
    // evaluation may throw there.
    const int last_throw_at = c.timed ? 3 : 0;
    // Passes whose throw_at lies beyond the evaluations that the call makes do not throw: the call
    // times out, returns false and leaves the lock held. So the number of throws is checked only
    // from below.
    int threw = 0;
    for (int throw_at = 0; throw_at <= last_throw_at; ++throw_at) {
      Mutex mu;
      // A fresh object for each pass, so that its count starts at zero and throw_at means the same
      // evaluation number each time.
      ThrowingCondition tc;
      tc.throw_at = throw_at;
      bool exclusive = false;
      try {
        EXPECT_FALSE(
            c.call(&mu, Condition(&ThrowingCondition::Eval, &tc), &exclusive))
            << c.name << " " << throw_at;
        if (exclusive) {
          mu.unlock();
        } else {
          mu.unlock_shared();
        }
      } catch (const std::runtime_error&) {
        ++threw;
      }
      // Reached both after a throw, when the call itself must have released, and after a timeout,
      // when the branch above did.
      EXPECT_EQ(MutexTestPeer::Word(&mu) & ~MutexTestPeer::kMuDesignated, 0)
          << c.name << " " << throw_at;
      EXPECT_TRUE(mu.try_lock()) << c.name << " " << throw_at;
      mu.unlock();
    }
    // The first evaluation, and the one after the timeout, are the
    // call's own.
    EXPECT_GE(threw, c.timed ? 2 : 1) << c.name;
  }

  // With no other thread about, evaluation 0 is the one before Await blocks and evaluation 1 comes
  // after it has given up the lock and taken it back, so both paths must end with the lock held.
  for (int throw_at = 0; throw_at <= 1; ++throw_at) {
    Mutex mu;
    ThrowingCondition tc;
    tc.throw_at = throw_at;
    mu.lock();
    const Condition cond(&ThrowingCondition::Eval, &tc);
    EXPECT_THROW(mu.AwaitWithTimeout(cond, Milliseconds(5)),
                 std::runtime_error);
    mu.AssertHeld();
    mu.unlock();
    // Succeeds only if the one unlock above was enough, so the throw added no second hold.
    EXPECT_TRUE(mu.try_lock());
    mu.unlock();
  }
}

TEST(MutexTest, AwaitWithATrueConditionKeepsTheLock) {
  Mutex mu;
  mu.lock();
  std::atomic<bool> got{false};
  std::thread other([&] {
    mu.lock();
    got = true;
    mu.unlock();
  });
  // The other thread must be queued before Await runs: if Await gave up the lock, even briefly,
  // that thread could take it and set got.
  WaitForWaiters(&mu);
  mu.Await(Condition::kTrue);  // returns at once, never releasing
  SleepFor(Milliseconds(10));
  EXPECT_FALSE(got.load());
  mu.unlock();
  other.join();
  EXPECT_TRUE(got.load());
}

TEST(MutexTest, AwaitReleasesWhileWaitingAndKeepsTheMode) {
  Mutex mu;
  int stage = 0;
  // Either order works. If the helper comes first, at_one is true at once; otherwise its exclusive
  // lock can succeed only after Await has dropped the shared hold.
  std::thread helper([&] {
    MutexLock l(&mu);
    stage = 1;
  });
  {
    ReaderMutexLock l(&mu, Condition::kTrue);
    // Kept in a named variable because the condition is given its address and may evaluate it
    // throughout the wait.
    auto at_one = [&] { return stage == 1; };
    mu.Await(Condition(&at_one));
    mu.AssertReaderHeld();
    EXPECT_FALSE(mu.try_lock());  // still shared
  }
  helper.join();
  mu.lock();
  auto never = [] { return false; };
  EXPECT_FALSE(mu.AwaitWithTimeout(Condition(&never), Milliseconds(5)));
  mu.AssertHeld();
  // The deadline has passed by the time Await looks at it, yet the call must still return with the
  // lock held.
  EXPECT_FALSE(mu.AwaitWithDeadline(Condition(&never), Now()));
  mu.AssertHeld();
  mu.unlock();
}

TEST(MutexTest, GuardsLockAndUnlock) {
  Mutex mu;
  {
    MutexLock l(&mu);
    // With no waiters about, a shared try-lock fails only against an exclusive hold, so this
    // proves the mode. The exclusive try-lock used for the reader guard fails against either mode
    // and proves only that the lock is held.
    EXPECT_FALSE(mu.try_lock_shared());
  }
  {
    WriterMutexLock l(&mu);
    EXPECT_FALSE(mu.try_lock_shared());
  }
  {
    ReaderMutexLock l(&mu);
    EXPECT_FALSE(mu.try_lock());
  }
  {
    ReleasableMutexLock l(&mu);
    EXPECT_FALSE(mu.try_lock());
    // The guard's destructor must then do nothing. The try_lock and unlock that follow leave the
    // mutex free, so a second release at the end of the block would hit an unheld mutex and be
    // fatal.
    l.Release();
    EXPECT_TRUE(mu.try_lock());
    mu.unlock();
  }
  bool yes = true;
  { MutexLock l(&mu, Condition(&yes)); }
  { ReleasableMutexLock l(&mu, Condition(&yes)); }
  EXPECT_EQ(MutexTestPeer::Word(&mu), 0);
}

TEST(MutexTest, DeadlockDetectionEntryPointsDoNothing) {
  Mutex mu;
  // Even the strictest mode must change nothing: AssertNotHeld below returns although this thread
  // holds the lock.
  SetMutexDeadlockDetectionMode(OnDeadlockCycle::kAbort);
  mu.lock();
  mu.AssertNotHeld();
  mu.ForgetDeadlockInfo();
  mu.unlock();
  mu.AssertNotHeld();
}

// ----------------------------------------------------------------------
// Misuse is fatal with the library's own texts.

using MutexDeathTest = ::testing::Test;

TEST(MutexDeathTest, ReleaseTwice) {
  Mutex mu;
  EXPECT_DEATH(
      {
        ReleasableMutexLock l(&mu);
        l.Release();
        l.Release();
      },
      Literal("Check this->mu_ != nullptr failed: ReleasableMutexLock::"
              "Release may only be called once"));
}

TEST(MutexDeathTest, AssertHeldNamesTheMutex) {
  static Mutex mu;
  mu.EnableDebugLog("the_name");
  EXPECT_DEATH(mu.AssertHeld(),
               Literal("thread should hold write lock on Mutex ") +
                   kAnyPointer + Literal(" the_name\n"));
  // A shared hold satisfies AssertReaderHeld but not AssertHeld.
  mu.lock_shared();
  EXPECT_DEATH(mu.AssertHeld(), "thread should hold write lock on Mutex");
  mu.AssertReaderHeld();
  mu.unlock_shared();
}

TEST(MutexDeathTest, AssertReaderHeldOnAnUnlockedMutex) {
  static Mutex plain, named;
  named.EnableDebugLog("reader_name");
  // Without a name the message still has the space that would come before it, hence the blank
  // before the newline.
  EXPECT_DEATH(plain.AssertReaderHeld(),
               Literal("thread should hold at least a read lock on Mutex ") +
                   kAnyPointer + " \n");
  EXPECT_DEATH(named.AssertReaderHeld(),
               Literal("thread should hold at least a read lock on Mutex ") +
                   kAnyPointer + Literal(" reader_name\n"));
}

TEST(MutexDeathTest, UnlockingAnUnheldMutex) {
  static Mutex mu;
  // An exclusive release of a free mutex reports the missing read lock, the same text as the
  // shared release below.
  EXPECT_DEATH(mu.unlock(),
               Literal("thread should hold at least a read lock on Mutex ") +
                   kAnyPointer + " \n");
  EXPECT_DEATH(mu.unlock_shared(),
               "thread should hold at least a read lock on Mutex");
}

TEST(MutexDeathTest, CorruptWords) {
  using P = MutexTestPeer;
  // word is stored directly in a fresh mutex. Its value is the same in the death test's child as
  // in the parent, unlike an address, so the expected text can end in the exact word that the
  // message prints.
  struct Case {
    intptr_t word;
    bool lock;  // lock() rather than unlock()
    const char* text;
  };
  const Case cases[] = {
      {P::kMuWriter | P::kMuReader | P::kMuDebug, false,
       "Check (v & (kMuWriter | kMuReader)) != (kMuWriter | kMuReader) "
       "failed: Unlock: Mutex corrupt: both reader and writer lock held: "},
      {P::kMuWriter | P::kMuReader, true,
       "Check (v & (kMuWriter | kMuReader)) != (kMuWriter | kMuReader) "
       "failed: Lock: Mutex corrupt: both reader and writer lock held: "},
      {P::kMuWriter | P::kMuWrWait | P::kMuDebug, false,
       "Check (v & (kMuWait | kMuWrWait)) != kMuWrWait failed: Unlock: Mutex "
       "corrupt: waiting writer with no waiters: "},
      {P::kMuWriter | P::kMuWrWait, true,
       "Check (v & (kMuWait | kMuWrWait)) != kMuWrWait failed: Lock: Mutex "
       "corrupt: waiting writer with no waiters: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The mutex is created and corrupted inside the statement, so the bad word exists only in the
    // child.
    EXPECT_DEATH(
        {
          Mutex mu;
          P::SetWord(&mu, c.word);
          if (c.lock) {
            mu.lock();
          } else {
            mu.unlock();
          }
        },
        Literal(std::string(c.text) +
                PointerText(reinterpret_cast<void*>(c.word))));
  }
}

// Two shared waiters made up in place, `front` then `last` (the word's
// pointer), each waiting for a condition. A release scans their conditions
// without the queue's spin bit, so a condition that breaks the queue (as no
// real condition may) is the only way to reach the release's own checks on
// the queue it is about to wake from.
struct alignas(base_internal::PerThreadSynch::kAlignment) MadeUpWaiter {
  // The alignment keeps the low bits of its address zero, which lets the address share the mutex
  // word with the flag bits.
  base_internal::PerThreadSynch synch{};
};

template <typename FrontCond, typename LastCond>
void ReleaseOverMadeUpQueue(const FrontCond& front_cond,
                            const LastCond& last_cond, MadeUpWaiter* front,
                            MadeUpWaiter* last) {
  using P = MutexTestPeer;
  // The conditions and wait parameters live in this frame while the waiters point to them, so the
  // release has to run before the function returns.
  const Condition front_condition(&front_cond);
  const Condition last_condition(&last_cond);
  SynchWaitParams front_wait(kSharedMode, &front_condition,
                             synchronization_internal::KernelTimeout::Never(),
                             nullptr, &front->synch, nullptr);
  SynchWaitParams last_wait(kSharedMode, &last_condition,
                            synchronization_internal::KernelTimeout::Never(),
                            nullptr, &last->synch, nullptr);
  front->synch.waitp = &front_wait;
  last->synch.waitp = &last_wait;
  // The queue is a ring entered at its end: the word points to last, and last's next is the front.
  // With two waiters each one's next is the other.
  front->synch.next.store(&last->synch);
  last->synch.next.store(&front->synch);
  Mutex mu;
  // Posing as an exclusive holder with waiters sends unlock to the queue, where it evaluates
  // front's condition and then last's.
  P::SetWord(&mu, P::kMuWriter | P::kMuWait |
                      reinterpret_cast<intptr_t>(&last->synch));
  mu.unlock();
}

TEST(MutexDeathTest, ReleaseChecksTheQueueItWakesFrom) {
  // The front waiter's condition unlinks it from its predecessor, the last
  // waiter, after the scan has chosen it.
  EXPECT_DEATH(
      {
        static MadeUpWaiter front;
        static MadeUpWaiter last;
        ReleaseOverMadeUpQueue(
            [] {
              // Points last at itself. The release still has last as front's predecessor and finds
              // that its next is no longer front. The waiters are static so that these lambdas can
              // reach them without a capture.
              last.synch.next.store(&last.synch);
              return true;
            },
            [] { return false; }, &front, &last);
      },
      Literal("Check pw->next == w failed: pw not w's predecessor\n"));
  // The last waiter's condition takes back the front waiter's mark, so
  // nobody is left to wake.
  EXPECT_DEATH(
      {
        static MadeUpWaiter front;
        static MadeUpWaiter last;
        ReleaseOverMadeUpQueue([] { return true; },
                               [] {
                                 // front was already marked as woken when its own condition came
                                 // out true. Clearing the mark here, with last staying asleep,
                                 // leaves the release with no waiter to wake.
                                 front.synch.woken = false;
                                 return false;
                               },
                               &front, &last);
      },
      Literal("Check wake_list != kPerThreadSynchNull failed: unexpected "
              "empty wake list\n"));
}

// ----------------------------------------------------------------------
// Debug events.

// The text after the raw-log prefix of each line of `captured`.
std::vector<std::string> EventLines(const std::string& captured) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < captured.size()) {
    size_t end = captured.find('\n', start);
    // A last line without a newline is taken whole; start then passes the end of the text and the
    // loop stops.
    if (end == std::string::npos) end = captured.size();
    std::string line = captured.substr(start, end - start);
    const size_t body = line.find("] RAW: ");
    EXPECT_EQ(line.rfind("[mutex.cc : ", 0), 0u) << line;
    // The marker is 7 characters long, so what follows "] RAW: " is kept. A line without it is
    // kept whole and shows up as a mismatch in the caller's comparison.
    lines.push_back(body == std::string::npos ? line : line.substr(body + 7));
    start = end + 1;
  }
  return lines;
}

// The line glibc's printf makes of an event, as the oracle: no unwinder is
// installed, so the stack text is " @" alone.
std::string Expected(const char* event, const void* object, const char* name) {
  char buf[256];
  // Two spaces precede the @, one from the format and one from the stack text: name "m" gives "m
  // @". An empty name gives three.
  snprintf(buf, sizeof(buf), "%s%p %s %s", event, object, name, " @");
  return buf;
}

TEST(MutexDebugTest, UncontendedLockAndUnlockPostThreeLines) {
  Mutex mu;
  mu.EnableDebugLog("m");
  // Capturing starts after EnableDebugLog and ends at Finish, so the lines come only from the
  // calls in between.
  base_internal::StderrCapture capture;
  mu.lock();
  mu.unlock();
  EXPECT_THAT(EventLines(capture.Finish()),
              ::testing::ElementsAre(Expected("Lock blocking ", &mu, "m"),
                                     Expected("Lock returning ", &mu, "m"),
                                     Expected("Unlock ", &mu, "m")));
}

TEST(MutexDebugTest, EveryOperationPostsItsEvent) {
  Mutex mu;
  mu.EnableDebugLog("ops");
  mu.EnableDebugLog("second");  // the first name sticks
  base_internal::StderrCapture capture;
  // A try-lock cannot wait and posts one line with its outcome, while the blocking calls below
  // post one line before the attempt and one after it.
  ASSERT_TRUE(mu.try_lock());
  EXPECT_FALSE(mu.try_lock());
  EXPECT_FALSE(mu.try_lock_shared());
  mu.unlock();
  ASSERT_TRUE(mu.try_lock_shared());
  mu.unlock_shared();
  mu.lock_shared();
  mu.unlock_shared();
  EXPECT_THAT(
      EventLines(capture.Finish()),
      ::testing::ElementsAre(Expected("TryLock succeeded ", &mu, "ops"),
                             Expected("TryLock failed ", &mu, "ops"),
                             Expected("ReaderTryLock failed ", &mu, "ops"),
                             Expected("Unlock ", &mu, "ops"),
                             Expected("ReaderTryLock succeeded ", &mu, "ops"),
                             Expected("ReaderUnlock ", &mu, "ops"),
                             Expected("ReaderLock blocking ", &mu, "ops"),
                             Expected("ReaderLock returning ", &mu, "ops"),
                             Expected("ReaderUnlock ", &mu, "ops")));
}

TEST(MutexDebugTest, RecordCounterCountsEveryEnsure) {
  const size_t before = synchronization_internal::DebugRecordCountForTest();
  Mutex mu;
  mu.EnableDebugLog("a");
  mu.EnableDebugLog("a");
  // The second call adds to the count although mutex and name are the same: requests are counted,
  // not distinct mutexes.
  EXPECT_EQ(synchronization_internal::DebugRecordCountForTest(), before + 2);
}

int invariant_calls = 0;
void CountInvariant(void* arg) {
  // arg must point to an int: the counter of the mutex that the invariant was set on.
  ++*static_cast<int*>(arg);
  ++invariant_calls;
}

TEST(MutexDebugTest, InvariantRunsAfterAcquisitionAndBeforeRelease) {
  Mutex off;
  int count = 0;
  off.EnableInvariantDebugging(&CountInvariant, &count);  // switch is off
  // With the switch off the request leaves the word untouched, so turning the switch on later
  // would not bring it back.
  EXPECT_EQ(MutexTestPeer::Word(&off), 0);

  EnableMutexInvariantDebugging(true);
  Mutex mu;
  mu.EnableInvariantDebugging(nullptr, &count);  // ignored
  EXPECT_EQ(MutexTestPeer::Word(&mu), 0);
  mu.EnableInvariantDebugging(&CountInvariant, &count);
  base_internal::StderrCapture capture;  // no log requested: silent
  mu.lock();
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(mu.try_lock());
  EXPECT_EQ(count, 1);  // not after a failed try-lock
  mu.unlock();
  EXPECT_EQ(count, 2);
  mu.lock_shared();
  mu.unlock_shared();
  // One call after the shared acquisition and one before its release take the count from 2 to 4;
  // the try_lock pair below takes it to 6.
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
  EXPECT_EQ(count, 6);
  EXPECT_EQ(capture.Finish(), "");
  // The switch is process-wide, so it is put back for the tests that follow.
  EnableMutexInvariantDebugging(false);
}

TEST(MutexDebugTest, PurgeAfterTooManyRecords) {
  constexpr size_t kLimit = 100 << 10;
  // One mutex more than the limit, so that index i stays valid for the call after the loop even if
  // the count starts at 0 and i ends at 102400.
  std::vector<Mutex> mutexes(kLimit + 1);
  base_internal::StderrCapture capture;
  const size_t start = synchronization_internal::DebugRecordCountForTest();
  // Records of earlier tests count too, so the loop makes only the rest: from 5 it stops at i =
  // 102395. A start below the limit also ensures that mutexes[0] gets a record, which the last
  // part of the test needs.
  ASSERT_LT(start, kLimit);
  size_t i = 0;
  for (; synchronization_internal::DebugRecordCountForTest() + 1 <= kLimit;
       ++i) {
    mutexes[i].EnableDebugLog("x");
  }
  EXPECT_EQ(capture.Finish(), "");
  base_internal::StderrCapture purge;
  // The count stands exactly at 102400 and nothing has been printed yet; this next request is the
  // one that purges.
  mutexes[i].EnableDebugLog("y");
  const std::string text = purge.Finish();
  EXPECT_THAT(text,
              HasSubstr("Accumulated 102400 Mutex debug objects. If you see "
                        "this in production, it may mean that the "
                        "production code accidentally calls "
                        "Mutex/CondVar::EnableDebugLog/"
                        "EnableInvariantDebugging.\n"));
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // once
  // Zero, not one: the request that set off the purge is not counted afterwards.
  EXPECT_EQ(synchronization_internal::DebugRecordCountForTest(), 0u);
  // A purged mutex keeps its debug bit and posts with an empty name.
  base_internal::StderrCapture after;
  mutexes[0].lock();
  mutexes[0].unlock();
  EXPECT_THAT(
      EventLines(after.Finish()),
      ::testing::ElementsAre(Expected("Lock blocking ", &mutexes[0], ""),
                             Expected("Lock returning ", &mutexes[0], ""),
                             Expected("Unlock ", &mutexes[0], "")));
}

TEST(MutexDebugTest, StackTextWithAnUnwinder) {
  // This test does not take the unwinder out again. The tests that expect a bare " @" come before
  // it in file order; run after it, they could see frames too.
  debugging_internal::InstallBacktraceUnwinder();
  Mutex mu;
  mu.EnableDebugLog("stack");
  base_internal::StderrCapture capture;
  mu.lock();
  mu.unlock();
  const std::vector<std::string> lines = EventLines(capture.Finish());
  ASSERT_EQ(lines.size(), 3u);
  // The event, the address, the name, then " @" and one " %p" per frame.
  const std::string head = Expected("Unlock ", &mu, "stack");
  // Expected ends with the bare " @", so here it serves as the start of the line and what remains
  // must be frame addresses alone.
  ASSERT_EQ(lines[2].rfind(head, 0), 0u) << lines[2];
  EXPECT_THAT(lines[2].substr(head.size()),
              ::testing::MatchesRegex("( 0x[0-9a-f]+)+"));
  EXPECT_LT(lines[2].size(), 960u + 64u);
}

TEST(MutexTest, FatalSignalHandlerUseSuppressesChecksForThisThread) {
  Mutex mu;
  bool never = false;
  // A wait that times out gives this thread an identity.
  mu.LockWhenWithTimeout(Condition(&never), Microseconds(1));
  mu.unlock();
  base_internal::ThreadIdentity* self =
      base_internal::CurrentThreadIdentityIfPresent();
  ASSERT_NE(self, nullptr);
  std::thread([] {
    // Without an identity: nothing to mark, and no identity is made.
    Mutex::InternalAttemptToUseMutexInFatalSignalHandler();
    EXPECT_EQ(base_internal::CurrentThreadIdentityIfPresent(), nullptr);
  }).join();
  // The other thread's call must not have marked this thread: the flag belongs to an identity, not
  // to the process.
  EXPECT_FALSE(self->per_thread_synch.suppress_fatal_errors);
  Mutex::InternalAttemptToUseMutexInFatalSignalHandler();
  EXPECT_TRUE(self->per_thread_synch.suppress_fatal_errors);
  // The identity stays with this thread after the test, so the flag is cleared lest later tests
  // run with their fatal checks suppressed.
  self->per_thread_synch.suppress_fatal_errors = false;
}

// ----------------------------------------------------------------------
// Contention hooks.

std::atomic<int64_t> profiled_cycles{0};
// Atomic because the hooks run on whichever thread meets the contention.
std::atomic<int> traced_releases{0};
void Profiler(int64_t cycles) { profiled_cycles += cycles; }
void Tracer(const char* msg, const void*, int64_t cycles) {
  // Other messages, and slow releases that report no waiting time, are left out of the count.
  if (strcmp(msg, "slow release") == 0 && cycles > 0) ++traced_releases;
}

TEST(MutexHooksTest, ProfilerSeesPlainLockWaitsOnly) {
  RegisterMutexProfiler(&Profiler);
  RegisterMutexTracer(&Tracer);
  Mutex mu;
  // A condition waiter is not counted.
  bool go = false;
  std::thread cond_waiter([&] {
    mu.LockWhen(Condition(&go));
    mu.unlock();
  });
  WaitForWaiters(&mu);  // so that this thread's lock below is uncontended
  {
    MutexLock l(&mu);
    // Set under the lock, so the guard's release finds the condition true and wakes the waiter.
    go = true;
  }
  cond_waiter.join();
  EXPECT_EQ(profiled_cycles.load(), 0);

  mu.lock();
  std::thread waiter([&] {
    mu.lock();
    mu.unlock();
  });
  WaitForWaiters(&mu);
  // The waiter is already queued, so it waits at least these 20 ms. The check below asks for 10
  // ms, or 10,000,000 ns, which leaves a margin.
  SleepFor(Milliseconds(20));
  mu.unlock();
  waiter.join();
  EXPECT_GE(profiled_cycles.load(), 10 * 1000 * 1000);  // ticks are ns
  // Exactly one: the release that woke the plain waiter. The earlier one, which woke the condition
  // waiter, must not have been counted.
  EXPECT_EQ(traced_releases.load(), 1);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
