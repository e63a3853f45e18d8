// Tests of the exception-safety test support: the failing allocation,
// the heap counts, the throwing element and the sweep.

#include "olvt/base/testing/exception_safety.h"

#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// Calls of ::operator new itself, which the compiler may not elide as it
// may elide a new-expression whose pointer goes nowhere.
struct Block {
  Block() : p(::operator new(16)) {}
  ~Block() { ::operator delete(p); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  void* p;
};

TEST(ScopedFailingAllocation, FailsTheKthAllocationOnce) {
  ScopedFailingAllocation fail(2);
  Block a, b;
  const bool fired_before = fail.fired();
  bool threw = false;
  try {
    Block c;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  Block d;
  fail.Disarm();
  EXPECT_FALSE(fired_before);
  EXPECT_TRUE(threw);
  EXPECT_TRUE(fail.fired());
}

TEST(ScopedFailingAllocation, FromThenFailsEveryLaterAllocation) {
  ScopedFailingAllocation fail(1, FailureMode::kFromThen);
  Block a;
  int throws = 0;
  for (int i = 0; i < 3; ++i) {
    try {
      Block b;
    } catch (const std::bad_alloc&) {
      ++throws;
    }
  }
  void* nothrow = ::operator new(8, std::nothrow);
  fail.Disarm();
  Block c;
  EXPECT_EQ(throws, 3);
  EXPECT_EQ(nothrow, nullptr);
}

TEST(ScopedHeapCheck, SeesALeakAndItsRelease) {
  ScopedHeapCheck check;
  long blocks, bytes;
  {
    Block b;
    blocks = check.leaked_blocks();
    bytes = check.leaked_bytes();
  }
  const long blocks_after = check.leaked_blocks();
  const long bytes_after = check.leaked_bytes();
  EXPECT_EQ(blocks, 1);
  EXPECT_GE(bytes, 16);
  EXPECT_EQ(blocks_after, 0);
  EXPECT_EQ(bytes_after, 0);
}

TEST(Thrower, ThrowsAtTheCountedOperationAndCountsTheLive) {
  const long before = Thrower::live();
  {
    Thrower a(1);
    ScopedThrowCountdown countdown(1, kThrowOnCopy);
    Thrower b(a);                               // copy 0
    Thrower m(std::move(a));                    // moves are not counted here
    EXPECT_THROW(Thrower c(a), TestException);  // copy 1
    EXPECT_TRUE(countdown.fired());
    Thrower d(a);  // once: later copies succeed
    EXPECT_EQ(d.value(), 1);
    EXPECT_EQ(Thrower::live(), before + 4);
  }
  EXPECT_EQ(Thrower::live(), before);
}

TEST(Thrower, CopyOnlyMovesByCopying) {
  CopyOnlyThrower a(7);
  ScopedThrowCountdown countdown(0, kThrowOnCopy);
  EXPECT_THROW(CopyOnlyThrower b(std::move(a)), TestException);
}

TEST(ThrowerDeathTest, UseAfterDestructionEndsTheProcess) {
  alignas(Thrower) unsigned char storage[sizeof(Thrower)];
  Thrower* t = new (storage) Thrower(3);
  t->~Thrower();
  EXPECT_DEATH(static_cast<void>(t->value()), "used while destroyed");
}

// std::vector gives the strong guarantee for push_back: the oracle that
// the sweep visits every failure point of a call and stops at completion.
TEST(SweepFailurePoints, VisitsEachPointOfAVectorGrowth) {
  const long points = SweepFailurePoints([](long k) {
    std::vector<Thrower> v;
    for (int i = 0; i < 4; ++i) v.emplace_back(i);
    ScopedThrowCountdown countdown(k, kThrowOnCopy | kThrowOnMove);
    try {
      v.emplace_back(4);
    } catch (const TestException&) {
      EXPECT_EQ(v.size(), 4u);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[static_cast<size_t>(i)].value(), i);
      return false;
    }
    EXPECT_EQ(v.size(), 5u);
    return true;
  });
  // The growth relocates four elements (by copy: the move may throw).
  EXPECT_EQ(points, 4);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
