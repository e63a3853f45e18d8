// White-box tests of the mutex word and queue: the unlock fast-path
// decision over every low byte, reader counts, the designated-waker bit,
// whom a release wakes (observed through a replaced semaphore post hook),
// priority insertion with real-time helper threads, the back-off sequence
// (through a replaced yield hook) and the lock spin count.

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/synchronization/testing/mutex_test_peer.h"
#include "olvt/time/clock.h"

using olvt::base_internal::ThreadIdentity;

namespace {
std::atomic<int> yield_calls{0};

// What the replaced post hook saw: the identity posted and the word of the
// watched mutex at that moment.
std::atomic<olvt::Mutex*> watched{nullptr};
std::mutex posts_mu;
struct PostRecord {
  const ThreadIdentity* first;  // posted
  intptr_t second;              // the watched word then
  std::thread::id poster;
};
std::vector<PostRecord> posts;
}  // namespace

// Replaces the library's weak yield hook: counts, then yields.
extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalMutexYield)() {
  ++yield_calls;
  sched_yield();
}

#define OLVT_TEST_STRINGIFY_IMPL(x) #x
#define OLVT_TEST_STRINGIFY(x) OLVT_TEST_STRINGIFY_IMPL(x)

// Replaces the library's weak post hook: records, then forwards to the
// library's own definition, found behind this one.
extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost)(
    const ThreadIdentity* identity) {
  using Post = void (*)(const ThreadIdentity*);
  static const Post next = reinterpret_cast<Post>(dlsym(
      RTLD_NEXT, OLVT_TEST_STRINGIFY(
                     OLVT_INTERNAL_C_SYMBOL(OlvtInternalPerThreadSemPost))));
  olvt::Mutex* mu = watched.load();
  if (mu != nullptr) {
    std::lock_guard<std::mutex> l(posts_mu);
    posts.push_back({identity,
                     olvt::synchronization_internal::MutexTestPeer::Word(mu),
                     std::this_thread::get_id()});
  }
  next(identity);
}

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using P = MutexTestPeer;
using base_internal::PerThreadSynch;

std::vector<PostRecord> TakePosts() {
  std::lock_guard<std::mutex> l(posts_mu);
  auto out = posts;
  posts.clear();
  return out;
}

// Written from the decision's three parts, as the oracle for the folded
// comparison.
bool ReferenceUnlockFastPath(intptr_t v) {
  const bool writer = (v & P::kMuWriter) != 0;
  const bool debug = (v & P::kMuDebug) != 0;
  const bool undesignated_waiters =
      (v & P::kMuWait) != 0 && (v & P::kMuDesignated) == 0;
  return writer && !debug && !undesignated_waiters;
}

TEST(MutexWordTest, UnlockFastPathOverEveryLowByte) {
  int fast = 0;
  for (intptr_t b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    ASSERT_EQ(P::UnlockFastPathAllowed(b), ReferenceUnlockFastPath(b));
    // With a reader count or queue address above, the decision is the same.
    ASSERT_EQ(P::UnlockFastPathAllowed(b | 0x7f00), ReferenceUnlockFastPath(b));
    if (!ReferenceUnlockFastPath(b)) continue;
    ++fast;
    // The fast release clears exactly the writer bits.
    Mutex mu;
    P::SetWord(&mu, b);
    mu.unlock();
    EXPECT_EQ(P::Word(&mu), b & ~(P::kMuWriter | P::kMuWrWait));
  }
  EXPECT_EQ(fast, 48);  // writer set, debug clear: 64; minus 16 undesignated
}

