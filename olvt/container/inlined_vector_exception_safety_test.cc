// Exception safety of olvt::InlinedVector: each call is swept over every
// allocation it makes (failing once, and failing from then on) and over
// every counted operation of a throwing element, on vectors inline, full,
// on the heap with elements that would fit inline, on the heap with room
// and full. After each failure every vector the call touched is checked as
// a caller would use it (read, copied, compared, appended to, destroyed),
// against its state before the call where std::vector promises that the
// call has no effect, and nothing may leak. A call that completes must give
// what the same call gives on a std::vector.

#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/container/inlined_vector.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using base_internal::CopyOnlyThrower;
using base_internal::FailureMode;
using base_internal::FailureModeName;
using base_internal::FailureRun;
using base_internal::kFailureModes;
using base_internal::RunWithFailingAllocation;
using base_internal::RunWithFailure;
using base_internal::ScopedHeapCheck;
using base_internal::ScopedThrowCountdown;
using base_internal::SweepFailurePoints;
using base_internal::TestException;
using base_internal::Thrower;

// The element kinds. Each makes the element for an integer and reads the
// integer back, so that contents compare as lists of integers. An element
// that is empty (value-initialised, or moved from) reads as kEmpty; one
// that is neither made nor empty reads as kBroken.
constexpr int kEmpty = -2;
constexpr int kBroken = std::numeric_limits<int>::min();

// An element that throws at a countdown's operations in kThrowOps.
template <typename Element, unsigned kThrowOps>
struct ThrowingKind {
  using E = Element;
  static constexpr size_t kInline = 4;
  static constexpr bool kElementsAllocate = false;
  static constexpr unsigned kOps = kThrowOps;
  static E Make(int i) { return E(i); }
  static int Value(const E& e) { return e.value(); }
  template <typename V>
  static void EmplaceBack(V& v, int i) {
    v.emplace_back(i);
  }
  template <typename V>
  static void EmplaceFront(V& v, int i) {
    v.emplace(v.begin(), i);
  }
};

// Throws at a countdown's copy, move, assignment or construction; its move
// is not noexcept, so the vector copies when it relocates.
using ThrowerKind = ThrowingKind<Thrower, base_internal::kThrowOnAll>;

// Has no move at all: every rvalue is copied.
using CopyOnlyKind =
    ThrowingKind<CopyOnlyThrower, base_internal::kThrowOnAll &
                                      ~(base_internal::kThrowOnMove |
                                        base_internal::kThrowOnMoveAssign)>;

// A copy allocates, and so does a move (which is not noexcept in the
// standard library here): an allocation that fails inside an element.
struct DequeKind {
  using E = std::deque<int>;
  static constexpr size_t kInline = 2;
  static constexpr bool kElementsAllocate = true;
  static constexpr unsigned kOps = 0;  // No countdown reaches it.
  static E Make(int i) { return E(3, i); }
  static int Value(const E& e) {
    if (e.empty()) return kEmpty;
    if (e.size() != 3 || e[1] != e[0] || e[2] != e[0]) return kBroken;
    return e[0];
  }
  template <typename V>
  static void EmplaceBack(V& v, int i) {
    v.emplace_back(size_t{3}, i);
  }
  template <typename V>
  static void EmplaceFront(V& v, int i) {
    v.emplace(v.begin(), size_t{3}, i);
  }
};

// A copy allocates; a move cannot throw, so relocation needs no undo.
struct StringKind {
  using E = std::string;
  static constexpr size_t kInline = 4;
  static constexpr bool kElementsAllocate = true;
  static constexpr unsigned kOps = 0;
  static E Make(int i) { return std::string(40, 'x') + std::to_string(i); }
  static int Value(const E& e) {
    if (e.empty()) return kEmpty;
    if (e.size() <= 40 || e.compare(0, 40, std::string(40, 'x')) != 0) {
      return kBroken;
    }
    return std::stoi(e.substr(40));
  }
  template <typename V>
  static void EmplaceBack(V& v, int i) {
    v.emplace_back(Make(i).c_str());
  }
  template <typename V>
  static void EmplaceFront(V& v, int i) {
    v.emplace(v.begin(), Make(i).c_str());
  }
};

