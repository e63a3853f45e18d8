// fork() against every once-only initialisation that a forked child needs
// for its first draw: the Randen implementation choice, the entropy pools,
// the seed salt and the thread-identity key. A thread is held inside each
// one through its test hook while another thread forks; the child must
// still make its first draw, and a child that hangs is ended by a watchdog.
//
// Covers random.h, seed_sequences.h and, through them,
// internal/randen.h, internal/entropy_pool.h, internal/seed_material.h and
// the base's internal/thread_identity.h.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/random/internal/entropy_pool.h"
#include "olvt/random/internal/randen.h"
#include "olvt/random/internal/seed_material.h"
#include "olvt/random/random.h"
#include "olvt/random/seed_sequences.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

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

// The hook every initialiser calls: the first thread to reach it announces
// that it is parked and waits for the release. Events, not sleeps, order
// the scenario.
std::atomic<bool> parked{false};
std::atomic<bool> released{false};
void ParkHere() {
  if (parked.exchange(true)) return;
  while (!released.load()) std::this_thread::yield();
}

char child_identity;
void IgnoreReclaim(void*) {}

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
  // Two equal 64-bit draws in a row would mean an engine stuck on zeros.
  return words[0] != words[1];
}

// One once-only initialisation: how to set its hook, and the first use
// that runs it.
struct OnceInit {
  const char* name;
  void (*set_hook)(void (*)());
  void (*first_use)();
};

void SetPoolSetUpHook(void (*hook)()) {
  random_internal::SetRandenPoolHooksForTesting(hook, nullptr);
}

char holder_identity;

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
};

// Holds a thread inside `init`, forks, and has the child make its first
// draw under the watchdog. Ends the process with an Outcome.
[[noreturn]] void ForkWhileHeldInside(const OnceInit& init) {
  init.set_hook(ParkHere);
  std::atomic<bool> used{false};
  std::thread holder([&init, &used] {
    init.first_use();
    used = true;
  });
  while (!parked.load() && !used.load()) std::this_thread::yield();
  if (!parked.load()) {
    std::fprintf(stderr, "%s had already run in this process\n", init.name);
    holder.join();
    std::_Exit(kAlreadyInitialised);
  }
  const pid_t pid = fork();
  if (pid < 0) std::_Exit(kForkFailed);
  if (pid == 0) {
    // The hook is inherited: the child's own initialisation must not park.
    init.set_hook(nullptr);
    alarm(kHangSeconds);
    _exit(FirstDrawInChild() ? kChildFinished : kChildFailed);
  }
  int status = 0;
  const bool reaped = waitpid(pid, &status, 0) == pid;
  released = true;
  holder.join();
  init.set_hook(nullptr);
  if (!reaped) std::_Exit(kChildFailed);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    std::_Exit(kChildHung);
  }
  const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::_Exit(finished ? kChildFinished : kChildFailed);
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

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
