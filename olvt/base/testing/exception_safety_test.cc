// Tests of the exception-safety test support: the failing allocation,
// the heap counts and observers, the tags that report a mismatched
// release, the throwing element, the runner and the sweep.

#include "olvt/base/testing/exception_safety.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>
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

// The forms of operator new and delete, called as the functions themselves
// so that the compiler neither elides nor pairs them. The sized forms are
// declared where the compiler makes sized deallocations (g++ does in
// C++14 and later; clang++ only with -fsized-deallocation).
struct Form {
  const char* name;
  void* (*make)();
  void (*release)(void* p);
};

constexpr std::align_val_t kAlign{64};

const Form kForms[] = {
    {"operator new", [] { return ::operator new(24); },
     [](void* p) { ::operator delete(p); }},
#ifdef __cpp_sized_deallocation
    {"operator new, sized delete", [] { return ::operator new(24); },
     [](void* p) { ::operator delete(p, 24); }},
#endif
    {"operator new[]", [] { return ::operator new[](24); },
     [](void* p) { ::operator delete[](p); }},
#ifdef __cpp_sized_deallocation
    {"operator new[], sized delete", [] { return ::operator new[](24); },
     [](void* p) { ::operator delete[](p, 24); }},
#endif
    {"nothrow operator new", [] { return ::operator new(24, std::nothrow); },
     [](void* p) { ::operator delete(p, std::nothrow); }},
    {"nothrow operator new[]",
     [] { return ::operator new[](24, std::nothrow); },
     [](void* p) { ::operator delete[](p, std::nothrow); }},
    {"aligned operator new", [] { return ::operator new(24, kAlign); },
     [](void* p) { ::operator delete(p, kAlign); }},
#ifdef __cpp_sized_deallocation
    {"aligned operator new, sized delete",
     [] { return ::operator new(24, kAlign); },
     [](void* p) { ::operator delete(p, 24, kAlign); }},
#endif
    {"aligned operator new[]", [] { return ::operator new[](24, kAlign); },
     [](void* p) { ::operator delete[](p, kAlign); }},
#ifdef __cpp_sized_deallocation
    {"aligned operator new[], sized delete",
     [] { return ::operator new[](24, kAlign); },
     [](void* p) { ::operator delete[](p, 24, kAlign); }},
#endif
    {"aligned nothrow operator new",
     [] { return ::operator new(24, kAlign, std::nothrow); },
     [](void* p) { ::operator delete(p, kAlign, std::nothrow); }},
    {"aligned nothrow operator new[]",
     [] { return ::operator new[](24, kAlign, std::nothrow); },
     [](void* p) { ::operator delete[](p, kAlign, std::nothrow); }},
};

// What an observer saw, while `watching` is set on any thread.
struct Seen {
  bool watching = false;
  long news = 0;
  long deletes = 0;
  long sized_deletes = 0;
  size_t new_bytes = 0;
  size_t delete_bytes = 0;
};
Seen seen;
const HeapObserver kWatcher = {[](void*, size_t size) {
                                 if (!seen.watching) return;
                                 ++seen.news;
                                 seen.new_bytes += size;
                               },
                               [](void*, size_t size, bool sized) {
                                 if (!seen.watching) return;
                                 ++seen.deletes;
                                 seen.sized_deletes += sized ? 1 : 0;
                                 seen.delete_bytes += size;
                               }};

TEST(ReplacementOperators, EveryFormPairsWithItsReleaseAndIsObserved) {
  static const bool installed = (AddHeapObserver(&kWatcher), true);
  ASSERT_TRUE(installed);
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    ScopedHeapCheck heap;
    seen = Seen();
    seen.watching = true;
    void* p = f.make();
    const long blocks = heap.leaked_blocks();
    const long bytes = heap.leaked_bytes();
    f.release(p);
    seen.watching = false;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(bytes, 24);
    EXPECT_EQ(heap.leaked_blocks(), 0);
    EXPECT_EQ(seen.news, 1);
    EXPECT_EQ(seen.new_bytes, 24u);
    EXPECT_EQ(seen.deletes, 1);
    EXPECT_EQ(seen.delete_bytes, 24u);
    EXPECT_EQ(seen.sized_deletes,
              std::string(f.name).find("sized") != std::string::npos ? 1 : 0);
    if (std::string(f.name).find("aligned") != std::string::npos) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    } else {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    }
  }
}

