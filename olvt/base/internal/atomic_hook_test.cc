// AtomicHook: constant initialisation, the do-nothing default, first
// registration wins, and racing registrations leave exactly one installed.

#include "olvt/base/internal/atomic_hook.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/attributes.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

int Twice(int x) { return 2 * x; }
int Thrice(int x) { return 3 * x; }
int Negate(int x) { return -x; }

// Under clang, the attribute makes a non-constant initialiser a compile error, so building this
// file already tests both constructors.
OLVT_CONST_INIT AtomicHook<int (*)(int)> static_hook(Negate);
OLVT_CONST_INIT AtomicHook<void (*)(int)> static_void_hook;

TEST(AtomicHook, StartsWithItsDefault) {
  EXPECT_EQ(static_hook(5), -5);
  static_void_hook(1);  // the do-nothing default
  AtomicHook<int (*)(int)> value_hook;
  EXPECT_EQ(value_hook(9), 0);  // value-initialised result
}

TEST(AtomicHook, FirstRegistrationWins) {
  AtomicHook<int (*)(int)> hook(Negate);
  hook.Store(nullptr);  // ignored: it must not take the hook
  EXPECT_EQ(hook(4), -4);
  hook.Store(Twice);
  hook.Store(Thrice);
  // Twice gives 2 * 4 = 8; had the later Store won, Thrice would give 12.
  EXPECT_EQ(hook(4), 8);
  EXPECT_EQ(hook.Load(), &Twice);
}

// Each N returns its own number, so one call to the hook tells which candidate was installed.
template <int N>
int Tag(int) {
  return N;
}

TEST(AtomicHook, RacingRegistrationsInstallExactlyOne) {
  using Fn = int (*)(int);
  const Fn kCandidates[] = {Tag<1>, Tag<2>, Tag<3>, Tag<4>,
                            Tag<5>, Tag<6>, Tag<7>, Tag<8>};
  for (int round = 0; round < 50; ++round) {
    // A hook accepts only one registration, so each round needs a fresh one.
    AtomicHook<Fn> hook(Negate);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (Fn fn : kCandidates) {
      // fn is captured by value because the loop variable changes while threads still wait.
      threads.emplace_back([&, fn] {
        // Spinning until go is set makes the Store calls overlap.
        while (!go.load()) {
        }
        hook.Store(fn);
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    const int winner = hook(0);
    // Negate(0) is 0, so a result of at least 1 proves the default was replaced.
    EXPECT_GE(winner, 1);
    EXPECT_LE(winner, 8);
    hook.Store(Twice);
    EXPECT_EQ(hook(0), winner);
  }
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