// A single-pass range of the elements for lo, lo + 1, ..., hi - 1, each
// made when it is read.
template <typename K>
class InputIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = typename K::E;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = value_type;

  explicit InputIterator(int i) : i_(i) {}
  value_type operator*() const { return K::Make(i_); }
  InputIterator& operator++() {
    ++i_;
    return *this;
  }
  InputIterator operator++(int) {
    InputIterator old = *this;
    ++i_;
    return old;
  }
  friend bool operator==(const InputIterator& a, const InputIterator& b) {
    return a.i_ == b.i_;
  }
  friend bool operator!=(const InputIterator& a, const InputIterator& b) {
    return a.i_ != b.i_;
  }

 private:
  int i_;
};

template <typename K>
std::vector<typename K::E> Elements(int lo, int hi) {
  std::vector<typename K::E> out;
  for (int i = lo; i < hi; ++i) out.push_back(K::Make(i));
  return out;
}

// What a throwing call leaves: valid vectors, or the vectors as they were.
enum class Guarantee { kBasic, kStrong };

// One call. It may change v, w (a second vector, for the calls that take
// one) and made (for the constructors). The guarantees are std::vector's:
// on_alloc where an allocation of the vector fails, on_op where an element
// operation throws.
template <typename V>
struct Case {
  const char* name;
  Guarantee on_alloc;
  Guarantee on_op;
  bool uses_w;
  std::function<void(V& v, V& w, std::optional<V>& made)> call;
};

