// Test support for exception safety: a global operator new that fails on
// request, an element type that throws on request, one runner of a call
// under either failure, and a sweep over the failure points of one call.
//
//   SweepFailurePoints([](long k) {
//     std::string s(100, 'x');
//     const FailureRun run = RunWithFailingAllocation(
//         k, FailureMode::kOnce, [&] { Append(&s, "more"); });
//     if (run.threw) {
//       EXPECT_EQ(s, std::string(100, 'x'));  // as it was
//     }
//     return run.completed;  // k lay past the call's last allocation
//   });
//
// Link `olvt_exception_testing` into a test binary and it replaces the
// global operator new and delete of the whole process (the libraries under
// test included); a binary must not replace them a second time, and test
// support that counts allocations observes this replacement instead
// (AddHeapObserver). Arming is per thread: only the allocations of the
// thread that armed are counted. Each block is tagged with the form of
// operator new that made it, and a release by another form (new[] freed by
// delete, an aligned block by a plain delete) or with another size ends the
// process with a message, as AddressSanitizer reports it where the
// operators are not replaced.

#ifndef OLVT_BASE_TESTING_EXCEPTION_SAFETY_H_
#define OLVT_BASE_TESTING_EXCEPTION_SAFETY_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// kOnce fails one allocation and lets the later ones succeed, as a
// transient shortage does; kFromThen fails every allocation from the k-th
// on, as exhausted memory does.
enum class FailureMode { kOnce, kFromThen };

// Both modes, for the sweeps that run each, and their names for a trace.
inline constexpr FailureMode kFailureModes[] = {FailureMode::kOnce,
                                                FailureMode::kFromThen};
inline const char* FailureModeName(FailureMode mode) {
  return mode == FailureMode::kOnce ? "once" : "from then on";
}

// While it lives, the k-th global allocation of this thread (counting from
// zero) throws std::bad_alloc, and with kFromThen so does every later one.
class ScopedFailingAllocation {
 public:
  // What a failure of this scope throws.
  using Exception = std::bad_alloc;

  explicit ScopedFailingAllocation(long k,
                                   FailureMode mode = FailureMode::kOnce);
  ~ScopedFailingAllocation();
  ScopedFailingAllocation(const ScopedFailingAllocation&) = delete;
  ScopedFailingAllocation& operator=(const ScopedFailingAllocation&) = delete;

  // Stops failing before the end of the scope (to check the objects with
  // allocations that succeed).
  void Disarm();
  // Whether an allocation has failed in this scope.
  bool fired() const;
};

// Blocks and bytes allocated through the global operator new and not yet
// freed, process-wide.
struct HeapCounts {
  long blocks;
  long bytes;
};
HeapCounts LiveHeap();

// Records the live heap when made; `leaked_blocks()` is what was allocated
// since and is still live. Make it before the objects under test and read
// it after they are gone.
class ScopedHeapCheck {
 public:
  ScopedHeapCheck() : start_(LiveHeap()) {}
  long leaked_blocks() const { return LiveHeap().blocks - start_.blocks; }
  long leaked_bytes() const { return LiveHeap().bytes - start_.bytes; }

 private:
  HeapCounts start_;
};

// An observer of the replacement operators, for test support that counts
// allocations (the container tests' allocation counter, the time parser's
// largest-allocation probe). It is told of every block of every thread:
// on_new after the block of `size` bytes at p is made, on_delete (which
// may be null) before it is released, with its size and whether the
// release was a sized delete. Neither may allocate.
struct HeapObserver {
  void (*on_new)(void* p, size_t size);
  void (*on_delete)(void* p, size_t size, bool sized);
};

// Installs `observer`, which must live as long as the process, for the rest
// of the process. Room for a few; ends the process if none is left.
void AddHeapObserver(const HeapObserver* observer);

// What a Thrower throws.
struct TestException {};

// The operations of a Thrower that a countdown counts.
enum ThrowOn : unsigned {
  kThrowOnConstruct = 1u << 0,  // Thrower(int)
  kThrowOnCopy = 1u << 1,       // copy construction
  kThrowOnMove = 1u << 2,       // move construction
  kThrowOnCopyAssign = 1u << 3,
  kThrowOnMoveAssign = 1u << 4,
  kThrowOnCompare = 1u << 5,  // ==, !=, <
  kThrowOnHash = 1u << 6,     // ThrowerHash
  kThrowOnAll = (1u << 7) - 1,
};

// While it lives, the k-th counted operation (counting from zero, over the
// kinds in `ops`) of any Thrower on this thread throws TestException, and
// with kFromThen so does every later one.
class ScopedThrowCountdown {
 public:
  // What a failure of this scope throws.
  using Exception = TestException;

  ScopedThrowCountdown(long k, unsigned ops,
                       FailureMode mode = FailureMode::kOnce);
  ~ScopedThrowCountdown();
  ScopedThrowCountdown(const ScopedThrowCountdown&) = delete;
  ScopedThrowCountdown& operator=(const ScopedThrowCountdown&) = delete;