TEST(MutexWordTest, ReaderCountsInTheWord) {
  Mutex mu;
  mu.lock_shared();
  mu.lock_shared();
  ASSERT_TRUE(mu.try_lock_shared());
  EXPECT_EQ(P::Word(&mu), 0x301);
  mu.unlock_shared();
  EXPECT_EQ(P::Word(&mu), 0x201);
  mu.unlock_shared();
  EXPECT_EQ(P::Word(&mu), 0x101);
  mu.unlock_shared();
  EXPECT_EQ(P::Word(&mu), 0);
  mu.lock();
  EXPECT_EQ(P::Word(&mu), P::kMuWriter);
  mu.unlock();
  EXPECT_EQ(P::Word(&mu), 0);
}

// A thread that makes its identity first, records it, then runs `body`.
class Waiter {
 public:
  template <typename F>
  explicit Waiter(F body)
      : thread_([this, body] {
          identity_ = GetOrCreateCurrentThreadIdentity();
          ready_ = true;
          body();
          done_ = true;
        }) {
    while (!ready_.load()) std::this_thread::yield();
  }
  ~Waiter() { thread_.join(); }
  const ThreadIdentity* identity() const { return identity_; }
  PerThreadSynch* synch() const { return &identity_->per_thread_synch; }
  bool done() const { return done_.load(); }

 private:
  std::atomic<bool> ready_{false};
  std::atomic<bool> done_{false};
  ThreadIdentity* identity_ = nullptr;
  std::thread thread_;
};

// Waits until `w` is the last waiter of mu's queue.
void WaitUntilLast(Mutex* mu, const Waiter& w) {
  while (P::LastWaiter(mu) != w.synch()) std::this_thread::yield();
}

// The word counts readers in units of kMuOneReader, the first bit above the
// flag byte; with a queue, the last waiter's reader_count does the counting
// in the same unit.
TEST(MutexWordTest, ReadersAreCountedInUnitsOfOneReader) {
  EXPECT_EQ(P::kMuOneReader, intptr_t{0x100});
  Mutex mu;
  for (intptr_t n = 1; n <= 4; ++n) {
    mu.lock_shared();
    EXPECT_EQ(P::Word(&mu), P::kMuReader + n * P::kMuOneReader);
  }
  Waiter w([&] { MutexLock l(&mu); });
  WaitUntilLast(&mu, w);
  EXPECT_EQ(w.synch()->reader_count & ~intptr_t{0xff}, 4 * P::kMuOneReader);
  for (intptr_t n = 3; n >= 1; --n) {
    mu.unlock_shared();
    EXPECT_EQ(w.synch()->reader_count & ~intptr_t{0xff}, n * P::kMuOneReader);
  }
  mu.unlock_shared();  // the last reader wakes the writer
}

TEST(MutexWordTest, NoWakeWhileDesignated) {
  Mutex mu;
  mu.lock();
  Waiter w([&] {
    mu.lock();
    mu.unlock();
  });
  WaitUntilLast(&mu, w);
  P::OrWord(&mu, P::kMuDesignated);  // as if a woken thread had not yet run
  watched = &mu;
  mu.unlock();  // only clears the writer bits
  EXPECT_EQ(P::Word(&mu) & 0xff, P::kMuDesignated | P::kMuWait);
  SleepFor(Milliseconds(20));
  EXPECT_FALSE(w.done());
  EXPECT_TRUE(TakePosts().empty());
  P::AndWord(&mu, ~P::kMuDesignated);
  mu.lock();    // a free lock is taken past the queue
  mu.unlock();  // and this release wakes the waiter
  watched = nullptr;
}

TEST(MutexWordTest, UnconditionedWriterAtTheFrontIsWokenAlone) {
  TakePosts();
  Mutex mu;
  mu.lock();
  Waiter w1([&] { MutexLock l(&mu); });
  WaitUntilLast(&mu, w1);
  Waiter w2([&] { MutexLock l(&mu); });
  WaitUntilLast(&mu, w2);
  watched = &mu;
  mu.unlock();
  while (!w1.done() || !w2.done()) std::this_thread::yield();
  watched = nullptr;
  std::vector<PostRecord> seen;
  for (const PostRecord& r : TakePosts()) {
    if (r.poster == std::this_thread::get_id()) seen.push_back(r);
  }
  ASSERT_EQ(seen.size(), 1u);  // this thread's release wakes w1 alone
  EXPECT_EQ(seen[0].first, w1.identity());
  // Released with the designated bit, and with w2 still queued behind a
  // writer that has not yet run.
  EXPECT_EQ(seen[0].second & 0xff,
            P::kMuDesignated | P::kMuWrWait | P::kMuWait);
  EXPECT_EQ(seen[0].second & ~intptr_t{0xff},
            reinterpret_cast<intptr_t>(w2.synch()));
}