// The calls, for a vector type V of elements of kind K: the same list for
// the InlinedVector and for the std::vector that is its oracle.
template <typename K, typename V>
std::vector<Case<V>> Cases() {
  using E = typename K::E;
  using In = InputIterator<K>;
  constexpr Guarantee S = Guarantee::kStrong;
  constexpr Guarantee B = Guarantee::kBasic;
  constexpr int N = static_cast<int>(K::kInline);
  auto at = [](V& v, size_t i) { return v.begin() + static_cast<long>(i); };
  return {
      {"push_back(const T&)", S, S, false,
       [](V& v, V&, std::optional<V>&) {
         const E x = K::Make(100);
         v.push_back(x);
       }},
      {"push_back(T&&)", S, S, false,
       [](V& v, V&, std::optional<V>&) { v.push_back(K::Make(101)); }},
      {"emplace_back(args)", S, S, false,
       [](V& v, V&, std::optional<V>&) { K::EmplaceBack(v, 102); }},
      {"emplace(begin, args)", S, B, false,
       [](V& v, V&, std::optional<V>&) { K::EmplaceFront(v, 103); }},
      {"insert(begin + 1, x)", S, B, false,
       [at](V& v, V&, std::optional<V>&) {
         const E x = K::Make(104);
         v.insert(at(v, 1), x);
       }},
      {"insert(end, x)", S, S, false,
       [](V& v, V&, std::optional<V>&) {
         const E x = K::Make(105);
         v.insert(v.end(), x);
       }},
      {"insert(begin, 3, x)", S, B, false,
       [](V& v, V&, std::optional<V>&) {
         const E x = K::Make(106);
         v.insert(v.begin(), 3, x);
       }},
      {"insert(begin + 1, forward range of N + 1)", S, B, false,
       [at](V& v, V&, std::optional<V>&) {
         const std::vector<E> src = Elements<K>(200, 200 + N + 1);
         v.insert(at(v, 1), src.begin(), src.end());
       }},
      {"insert(end, forward range of 2)", S, B, false,
       [](V& v, V&, std::optional<V>&) {
         const std::vector<E> src = Elements<K>(210, 212);
         v.insert(v.end(), src.begin(), src.end());
       }},
      {"insert(begin, input range of N + 1)", S, B, false,
       [](V& v, V&, std::optional<V>&) {
         v.insert(v.begin(), In(220), In(220 + N + 1));
       }},
      {"insert(end, input range of 2)", S, B, false,
       [](V& v, V&, std::optional<V>&) {
         v.insert(v.end(), In(230), In(232));
       }},
      {"insert(begin + 1, {a, b})", S, B, false,
       [at](V& v, V&, std::optional<V>&) {
         v.insert(at(v, 1), {K::Make(240), K::Make(241)});
       }},
      {"resize(size + 3)", S, S, false,
       [](V& v, V&, std::optional<V>&) { v.resize(v.size() + 3); }},
      {"resize(size + N + 1, x)", S, S, false,
       [](V& v, V&, std::optional<V>&) {
         v.resize(v.size() + N + 1, K::Make(107));
       }},
      {"resize(1)", S, S, false,
       [](V& v, V&, std::optional<V>&) { v.resize(1); }},
      {"reserve(2 * size + N)", S, S, false,
       [](V& v, V&, std::optional<V>&) { v.reserve(2 * v.size() + N); }},
      {"shrink_to_fit()", S, S, false,
       [](V& v, V&, std::optional<V>&) { v.shrink_to_fit(); }},
      {"erase(begin)", S, B, false,
       [](V& v, V&, std::optional<V>&) { v.erase(v.begin()); }},
      {"erase(begin, begin + size / 2)", S, B, false,
       [at](V& v, V&, std::optional<V>&) {
         v.erase(v.begin(), at(v, v.size() / 2));
       }},
      {"assign(2, x)", B, B, false,
       [](V& v, V&, std::optional<V>&) { v.assign(2, K::Make(108)); }},
      {"assign(2 * N + 1, x)", B, B, false,
       [](V& v, V&, std::optional<V>&) { v.assign(2 * N + 1, K::Make(109)); }},
      {"assign(forward range of N + 2)", B, B, false,
       [](V& v, V&, std::optional<V>&) {
         const std::vector<E> src = Elements<K>(250, 250 + N + 2);
         v.assign(src.begin(), src.end());
       }},
      {"assign(input range of 2 * N + 1)", B, B, false,
       [](V& v, V&, std::optional<V>&) { v.assign(In(260), In(261 + 2 * N)); }},
      {"assign({a, b, c})", B, B, false,
       [](V& v, V&, std::optional<V>&) {
         v.assign({K::Make(270), K::Make(271), K::Make(272)});
       }},
      {"v = w", B, B, true, [](V& v, V& w, std::optional<V>&) { v = w; }},
      {"v = std::move(w)", B, B, true,
       [](V& v, V& w, std::optional<V>&) { v = std::move(w); }},
      {"v = {a, b, c}", B, B, false,
       [](V& v, V&, std::optional<V>&) {
         v = {K::Make(280), K::Make(281), K::Make(282)};
       }},
      {"swap(v, w)", B, B, true,
       [](V& v, V& w, std::optional<V>&) {
         using std::swap;
         swap(v, w);
       }},
      // The constructors leave their sources as they were.
      {"V(v)", S, S, false,
       [](V& v, V&, std::optional<V>& made) { made.emplace(v); }},
      {"V(std::move(v))", S, S, false,
       [](V& v, V&, std::optional<V>& made) { made.emplace(std::move(v)); }},
      {"V(2 * N + 1, x)", S, S, false,
       [](V&, V&, std::optional<V>& made) {
         made.emplace(size_t{2 * N + 1}, K::Make(110));
       }},
      {"V(N + 1)", S, S, false,
       [](V&, V&, std::optional<V>& made) { made.emplace(size_t{N + 1}); }},
      {"V(forward range of N + 1)", S, S, false,
       [](V&, V&, std::optional<V>& made) {
         const std::vector<E> src = Elements<K>(290, 291 + N);
         made.emplace(src.begin(), src.end());
       }},
      {"V(input range of 2 * N + 1)", S, S, false,
       [](V&, V&, std::optional<V>& made) {
         made.emplace(In(300), In(301 + 2 * N));
       }},
  };
}

// A starting vector: `size` elements 0, 1, ... appended after a reserve.
struct Shape {
  const char* name;
  size_t size;
  size_t reserve;
};

template <typename K>
std::vector<Shape> VShapes() {
  constexpr size_t N = K::kInline;
  return {
      {"inline, part full", N / 2, 0},        {"inline, full", N, 0},
      {"heap, N - 1 elements", N - 1, 2 * N}, {"heap, N elements", N, 2 * N},
      {"heap with room", N + 1, 0},           {"heap, full", 2 * N, 0}};
}

template <typename K>
std::vector<Shape> WShapes() {
  constexpr size_t N = K::kInline;
  return {{"inline", N < 2 ? N : 2, 0}, {"heap", N + 2, 0}};
}

template <typename K, typename V>
V Build(const Shape& shape) {
  V v;
  if (shape.reserve != 0) v.reserve(shape.reserve);
  for (size_t i = 0; i < shape.size; ++i) {
    v.push_back(K::Make(static_cast<int>(i)));
  }
  return v;
}