// A release by a form other than the one that made the block ends the
// process, as AddressSanitizer's alloc-dealloc and new-delete-type
// mismatch reports do where the operators are not replaced.
TEST(ReplacementOperatorsDeathTest, AMismatchedReleaseIsReported) {
  struct Mismatch {
    const char* name;
    void* (*make)();
    void (*release)(void* p);
    const char* message;
  };
  const Mismatch kMismatches[] = {
      {"new[] freed by delete", [] { return ::operator new[](16); },
       [](void* p) { ::operator delete(p); },
       "mismatched release: operator delete of the block at 0x[0-9a-f]+ "
       "made by operator new\\[\\]"},
      {"new freed by delete[]", [] { return ::operator new(16); },
       [](void* p) { ::operator delete[](p); },
       "mismatched release: operator delete\\[\\] of the block at "
       "0x[0-9a-f]+ made by operator new\n"},
#ifdef __cpp_sized_deallocation
      {"new[] freed by sized delete", [] { return ::operator new[](16); },
       [](void* p) { ::operator delete(p, 16); },
       "operator delete of the block .* made by operator new\\[\\]"},
#endif
      {"aligned new freed by plain delete",
       [] { return ::operator new(16, kAlign); },
       [](void* p) { ::operator delete(p); },
       "operator delete of the block .* made by operator new\\(align 64\\)"},
      {"plain new freed by aligned delete", [] { return ::operator new(16); },
       [](void* p) { ::operator delete(p, kAlign); },
       "operator delete\\(align 64\\) of the block .* made by operator new\n"},
      {"aligned new freed with another alignment",
       [] { return ::operator new(16, kAlign); },
       [](void* p) { ::operator delete (p, std::align_val_t{128}); },
       "operator delete\\(align 128\\) of the block .* made by operator "
       "new\\(align 64\\)"},
      {"aligned new[] freed by aligned delete",
       [] { return ::operator new[](16, kAlign); },
       [](void* p) { ::operator delete(p, kAlign); },
       "operator delete\\(align 64\\) of the block .* made by operator "
       "new\\[\\]\\(align 64\\)"},
#ifdef __cpp_sized_deallocation
      {"sized delete of another size", [] { return ::operator new(16); },
       [](void* p) { ::operator delete(p, 17); },
       "mismatched release: sized operator delete of 17 bytes of the block "
       "at 0x[0-9a-f]+ of 16 bytes"},
#endif
      {"malloc freed by delete", [] { return std::malloc(16); },
       [](void* p) { ::operator delete(p); },
       "which the replacement operator new did not make"},
  };
  for (const Mismatch& m : kMismatches) {
    SCOPED_TRACE(m.name);
    EXPECT_DEATH(m.release(m.make()), m.message);
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OLVT_EXCEPTION_TESTING_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OLVT_EXCEPTION_TESTING_TEST_ASAN 1
#endif

#ifdef OLVT_EXCEPTION_TESTING_TEST_ASAN
// The tag before a block is poisoned: a read just before the block is
// still reported, as AddressSanitizer reports it without the replacement.
TEST(ReplacementOperatorsDeathTest, AReadBeforeABlockIsReported) {
  EXPECT_DEATH(
      {
        Block b;
        static_cast<void>(static_cast<volatile char*>(b.p)[-1]);
      },
      "AddressSanitizer: use-after-poison");
}
#endif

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

// The runner, under each failure scope: the outcome, and an exception of
// another kind passing to the caller.
TEST(RunWithFailure, ReportsWhetherTheCallThrewOrCompleted) {
  const FailureRun failed =
      RunWithFailingAllocation(0, FailureMode::kOnce, [] { Block b; });
  EXPECT_TRUE(failed.threw);
  EXPECT_FALSE(failed.completed);
  const FailureRun past =
      RunWithFailingAllocation(1, FailureMode::kOnce, [] { Block b; });
  EXPECT_FALSE(past.threw);
  EXPECT_TRUE(past.completed);

  const Thrower a(5);
  const FailureRun copy_failed = RunWithFailure<ScopedThrowCountdown>(
      [&] { Thrower b(a), c(a); }, 1, kThrowOnCopy, FailureMode::kOnce);
  EXPECT_TRUE(copy_failed.threw);
  EXPECT_FALSE(copy_failed.completed);
  const FailureRun not_counted = RunWithFailure<ScopedThrowCountdown>(
      [&] { Thrower b(a), c(a); }, 0, kThrowOnMove, FailureMode::kOnce);
  EXPECT_FALSE(not_counted.threw);
  EXPECT_TRUE(not_counted.completed);

  EXPECT_THROW(
      RunWithFailure<ScopedThrowCountdown>([] { throw std::bad_alloc(); }, 0,
                                           kThrowOnAll, FailureMode::kOnce),
      std::bad_alloc);
  EXPECT_THROW(RunWithFailingAllocation(0, FailureMode::kOnce,
                                        [] { throw TestException(); }),
               TestException);
}

// The header's example: std::string::append gives the strong guarantee.
TEST(RunWithFailure, SweepsAnAppendAsTheHeaderShows) {
  const long points = SweepFailurePoints([](long k) {
    std::string s(100, 'x');
    const FailureRun run = RunWithFailingAllocation(
        k, FailureMode::kOnce, [&] { s.append(std::string(200, 'm')); });
    if (run.threw) {
      EXPECT_EQ(s, std::string(100, 'x'));
    }
    return run.completed;
  });
  EXPECT_GT(points, 0);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