  void Disarm();
  bool fired() const;
};

// Counts down on this thread; throws TestException when `op` is due.
void MaybeThrow(ThrowOn op);

// An element that throws at a countdown's operation, counts the live
// objects and marks its own destruction: any use of a destroyed or never
// built Thrower ends the process with a message, in every build.
class Thrower {
 public:
  Thrower() : Thrower(0) {}
  explicit Thrower(int value) : value_(value) {
    MaybeThrow(kThrowOnConstruct);
    Born();
  }
  Thrower(const Thrower& other) : value_(other.value()) {
    MaybeThrow(kThrowOnCopy);
    Born();
  }
  // A move leaves the source valid with its value.
  Thrower(Thrower&& other) noexcept(false) : value_(other.value()) {
    MaybeThrow(kThrowOnMove);
    Born();
  }
  Thrower& operator=(const Thrower& other) {
    CheckAlive();
    const int v = other.value();
    MaybeThrow(kThrowOnCopyAssign);
    value_ = v;
    return *this;
  }
  Thrower& operator=(Thrower&& other) noexcept(false) {
    CheckAlive();
    const int v = other.value();
    MaybeThrow(kThrowOnMoveAssign);
    value_ = v;
    return *this;
  }
  ~Thrower();

  int value() const {
    CheckAlive();
    return value_;
  }
  // The Throwers alive now, on every thread.
  static long live();

  friend bool operator==(const Thrower& a, const Thrower& b) {
    const bool eq = a.value() == b.value();
    MaybeThrow(kThrowOnCompare);
    return eq;
  }
  friend bool operator!=(const Thrower& a, const Thrower& b) {
    return !(a == b);
  }
  friend bool operator<(const Thrower& a, const Thrower& b) {
    const bool lt = a.value() < b.value();
    MaybeThrow(kThrowOnCompare);
    return lt;
  }

 private:
  static constexpr uint32_t kAlive = 0x7a11ce55u;
  static constexpr uint32_t kDead = 0xdeadbeefu;

  void Born();
  void CheckAlive() const {
    if (magic_ != kAlive) Misuse();
  }
  [[noreturn]] void Misuse() const;

  int value_;
  uint32_t magic_ = 0;
};

// A Thrower with no move constructor or move assignment: rvalues copy.
class CopyOnlyThrower : public Thrower {
 public:
  using Thrower::Thrower;
  CopyOnlyThrower(const CopyOnlyThrower&) = default;
  CopyOnlyThrower& operator=(const CopyOnlyThrower&) = default;
};

// A hash for Throwers in the tables: counted as kThrowOnHash.
struct ThrowerHash {
  size_t operator()(const Thrower& t) const {
    const int v = t.value();
    MaybeThrow(kThrowOnHash);
    return static_cast<size_t>(v) * 0x9e3779b97f4a7c15u;
  }
};

// What a call did while a failure was armed: whether it threw the
// failure's exception, and whether it ran to completion with no failure
// firing (k lay past its last failure point).
struct FailureRun {
  bool threw = false;
  bool completed = false;
};

// Runs call() with the failure that `Scope(scope_args...)` arms (a
// ScopedFailingAllocation or a ScopedThrowCountdown), catching the
// exception that failure throws (Scope::Exception); any other exception
// passes to the caller. The scope is made here, after the call's captures,
// so that only the call itself meets the failure.
//
//   RunWithFailure<ScopedThrowCountdown>([&] { v.push_back(x); }, k,
//                                        kThrowOnCopy, FailureMode::kOnce);
template <typename Scope, typename Call, typename... ScopeArgs>
FailureRun RunWithFailure(Call&& call, const ScopeArgs&... scope_args) {
  FailureRun run;
  Scope scope(scope_args...);
  try {
    call();
  } catch (const typename Scope::Exception&) {
    run.threw = true;
  }
  scope.Disarm();
  run.completed = !scope.fired();
  return run;
}

// The common case: call() with the k-th allocation of this thread failing
// (and, with kFromThen, every later one).
template <typename Call>
FailureRun RunWithFailingAllocation(long k, FailureMode mode, Call&& call) {
  return RunWithFailure<ScopedFailingAllocation>(call, k, mode);
}

// Calls attempt(k) for k = 0, 1, 2, ... while it returns false (failure
// point k made the call throw and the checks ran) and stops at the first
// true (the call completed). Returns the number of failure points swept.
// Ends the process if the call has not completed after `limit` points.
template <typename Attempt>
long SweepFailurePoints(Attempt attempt, long limit = 100000) {
  for (long k = 0; k < limit; ++k) {
    if (attempt(k)) return k;
  }
  std::fprintf(stderr, "SweepFailurePoints: no completion in %ld points\n",
               limit);
  std::abort();
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_TESTING_EXCEPTION_SAFETY_H_