template <typename K, typename V>
std::vector<int> Values(const V& v) {
  std::vector<int> out;
  for (const auto& e : v) out.push_back(K::Value(e));
  return out;
}

// What the strong guarantee keeps: the elements and the capacity.
struct Snapshot {
  std::vector<int> values;
  size_t capacity;
  bool operator==(const Snapshot& o) const {
    return values == o.values && capacity == o.capacity;
  }
};

template <typename K, typename V>
Snapshot Snap(const V& v) {
  return {Values<K>(v), v.capacity()};
}

// Uses a vector as a caller would after the call: reads every element,
// copies, compares, appends to the copy and erases from it.
template <typename K, typename V>
void ExpectUsable(const V& v) {
  ASSERT_LE(v.size(), v.capacity());
  ASSERT_EQ(static_cast<size_t>(std::distance(v.begin(), v.end())), v.size());
  const std::vector<int> values = Values<K>(v);
  for (int x : values) EXPECT_NE(x, kBroken);
  V copy(v);
  EXPECT_EQ(Values<K>(copy), values);
  EXPECT_TRUE(copy == v);
  copy.push_back(K::Make(-1));
  EXPECT_EQ(copy.size(), v.size() + 1);
  EXPECT_TRUE(v < copy);
  copy.erase(copy.begin());
  EXPECT_EQ(copy.size(), v.size());
}

// What one sweep fails: allocations, or the element operations in `ops`.
struct Failure {
  const char* name;
  bool allocation;
  unsigned ops;
};

constexpr Failure kFailures[] = {
    {"allocation", true, 0},
    {"copy", false, base_internal::kThrowOnCopy},
    {"move", false, base_internal::kThrowOnMove},
    {"assignment", false,
     base_internal::kThrowOnCopyAssign | base_internal::kThrowOnMoveAssign},
    {"construction from a value", false, base_internal::kThrowOnConstruct},
    {"any element operation", false, base_internal::kThrowOnAll},
};

// Whether a failure of this kind can happen in a vector of K's elements.
template <typename K>
bool Reaches(const Failure& f) {
  return f.allocation || (f.ops & K::kOps) != 0;
}

// Runs call() with failure point k of one kind armed.
template <typename Call>
FailureRun RunFailing(const Failure& f, long k, FailureMode mode, Call&& call) {
  if (f.allocation) return RunWithFailingAllocation(k, mode, call);
  return RunWithFailure<ScopedThrowCountdown>(call, k, f.ops, mode);
}