TEST(MutexWordTest, ReleaseWakesReadersWithTrueConditionsNotTheWriter) {
  TakePosts();
  Mutex mu;
  bool go = false;
  const Condition cond(&go);
  mu.lock();
  Waiter r1([&] {
    mu.ReaderLockWhen(cond);
    mu.unlock_shared();
  });
  WaitUntilLast(&mu, r1);
  Waiter r2([&] {
    mu.ReaderLockWhen(cond);
    mu.unlock_shared();
  });
  WaitUntilLast(&mu, r2);
  std::atomic<bool> writer_in{false};
  std::atomic<bool> readers_may_leave{false};
  Waiter w3([&] {
    mu.LockWhen(cond);
    writer_in = true;
    mu.unlock();
  });
  WaitUntilLast(&mu, w3);
  Waiter r4([&] {
    mu.ReaderLockWhen(cond);
    mu.unlock_shared();
  });
  WaitUntilLast(&mu, r4);
  go = true;
  watched = &mu;
  mu.unlock();
  while (!r1.done() || !r2.done() || !r4.done() || !w3.done()) {
    std::this_thread::yield();
  }
  watched = nullptr;
  std::vector<PostRecord> by_me, by_others;
  for (const PostRecord& r : TakePosts()) {
    (r.poster == std::this_thread::get_id() ? by_me : by_others).push_back(r);
  }
  // This thread's one release wakes the three readers in queue order and
  // leaves the writer queued with kMuWrWait set; a reader's release (on
  // another thread, possibly while this one is still posting) wakes it.
  ASSERT_EQ(by_me.size(), 3u);
  EXPECT_EQ(by_me[0].first, r1.identity());
  EXPECT_EQ(by_me[1].first, r2.identity());
  EXPECT_EQ(by_me[2].first, r4.identity());
  EXPECT_EQ(by_me[0].second & 0xff,
            P::kMuWrWait | P::kMuWait | P::kMuDesignated);
  EXPECT_EQ(by_me[0].second & ~intptr_t{0xff},
            reinterpret_cast<intptr_t>(w3.synch()));
  // The writer may be woken more than once: a reader woken with the others
  // can get in after the writer's wake-up and send it back to the queue,
  // and such a reader, queued again behind the writer, is woken by a later
  // release (on a slow machine or an emulator). Every other post is to one
  // of the four waiters, and at least one wakes the writer.
  ASSERT_GE(by_others.size(), 1u);
  size_t writer_wakes = 0;
  for (const PostRecord& r : by_others) {
    EXPECT_TRUE(r.first == w3.identity() || r.first == r1.identity() ||
                r.first == r2.identity() || r.first == r4.identity());
    if (r.first == w3.identity()) ++writer_wakes;
  }
  EXPECT_GE(writer_wakes, 1u);
  EXPECT_TRUE(writer_in.load());
  (void)readers_may_leave;
}

// The queue from its front, by thread identity.
std::vector<const PerThreadSynch*> QueueOrder(const Mutex* mu) {
  std::vector<const PerThreadSynch*> order;
  PerThreadSynch* h = P::LastWaiter(mu);
  if (h == nullptr) return order;
  PerThreadSynch* s = h->next.load();
  for (;;) {
    order.push_back(s);
    if (s == h) break;
    s = s->next.load();
  }
  return order;
}

