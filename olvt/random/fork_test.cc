// fork() against every once-only initialisation and process-wide lock that
// a forked child needs for its first draw, its first contended lock or its
// first thread identity: the Randen implementation choice, the entropy
// pools, the seed salt, the thread-identity key, the CPU count, the spin
// count of a contended SpinLock, the back-off settings of a contended
// Mutex, the static arenas and their locks, and the identity free list's
// lock. A thread is held inside each one (or holding the lock) through its
// test hook while another thread forks; the child must still make its
// first draw, take its first contended locks and wait on a condition
// variable, and a child that hangs is ended by a watchdog. Then the same
// for the ordinary locks a child's first zone load or verbose statement
// takes, each held by another thread at the fork: the zone engine's mutex
// and the verbosity settings lock.
//
// Covers random.h, seed_sequences.h and, through them,
// internal/randen.h, internal/entropy_pool.h, internal/seed_material.h,
// the base's internal/thread_identity.h, internal/sysinfo.h,
// internal/spinlock.h and internal/low_level_alloc.h, and the
// synchronization component's mutex.h, condvar.h,
// internal/mutex_internal.h and internal/create_thread_identity.h, the
// time component's internal/chrn/time_zone_mutex.h and the log
// component's internal/vlog_config.h.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/internal/flag.h"
#include "olvt/log/internal/log_sink_set.h"
#include "olvt/log/internal/vlog_config.h"
#include "olvt/log/log.h"
#include "olvt/random/internal/entropy_pool.h"
#include "olvt/random/internal/randen.h"
#include "olvt/random/internal/seed_material.h"
#include "olvt/random/random.h"
#include "olvt/random/seed_sequences.h"
#include "olvt/synchronization/condvar.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/mutex_internal.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/internal/chrn/time_zone_impl.h"
#include "olvt/time/internal/chrn/time_zone_mutex.h"
#include "olvt/time/time.h"
#include "tovane/log_testing.h"

OLVT_FLAG(int, fork_test_flag, 7, "A flag that only the fork test reads");

// Every child here is made by a fork from a process with other threads, on
// purpose, and takes contended locks, which needs a thread of its own; the
// thread sanitizer ends such a child unless told otherwise.
#if defined(__SANITIZE_THREAD__)
#define OLVT_FORK_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OLVT_FORK_TEST_TSAN 1
#endif
#endif
#ifdef OLVT_FORK_TEST_TSAN
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using base_internal::LowLevelAlloc;
using base_internal::SpinLock;
using base_internal::ThreadIdentity;

// The child's bound on its first draw, which takes microseconds even under
// an emulator or a sanitizer: it only tells a hang (which lasts for ever)
// from a finish, never a slow machine from a fast one.
constexpr unsigned kHangSeconds = 60;

// The exit codes of one scenario, so that a failure says what went wrong.
enum Outcome : int {
  kChildFinished = 0,
  kForkFailed = 2,
  kAlreadyInitialised = 3,
  kChildHung = 4,
  kChildFailed = 5,
};

// Ends the process with the Outcome of a child reaped (or not) with
// `status`: its watchdog's SIGALRM is a hang.
[[noreturn]] void EndWithChildOutcome(bool reaped, int status) {
  if (!reaped) std::_Exit(kChildFailed);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    std::_Exit(kChildHung);
  }
  const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::_Exit(finished ? kChildFinished : kChildFailed);
}

// The hook every initialiser calls: the first thread to reach it announces
// that it is parked and waits for the release. Events, not sleeps, order
// the scenario.
std::atomic<bool> parked{false};
std::atomic<bool> released{false};
void ParkHere() {
  if (parked.exchange(true)) return;
  while (!released.load()) std::this_thread::yield();
}

// For an initialiser whose fork handler waits for it (or takes the lock
// its thread holds): run from the prepare handler, it lets the held thread
// go, so that the handler can finish and the fork happen.
void ReleaseFromForkPrepare() { released = true; }

char child_identity;
void IgnoreReclaim(void*) {}