template <typename K>
void SweepEveryCall() {
  using Vec = InlinedVector<typename K::E, K::kInline>;
  using Model = std::vector<typename K::E>;
  const std::vector<Case<Vec>> cases = Cases<K, Vec>();
  const std::vector<Case<Model>> models = Cases<K, Model>();
  ASSERT_EQ(cases.size(), models.size());
  const std::vector<Shape> no_w = {WShapes<K>()[0]};
  // The failure points swept, by kind of failure: each kind must be reached.
  std::vector<long> swept(std::size(kFailures), 0);
  for (size_t c = 0; c < cases.size(); ++c) {
    const Case<Vec>& row = cases[c];
    ASSERT_STREQ(row.name, models[c].name);
    for (const Shape& vs : VShapes<K>()) {
      for (const Shape& ws : row.uses_w ? WShapes<K>() : no_w) {
        // The oracle: the call on std::vectors, unarmed.
        Model mv = Build<K, Model>(vs), mw = Build<K, Model>(ws);
        std::optional<Model> mmade;
        models[c].call(mv, mw, mmade);
        const std::vector<int> want_v = Values<K>(mv), want_w = Values<K>(mw);
        const std::optional<std::vector<int>> want_made =
            mmade ? std::optional<std::vector<int>>(Values<K>(*mmade))
                  : std::nullopt;
        for (size_t f = 0; f < std::size(kFailures); ++f) {
          const Failure& failure = kFailures[f];
          if (!Reaches<K>(failure)) continue;
          // An element that allocates fails inside an element operation.
          const Guarantee promised =
              !failure.allocation ? row.on_op
              : K::kElementsAllocate && row.on_op == Guarantee::kBasic
                  ? Guarantee::kBasic
                  : row.on_alloc;
          for (FailureMode mode : kFailureModes) {
            SCOPED_TRACE(std::string(row.name) + " on v " + vs.name +
                         (row.uses_w ? std::string(", w ") + ws.name : "") +
                         ", failing " + failure.name + " " +
                         FailureModeName(mode));
            const long points = SweepFailurePoints([&](long k) {
              SCOPED_TRACE(k);
              const long live = Thrower::live();
              ScopedHeapCheck heap;
              bool completed = false;
              {
                Vec v = Build<K, Vec>(vs), w = Build<K, Vec>(ws);
                std::optional<Vec> made;
                const Snapshot before_v = Snap<K>(v), before_w = Snap<K>(w);
                const FailureRun run =
                    RunFailing(failure, k, mode, [&] { row.call(v, w, made); });
                completed = run.completed;
                EXPECT_EQ(run.threw, !completed);
                if (run.threw && promised == Guarantee::kStrong) {
                  EXPECT_EQ(Snap<K>(v), before_v);
                  EXPECT_EQ(Snap<K>(w), before_w);
                  EXPECT_FALSE(made.has_value());
                }
                if (completed) {
                  EXPECT_EQ(Values<K>(v), want_v);
                  EXPECT_EQ(Values<K>(w), want_w);
                  EXPECT_EQ(made.has_value(), want_made.has_value());
                  if (made && want_made) {
                    EXPECT_EQ(Values<K>(*made), *want_made);
                  }
                }
                ExpectUsable<K>(v);
                ExpectUsable<K>(w);
                if (made) ExpectUsable<K>(*made);
              }
              EXPECT_EQ(Thrower::live(), live);
              EXPECT_EQ(heap.leaked_blocks(), 0);
              return completed || ::testing::Test::HasFatalFailure();
            });
            swept[f] += points;
          }
        }
      }
    }
  }
  for (size_t f = 0; f < std::size(kFailures); ++f) {
    if (Reaches<K>(kFailures[f])) {
      EXPECT_GT(swept[f], 0) << kFailures[f].name;
    }
  }
}

TEST(InlinedVectorExceptionSafety, ThrowerElements) {
  SweepEveryCall<ThrowerKind>();
}

TEST(InlinedVectorExceptionSafety, CopyOnlyElements) {
  SweepEveryCall<CopyOnlyKind>();
}

TEST(InlinedVectorExceptionSafety, DequeElementsThatAllocate) {
  SweepEveryCall<DequeKind>();
}

TEST(InlinedVectorExceptionSafety, StringElementsThatMoveWithoutThrowing) {
  SweepEveryCall<StringKind>();
}

// Moves without throwing, but its move assignment throws when the source
// is negative. Its destructor is user-provided only because g++ 12 reports
// a read of the vector's heap record as maybe uninitialised in the
// destructor of an inline vector of trivial elements after the throw.
struct ThrowingMoveAssign {
  explicit ThrowingMoveAssign(int v) : value(v) {}
  ~ThrowingMoveAssign() {}
  ThrowingMoveAssign(const ThrowingMoveAssign&) = default;
  ThrowingMoveAssign(ThrowingMoveAssign&& o) noexcept : value(o.value) {}
  ThrowingMoveAssign& operator=(const ThrowingMoveAssign&) = default;
  ThrowingMoveAssign& operator=(ThrowingMoveAssign&& o) {
    if (o.value < 0) throw TestException();
    value = o.value;
    return *this;
  }
  int value;
};

// Move assignment into a vector that keeps its block move-assigns the
// elements, so it is noexcept only where that cannot throw; the exception
// reaches the caller instead of ending the process.
TEST(InlinedVectorExceptionSafety, MoveAssignmentDeclaresWhatItCalls) {
  using V = InlinedVector<ThrowingMoveAssign, 2>;
  static_assert(!std::is_nothrow_move_assignable<V>::value);
  static_assert(std::is_nothrow_move_constructible<V>::value);
  static_assert(std::is_nothrow_move_assignable<InlinedVector<int, 2>>::value);
  static_assert(
      std::is_nothrow_move_assignable<InlinedVector<std::string, 2>>::value);
  V v;
  v.reserve(8);
  for (int i = 0; i < 3; ++i) v.emplace_back(i);
  V w;
  w.emplace_back(7);
  w.emplace_back(-1);
  EXPECT_THROW(v = std::move(w), TestException);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].value, 7);
  EXPECT_EQ(w.size(), 2u);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