std::atomic<int> evaluations{0};
std::atomic<bool> released{false};
// False until the test releases its waiters; counts its evaluations.
bool CountedFalse(void*) {
  ++evaluations;
  return released.load();
}

TEST(MutexWordTest, FalseConditionsAreScannedOnceAndWakeNobody) {
  TakePosts();
  released = false;
  Mutex mu;
  int first_arg = 0, other_arg = 0;
  mu.lock();
  auto body = [&](void* arg) {
    return [&mu, arg] {
      // Untimed, so that no wait can end during the checks however slow
      // the machine; the test releases the waiters when it is done.
      const Condition until_released(&CountedFalse, arg);
      mu.LockWhen(until_released);
      mu.unlock();
    };
  };
  Waiter a(body(&first_arg));
  WaitUntilLast(&mu, a);
  Waiter b(body(&first_arg));  // equivalent to a: skipped with it
  WaitUntilLast(&mu, b);
  Waiter c(body(&other_arg));
  WaitUntilLast(&mu, c);
  evaluations = 0;
  watched = &mu;
  mu.unlock();
  // One evaluation for the run a, b and one for c; no second scan.
  EXPECT_EQ(evaluations.load(), 2);
  EXPECT_TRUE(TakePosts().empty());
  EXPECT_EQ(QueueOrder(&mu), (std::vector<const PerThreadSynch*>{
                                 a.synch(), b.synch(), c.synch()}));
  EXPECT_EQ(P::Word(&mu) & (P::kMuWriter | P::kMuReader), 0);
  watched = nullptr;
  // The next release finds the conditions true and lets the waiters go.
  released = true;
  mu.lock();
  mu.unlock();
}