// True once the kernel reports thread `tid` of this process asleep. The
// callers' threads have nothing to sleep on but the lock they contend for,
// so this is the event "it waits for the lock", read without a sleep.
//
// A holder may be inside this call when another thread forks, and the
// child calls it again, so it uses only system calls and the stack: a
// stream would take the C++ library's once-only locale set-up, which a
// child forked in the middle of it never finishes.
bool ThreadIsAsleep(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat",
                static_cast<int>(tid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t size = 0;
  for (;;) {
    const ssize_t n = read(fd, text + size, sizeof(text) - 1 - size);
    if (n > 0) {
      size += n;
      if (static_cast<size_t>(size) < sizeof(text) - 1) continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    }
    break;
  }
  close(fd);
  text[size] = '\0';
  // The state follows the parenthesised command name.
  const char* close_paren = std::strrchr(text, ')');
  return close_paren != nullptr && close_paren + 2 < text + size &&
         close_paren[2] == 'S';
}

// Takes `lock`, has another thread wait for it until the kernel reports
// that thread asleep (or `also_done` holds), and lets it in.
template <typename Lock>
void ContendFor(Lock& lock, const std::atomic<bool>& also_done)
    OLVT_NO_THREAD_SAFETY_ANALYSIS {
  lock.lock();
  std::atomic<pid_t> tid{0};
  std::thread contender([&lock, &tid]() OLVT_NO_THREAD_SAFETY_ANALYSIS {
    tid = base_internal::GetTID();
    lock.lock();
    lock.unlock();
  });
  while (tid.load() == 0) std::this_thread::yield();
  while (!also_done.load() && !ThreadIsAsleep(tid.load())) {
    std::this_thread::yield();
  }
  lock.unlock();
  contender.join();
}

const std::atomic<bool> never{false};

// The child's first contended SpinLock and Mutex, the second of which
// makes the waiting thread's first identity and backs off, and its first
// condition-variable wait, which times out.
bool FirstContendedLocksInChild() {
  SpinLock spin(base_internal::kSchedKernelOnly);
  ContendFor(spin, never);
  Mutex mu;
  ContendFor(mu, never);
  // In a thread of its own: this one has a stand-in identity, which cannot
  // wait.
  bool timed_out = false;
  std::thread waiter([&mu, &timed_out] {
    CondVar cv;
    mu.lock();
    timed_out = cv.WaitWithTimeout(&mu, Milliseconds(1));
    mu.unlock();
  });
  waiter.join();
  if (!timed_out) return false;
  bool made = false;
  std::thread fresh([&made] {
    ThreadIdentity* identity =
        synchronization_internal::GetOrCreateCurrentThreadIdentity();
    made = identity != nullptr &&
           base_internal::CurrentThreadIdentityIfPresent() == identity;
  });
  fresh.join();
  return made;
}

// The child's first allocations from the static arenas, and a new arena.
bool FirstAllocationsInChild() {
  void* block = LowLevelAlloc::Alloc(100);
  if (block == nullptr) return false;
  std::memset(block, 0xA5, 100);
  LowLevelAlloc::Free(block);
  LowLevelAlloc::Arena* arena =
      LowLevelAlloc::NewArena(LowLevelAlloc::kSignalSafeArena);
  LowLevelAlloc::Free(LowLevelAlloc::AllocWithArena(8, arena));
  return LowLevelAlloc::DeleteArena(arena);
}

// Everything a child's first draw may need, each initialiser in turn.
// Returns false if a result is not what it must be.
bool FirstDrawInChild() {
  const random_internal::Randen randen;
  if (randen.round_keys() == nullptr) return false;
  olvt::BitGen gen;
  uint64_t words[2] = {gen(), gen()};
  uint32_t pool_words[64];
  random_internal::GetEntropyFromRandenPool(pool_words, sizeof(pool_words));
  (void)random_internal::GetSaltMaterial();
  auto seq = olvt::MakeSeedSeq();
  if (seq.size() != 8) return false;
  auto* identity = reinterpret_cast<ThreadIdentity*>(&child_identity);
  base_internal::SetCurrentThreadIdentity(identity, IgnoreReclaim);
  if (base_internal::CurrentThreadIdentityIfPresent() != identity) {
    return false;
  }
  // The count the platform reports, whichever thread published it.
  if (base_internal::NumCPUs() !=
      static_cast<int>(std::thread::hardware_concurrency())) {
    return false;
  }
  if (!FirstContendedLocksInChild() || !FirstAllocationsInChild()) {
    return false;
  }
  // Two equal 64-bit draws in a row would mean an engine stuck on zeros.
  return words[0] != words[1];
}

// One once-only initialisation: how to set its hook, and the first use
// that runs it.
// `set_fork_hook`, where not null, sets a hook run by the fork prepare
// handler that waits for the initialiser or takes its lock.
struct OnceInit {
  const char* name;
  void (*set_hook)(void (*)());
  void (*first_use)();
  void (*set_fork_hook)(void (*)()) = nullptr;
  // Where not null, the child runs it too, after its first draw: the first
  // use of an initialiser that the first draw does not reach.
  void (*child_use)() = nullptr;
};

void SetPoolSetUpHook(void (*hook)()) {
  random_internal::SetRandenPoolHooksForTesting(hook, nullptr);
}

// The low-level allocator's and the identity free list's hooks are set
// together; these keep each row's choice of the others.
void (*arena_hooks[3])() = {nullptr, nullptr, nullptr};
void SetArenaHook(int i, void (*hook)()) {
  arena_hooks[i] = hook;
  base_internal::SetLowLevelAllocHooksForTesting(arena_hooks[0], arena_hooks[1],
                                                 arena_hooks[2]);
}
void SetArenaCreationHook(void (*hook)()) { SetArenaHook(0, hook); }
void SetArenaLockedHook(void (*hook)()) { SetArenaHook(1, hook); }
void SetArenaForkHook(void (*hook)()) { SetArenaHook(2, hook); }

void (*freelist_hooks[2])() = {nullptr, nullptr};
void SetFreelistHook(int i, void (*hook)()) {
  freelist_hooks[i] = hook;
  synchronization_internal::SetThreadIdentityHooksForTesting(freelist_hooks[0],
                                                             freelist_hooks[1]);
}
void SetFreelistLockedHook(void (*hook)()) { SetFreelistHook(0, hook); }
void SetFreelistForkHook(void (*hook)()) { SetFreelistHook(1, hook); }

void AllocateOnce() { LowLevelAlloc::Free(LowLevelAlloc::Alloc(1)); }

// A contended SpinLock, whose contender makes the spin count and parks in
// it; the holder lets it in once it is parked (or, had the count been made
// already, asleep on the lock).
void ContendedSpinLock() {
  SpinLock spin(base_internal::kSchedKernelOnly);
  ContendFor(spin, parked);
}

// A contended Mutex, whose contender, woken by the release, backs off for
// the first time and parks in the making of the back-off settings.
void ContendedMutex() {
  Mutex mu;
  ContendFor(mu, parked);
}

char holder_identity;

void SetSinkSetHook(void (*hook)()) {
  log_internal::SetLogSinkSetHooksForTesting(hook, nullptr);
}
void SetStderrWarningHook(void (*hook)()) {
  log_internal::SetLogSinkSetHooksForTesting(nullptr, hook);
}
void LogOnce() { OLVT_LOG(INFO) << "first record"; }
void LoadZone() {
  olvt::TimeZone tz;
  (void)olvt::LoadTimeZone("America/New_York", &tz);
}
void LoadLocalZone() { (void)olvt::LocalTimeZone().name(); }
void ReadFlag() { (void)olvt::GetFlag(FLAGS_fork_test_flag); }

const OnceInit kOnceInits[] = {
    {"RandenChoice", random_internal::SetRandenChoiceHookForTesting,
     [] { const random_internal::Randen randen; }},
    // The path of the filed hang: the first BitGen sets the pools up, and
    // their first Randen makes the choice.
    {"RandenChoiceThroughBitGen",
     random_internal::SetRandenChoiceHookForTesting,
     [] {
       olvt::BitGen gen;
       (void)gen();
     }},
    {"PoolSetUp", SetPoolSetUpHook,
     [] {
       uint32_t words[8];
       random_internal::GetEntropyFromRandenPool(words, sizeof(words));
     }},
    {"Salt", random_internal::SetSaltHookForTesting,
     [] { (void)random_internal::GetSaltMaterial(); }},
    {"ThreadIdentityKey", base_internal::SetIdentityKeyHookForTesting,
     [] {
       base_internal::SetCurrentThreadIdentity(
           reinterpret_cast<ThreadIdentity*>(&holder_identity), IgnoreReclaim);
     }},
    {"CPUCount", base_internal::SetNumCPUsHookForTesting,
     [] { (void)base_internal::NumCPUs(); }},
    {"SpinLockSpinCount", base_internal::SetAdaptiveSpinCountHookForTesting,
     ContendedSpinLock},
    {"MutexBackOffSettings",
     synchronization_internal::SetMutexSettingsHookForTesting, ContendedMutex},
    // The fork prepare handler waits for these (a thread making the arenas
    // or holding a lock never blocks): the row's fork hook lets it go.
    {"StaticArenas", SetArenaCreationHook, AllocateOnce, SetArenaForkHook},
    {"DefaultArenaLock", SetArenaLockedHook, AllocateOnce, SetArenaForkHook},
    {"IdentityFreelistLock", SetFreelistLockedHook,
     [] { (void)synchronization_internal::GetOrCreateCurrentThreadIdentity(); },
     SetFreelistForkHook},
    // First uses outside the first draw: a zone load, a flag read and a
    // record through the global log sinks.
    {"UTCZoneThroughLoadTimeZone",
     time_internal::chrn::SetUTCImplHookForTesting, LoadZone, nullptr,
     LoadZone},
    {"UTCZoneThroughLocalTimeZone",
     time_internal::chrn::SetUTCImplHookForTesting, LoadLocalZone, nullptr,
     LoadLocalZone},
    {"FlagInit", flags_internal::SetFlagInitHookForTesting, ReadFlag, nullptr,
     ReadFlag},
    {"LogSinkSet", SetSinkSetHook, LogOnce, nullptr, LogOnce},
    {"StderrLogWarning", SetStderrWarningHook, LogOnce, nullptr, LogOnce},
    {"PlatformLogState", tovane::testing::SetLogStateHookForTesting, LogOnce,
     nullptr, LogOnce},
};

// Holds a thread inside `init`, forks, and has the child make its first
// draw under the watchdog. Ends the process with an Outcome.
[[noreturn]] void ForkWhileHeldInside(const OnceInit& init) {
  init.set_hook(ParkHere);
  if (init.set_fork_hook != nullptr) {
    init.set_fork_hook(ReleaseFromForkPrepare);
  }
  // A holder let go by the prepare handler could otherwise end before the
  // fork, and a thread that has ended unjoined at a fork is a leak to the
  // thread sanitizer in the child: it waits to be joined.
  std::atomic<bool> used{false};
  std::atomic<bool> may_end{false};
  std::thread holder([&init, &used, &may_end] {
    init.first_use();
    used = true;
    while (!may_end.load()) std::this_thread::yield();
  });
  while (!parked.load() && !used.load()) std::this_thread::yield();
  if (!parked.load()) {
    std::fprintf(stderr, "%s had already run in this process\n", init.name);
    may_end = true;
    holder.join();
    std::_Exit(kAlreadyInitialised);
  }
  const pid_t pid = fork();
  if (pid < 0) std::_Exit(kForkFailed);
  if (pid == 0) {
    // The hook is inherited: the child's own initialisation must not park.
    init.set_hook(nullptr);
    if (init.set_fork_hook != nullptr) init.set_fork_hook(nullptr);
    alarm(kHangSeconds);
    const bool drew = FirstDrawInChild();
    if (init.child_use != nullptr) init.child_use();
    _exit(drew ? kChildFinished : kChildFailed);
  }
  int status = 0;
  const bool reaped = waitpid(pid, &status, 0) == pid;
  released = true;
  may_end = true;
  holder.join();
  init.set_hook(nullptr);
  if (init.set_fork_hook != nullptr) init.set_fork_hook(nullptr);
  EndWithChildOutcome(reaped, status);
}

// Names a case in test output by its name alone.
void PrintTo(const OnceInit& init, std::ostream* os) { *os << init.name; }

class ForkWhileHeldInsideOnceInit : public ::testing::TestWithParam<OnceInit> {
};

TEST_P(ForkWhileHeldInsideOnceInit, ChildMakesItsFirstDraw) {
  // The death-test process is forked from this one, in which the test has
  // run nothing yet: every initialisation is still to be made. Exit code
  // 4 is a hung child, 3 a process in which the initialisation had run.
  EXPECT_EXIT(ForkWhileHeldInside(GetParam()),
              ::testing::ExitedWithCode(kChildFinished), "");
}

INSTANTIATE_TEST_SUITE_P(EveryOnceInit, ForkWhileHeldInsideOnceInit,
                         ::testing::ValuesIn(kOnceInits),
                         [](const ::testing::TestParamInfo<OnceInit>& info) {
                           return std::string(info.param.name);
                         });

// One ordinary lock that a child's first use takes: how a thread takes it
// and holds it, and that first use.
struct HeldLock {
  const char* name;
  // Takes the lock, runs `held` with it held, and releases it once `held`
  // returns.
  void (*hold)(void (*held)());
  void (*child_use)();
};

// The holder's side of the scenario: it announces that it holds the lock
// and keeps it until the forking thread is asleep (waiting in the prepare
// handler for the lock) or the fork has returned in the parent, whichever
// is seen first. Events, not sleeps, order it.
std::atomic<pid_t> forker_tid{0};
std::atomic<bool> lock_held{false};
std::atomic<bool> forked{false};
void HoldUntilForkWaitsOrHappens() {
  lock_held = true;
  while (!forked.load() && !ThreadIsAsleep(forker_tid.load())) {
    std::this_thread::yield();
  }
}

void HoldTimeZoneMutex(void (*held)()) {
  std::lock_guard<std::mutex> lock(time_internal::chrn::TimeZoneMutex());
  held();
}

// The settings lock is taken only inside the verbosity engine; its hook
// runs with it held, on each of the two paths that take it.
void HoldVLogSettingsReadingNewSite(void (*held)()) {
  log_internal::SetVLogSettingsHookForTesting(held);
  (void)OLVT_VLOG_IS_ON(1);
  log_internal::SetVLogSettingsHookForTesting(nullptr);
}
void HoldVLogSettingsChangingThem(void (*held)()) {
  log_internal::SetVLogSettingsHookForTesting(held);
  (void)log_internal::UpdateGlobalVLogLevel(1);
  log_internal::SetVLogSettingsHookForTesting(nullptr);
}

// A verbose statement at a site new to the child, then changes of the
// global level and of the vmodule list, whose recomputation finds the site.
void VerboseStatementAndChangesInChild() {
  const bool on_before = OLVT_VLOG_IS_ON(2);
  (void)log_internal::UpdateGlobalVLogLevel(3);
  log_internal::UpdateVModule("fork_test=0");
  if (on_before || log_internal::VLogLevel("fork_test.cc") != 0)
    _exit(kChildFailed);
}

const HeldLock kHeldLocks[] = {
    {"TimeZoneMutex", HoldTimeZoneMutex, LoadZone},
    {"VLogSettingsReadingNewSite", HoldVLogSettingsReadingNewSite,
     VerboseStatementAndChangesInChild},
    {"VLogSettingsChangingThem", HoldVLogSettingsChangingThem,
     VerboseStatementAndChangesInChild},
};

// Has a thread hold `held_lock` while this one forks, and the child make
// its first use under the watchdog. Ends the process with an Outcome.
[[noreturn]] void ForkWhileLockHeld(const HeldLock& held_lock) {
  forker_tid = base_internal::GetTID();
  // As above, the holder outlives the fork.
  std::atomic<bool> may_end{false};
  std::thread holder([&held_lock, &may_end] {
    held_lock.hold(HoldUntilForkWaitsOrHappens);
    while (!may_end.load()) std::this_thread::yield();
  });
  while (!lock_held.load()) std::this_thread::yield();
  const pid_t pid = fork();
  if (pid < 0) std::_Exit(kForkFailed);
  if (pid == 0) {
    log_internal::SetVLogSettingsHookForTesting(nullptr);
    alarm(kHangSeconds);
    held_lock.child_use();
    _exit(kChildFinished);
  }
  forked = true;
  int status = 0;
  const bool reaped = waitpid(pid, &status, 0) == pid;
  may_end = true;
  holder.join();
  EndWithChildOutcome(reaped, status);
}

void PrintTo(const HeldLock& held_lock, std::ostream* os) {
  *os << held_lock.name;
}

class ForkWhileOtherThreadHoldsLock
    : public ::testing::TestWithParam<HeldLock> {};

TEST_P(ForkWhileOtherThreadHoldsLock, ChildMakesItsFirstUse) {
  // Exit code 4 is a hung child: it inherited the lock held.
  EXPECT_EXIT(ForkWhileLockHeld(GetParam()),
              ::testing::ExitedWithCode(kChildFinished), "");
}

INSTANTIATE_TEST_SUITE_P(EveryHeldLock, ForkWhileOtherThreadHoldsLock,
                         ::testing::ValuesIn(kHeldLocks),
                         [](const ::testing::TestParamInfo<HeldLock>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