// Sets SCHED_FIFO at `priority` for the calling thread; the error, or 0.
int BecomeRealTime(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

TEST(MutexWordTest, HigherPriorityWaitersGoBeforeLowerOnes) {
  {
    std::atomic<int> err{-1};
    std::thread probe([&] { err = BecomeRealTime(1); });
    probe.join();
    if (err.load() == EPERM) GTEST_SKIP() << "SCHED_FIFO not permitted";
    ASSERT_EQ(err.load(), 0);
  }
  Mutex mu;
  std::mutex order_mu;
  std::vector<const ThreadIdentity*> acquired;
  auto waiter = [&](int priority) {
    return [&, priority] {
      if (priority > 0) BecomeRealTime(priority);
      MutexLock l(&mu);
      std::lock_guard<std::mutex> g(order_mu);
      acquired.push_back(base_internal::CurrentThreadIdentityIfPresent());
    };
  };
  mu.lock();
  Waiter a(waiter(0));
  WaitUntilLast(&mu, a);
  Waiter b(waiter(1));  // goes to the front, a stays last
  while (QueueOrder(&mu).size() != 2) std::this_thread::yield();
  Waiter c(waiter(0));  // appended
  WaitUntilLast(&mu, c);
  Waiter d(waiter(2));  // before every lower priority
  while (QueueOrder(&mu).size() != 4) std::this_thread::yield();
  EXPECT_EQ(QueueOrder(&mu), (std::vector<const PerThreadSynch*>{
                                 d.synch(), b.synch(), a.synch(), c.synch()}));
  EXPECT_EQ(d.synch()->sched_priority, 2);
  mu.unlock();
  while (!a.done() || !b.done() || !c.done() || !d.done()) {
    std::this_thread::yield();
  }
  ASSERT_EQ(acquired.size(), 4u);
  EXPECT_EQ(acquired[0], d.identity());
}

TEST(MutexWordTest, ThreeEquivalentWaitersFormOneSkipRun) {
  Mutex mu;
  bool go = false;
  const Condition cond(&go);
  mu.lock();
  auto body = [&] {
    mu.LockWhen(cond);
    mu.unlock();
  };
  Waiter a(body);
  WaitUntilLast(&mu, a);
  Waiter b(body);
  WaitUntilLast(&mu, b);
  Waiter c(body);
  WaitUntilLast(&mu, c);
  EXPECT_EQ(a.synch()->skip, b.synch());
  EXPECT_EQ(b.synch()->skip, c.synch());
  EXPECT_EQ(c.synch()->skip, nullptr);  // the last waiter never skips
  go = true;
  mu.unlock();
}

TEST(MutexWordTest, TimedOutWaiterLeavesTheMiddleOfTheQueue) {
  Mutex mu;
  bool go = false;
  const Condition cond(&go);
  mu.lock();
  auto forever = [&] {
    mu.LockWhen(cond);
    mu.unlock();
  };
  std::atomic<bool> timed_out_result{true};
  Waiter a(forever);
  WaitUntilLast(&mu, a);
  Waiter b([&] {
    timed_out_result = mu.LockWhenWithTimeout(cond, Milliseconds(30));
    mu.unlock();
  });
  WaitUntilLast(&mu, b);
  Waiter c(forever);
  WaitUntilLast(&mu, c);
  // b's removal needs the lock free: release it with go still false, so
  // the release wakes nobody.
  mu.unlock();
  while (!b.done()) std::this_thread::yield();
  EXPECT_FALSE(timed_out_result.load());
  EXPECT_EQ(QueueOrder(&mu),
            (std::vector<const PerThreadSynch*>{a.synch(), c.synch()}));
  EXPECT_EQ(a.synch()->skip == nullptr || a.synch()->skip == c.synch(), true);
  mu.lock();
  go = true;
  mu.unlock();
}

TEST(MutexWordTest, MutexDelaySequences) {
  const MutexSettings settings = GetMutexSettingsForTest();
  ASSERT_GT(base_internal::NumCPUs(), 1) << "see the single-CPU test";
  EXPECT_EQ(settings.spins[kDelayAggressive], 5000);
  EXPECT_EQ(settings.spins[kDelayGentle], 250);
  EXPECT_EQ(settings.sleep_nanos, 10000);
  for (const int mode : {kDelayAggressive, kDelayGentle}) {
    const int limit = settings.spins[mode];
    yield_calls = 0;
    int32_t c = 0;
    for (int i = 0; i < limit; ++i) c = MutexDelay(c, mode);
    EXPECT_EQ(c, limit);
    EXPECT_EQ(yield_calls.load(), 0);  // spinning only
    c = MutexDelay(c, mode);
    EXPECT_EQ(c, limit + 1);
    EXPECT_EQ(yield_calls.load(), 1);  // one yield at the limit
    const Time before = Now();
    c = MutexDelay(c, mode);
    EXPECT_EQ(c, 0);  // slept, and starts over
    EXPECT_GE(Now() - before, Microseconds(10));
    EXPECT_EQ(yield_calls.load(), 1);
  }
}

// In a fresh process (the child of a death test), which has not yet
// locked anything slowly.
void FirstSlowLockSetsTheSpinCount() {
  if (GetMutexSettingsForTest().lock_spin_attempts != 0) _exit(2);
  Mutex mu;
  mu.lock();
  mu.unlock();
  if (GetMutexSettingsForTest().lock_spin_attempts != 0) _exit(3);
  mu.lock();
  std::thread t([&] {
    mu.lock();
    mu.unlock();
  });
  while ((P::Word(&mu) & P::kMuWait) == 0) std::this_thread::yield();
  mu.unlock();
  t.join();
  _exit(GetMutexSettingsForTest().lock_spin_attempts == 1500 ? 0 : 4);
}

TEST(MutexWordTest, LockSpinCountIsSetByTheFirstSlowLock) {
  // A re-executed child, not a fork of this process's state.
  if (std::getenv("OLVT_TEST_EMULATOR") != nullptr) {
    GTEST_SKIP() << "needs a re-executed child, which the host cannot start "
                    "for a program run under user-mode emulation";
  }
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(FirstSlowLockSetsTheSpinCount(), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
