// olvt::InlinedVector: growth and allocation policy, the empty-range erase,
// throwing element copies, and a differential run against std::vector with
// an element type that counts its constructions and destructions.

#include "olvt/container/inlined_vector.h"

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Counts live objects; a copy throws when the armed countdown reaches 0.
struct Counted {
  // A throwing copy leaves this count unchanged, because no destructor runs for an object whose
  // constructor threw. Tests compare it with absolute numbers, so each must account for every
  // Counted alive at that moment.
  static int live;
  // A value of k lets k copy constructions succeed and makes the next one throw. It then stays at
  // 0, so later copies throw too until a test sets it back to -1.
  static int copies_until_throw;  // negative: never throw
  int value = 0;
  std::string text;

  Counted() { ++live; }
  // The 40 characters are meant to outgrow the short-string area, so an element lost or destroyed
  // twice also involves a heap block. The letter repeats every 26 values: 1 and 27 both give 'b',
  // which is why equality compares value as well as text. A negative v would step below 'a'.
  explicit Counted(int v) : value(v), text(std::string(40, 'a' + v % 26)) {
    ++live;
  }
  Counted(const Counted& o) : value(o.value), text(o.text) {
    if (copies_until_throw == 0) throw std::runtime_error("copy");
    if (copies_until_throw > 0) --copies_until_throw;
    // Counting comes after the throw; done earlier, a failed copy would leave live one too high
    // with no destructor to lower it.
    ++live;
  }
  // A moved-from object still counts as live until it is destroyed, so a relocation raises the
  // count for a while and must destroy the old elements to restore it.
  Counted(Counted&& o) noexcept : value(o.value), text(std::move(o.text)) {
    ++live;
  }
  // Assignment creates no object, so it leaves live alone, and a copy assignment neither uses up
  // nor triggers the countdown.
  Counted& operator=(const Counted& o) = default;
  Counted& operator=(Counted&& o) noexcept = default;
  ~Counted() { --live; }
  bool operator==(const Counted& o) const {
    return value == o.value && text == o.text;
  }
};
int Counted::live = 0;
int Counted::copies_until_throw = -1;

bool InlineStorage(const void* vec, size_t bytes, const void* data) {
  auto* lo = static_cast<const char*>(vec);
  auto* p = static_cast<const char*>(data);
  // The range is half-open: a pointer just past the vector object does not count as inline.
  return p >= lo && p < lo + bytes;
}

TEST(InlinedVector, StaysInlineUpToNThenDoublesCapacity) {
  InlinedVector<int, 4> v;
  EXPECT_EQ(v.capacity(), 4u);
  for (int i = 0; i < 4; ++i) v.push_back(i);
  EXPECT_TRUE(InlineStorage(&v, sizeof(v), v.data()));
  v.push_back(4);
  EXPECT_FALSE(InlineStorage(&v, sizeof(v), v.data()));
  EXPECT_EQ(v.capacity(), 8u);
  for (int i = 5; i < 9; ++i) v.push_back(i);
  EXPECT_EQ(v.capacity(), 16u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], i);
}

TEST(InlinedVector, RangeConstructionAllocatesMaxOfTwiceNAndCount) {
  // (count, expected capacity) for N = 4: 4 stays inline, 5 takes 8, 9 takes 9.
  const std::pair<size_t, size_t> kCases[] = {{0, 4}, {4, 4}, {5, 8}, {9, 9}};
  for (auto [n, cap] : kCases) {
    std::vector<int> src(n, 7);
    InlinedVector<int, 4> v(src.begin(), src.end());
    EXPECT_EQ(v.size(), n);
    EXPECT_EQ(v.capacity(), cap) << n;
  }
  std::vector<void*> sinks(17, nullptr);
  // Sixteen pointers exactly fill the inline space, so the next append has to grow, to 2 * 16 =
  // 32.
  InlinedVector<void*, 16> s(sinks.begin(), sinks.begin() + 16);
  s.push_back(nullptr);
  EXPECT_EQ(s.capacity(), 32u);
}

TEST(InlinedVector, AllocatedCopyStaysAllocated) {
  InlinedVector<std::string, 1> v;
  v.push_back("a");
  v.push_back("b");
  EXPECT_EQ(v.capacity(), 2u);
  v.push_back("c");
  EXPECT_EQ(v.capacity(), 4u);
  // One element is left in a block of capacity 4. It would fit inline, but the copy below goes to
  // the heap with capacity 2, which is max(2 * N, size) for N = 1 and not the source's 4.
  v.erase(v.begin() + 1, v.end());
  InlinedVector<std::string, 1> copy(v);
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy.capacity(), 2u);
  EXPECT_EQ(copy[0], "a");
}

TEST(InlinedVector, EraseKeepsTheBlockAndLaterAppendsReuseIt) {
  InlinedVector<std::string, 1> v = {"x", "y"};
  // Comparing addresses at the end shows that the append reused this very block; an equal capacity
  // alone could come from a new one.
  const std::string* block = v.data();
  v.erase(v.begin(), v.end());
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), 2u);
  v.push_back("z");
  EXPECT_EQ(v.data(), block);
}

TEST(InlinedVector, EmptyRangeEraseLeavesHeapStringsIntact) {
  const std::string kLong(100, 'q');  // too long for the short-string area
  InlinedVector<std::string, 2> v = {kLong, kLong, kLong};
  // An erase that shifted the tail by zero places would move-assign each string to itself, which
  // may lose its contents. The range at the end below is the case with no tail at all.
  auto it = v.erase(v.begin() + 1, v.begin() + 1);
  EXPECT_EQ(it, v.begin() + 1);
  ASSERT_EQ(v.size(), 3u);
  for (const auto& s : v) EXPECT_EQ(s, kLong);
  v.erase(v.end(), v.end());
  EXPECT_EQ(v.size(), 3u);
}

TEST(InlinedVector, EmplaceBackOfOwnElementWhenFull) {
  InlinedVector<std::string, 2> v = {std::string(50, 'a'), "b"};
  // The argument refers to an element of the full storage being replaced, so the new string must
  // be built before the old elements are moved from or destroyed.
  v.emplace_back(v[0]);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2], std::string(50, 'a'));
  // Here three elements sit in capacity 4, so the insert shifts in place and the referenced
  // element itself moves. The value has to be secured before the shift.
  v.insert(v.begin(), v[2]);
  EXPECT_EQ(v[0], std::string(50, 'a'));
  // The vector now holds a, a, b, a (each a being the long string), so v[1] is a long one. Growing
  // to 10 replaces the block that the argument lives in.
  v.resize(10, v[1]);
  EXPECT_EQ(v[9], std::string(50, 'a'));
}

TEST(InlinedVector, ThrowingCopyDuringConstructionLeaksNothing) {
  // The leak checker of the asan build catches a block left behind.
  std::vector<Counted> src;
  for (int i = 0; i < 10; ++i) src.emplace_back(i);
  for (int at : {0, 2, 3, 7}) {
    Counted::copies_until_throw = at;
    EXPECT_THROW((InlinedVector<Counted, 4>(src.begin(), src.end())),
                 std::runtime_error);
    // The countdown is still 0 after the throw above, so this inline construction fails at its
    // first copy for each value of at.
    EXPECT_THROW((InlinedVector<Counted, 4>(src.begin(), src.begin() + 3)),
                 std::runtime_error)
        << at;
    Counted::copies_until_throw = -1;
    EXPECT_EQ(Counted::live, 10) << at;
  }
  InlinedVector<Counted, 2> heap(src.begin(), src.end());
  // Five of the ten copies succeed and the sixth throws, so the new block holds five elements that
  // must be destroyed before it is freed. The 20 left alive are src and heap.
  Counted::copies_until_throw = 5;
  EXPECT_THROW((InlinedVector<Counted, 2>(heap)), std::runtime_error);
  Counted::copies_until_throw = -1;
  EXPECT_EQ(Counted::live, 20);
  // The copy of an inline source, failing at each of its elements.
  const InlinedVector<Counted, 4> inline_src(src.begin(), src.begin() + 3);
  for (int at : {0, 1, 2}) {
    Counted::copies_until_throw = at;
    EXPECT_THROW((InlinedVector<Counted, 4>(inline_src)), std::runtime_error);
    Counted::copies_until_throw = -1;
    // The 23 are 10 in src, 10 in heap and 3 in inline_src; the complete copy below brings them to
    // 26.
    EXPECT_EQ(Counted::live, 23) << at;
  }
  const InlinedVector<Counted, 4> copy(inline_src);
  EXPECT_EQ(copy, inline_src);
  EXPECT_EQ(Counted::live, 26);
}

// A forward range of `count` copies of one value that takes no memory, for
// counts that no stored range could hold.
class RepeatIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = int;
  using difference_type = ptrdiff_t;
  using pointer = const int*;
  using reference = const int&;

  explicit RepeatIterator(ptrdiff_t i) : i_(i) {}
  // The reference points into the iterator itself, so it is valid only as long as that iterator
  // lives.
  reference operator*() const { return value_; }
  RepeatIterator& operator++() {
    ++i_;
    return *this;
  }
  RepeatIterator operator++(int) {
    RepeatIterator old = *this;
    ++i_;
    return old;
  }
  // With the random access tag, std::distance takes the length from this one subtraction. Stepping
  // through PTRDIFF_MAX elements to count them would not finish.
  difference_type operator-(const RepeatIterator& o) const { return i_ - o.i_; }
  bool operator==(const RepeatIterator& o) const { return i_ == o.i_; }
  bool operator!=(const RepeatIterator& o) const { return i_ != o.i_; }

 private:
  ptrdiff_t i_;
  int value_ = 7;
};

// A count the compiler cannot see: g++ follows a constant count past the
// throw into the construction loops and warns of their length.
size_t Opaque(size_t n) {
  volatile size_t v = n;
  return v;
}

TEST(InlinedVector, CountBeyondTheByteLimitThrows) {
  using Malloc = inlined_vector_internal::MallocAdapter<std::allocator<int>>;
  constexpr size_t kMax = Malloc::kMaxElements;
  EXPECT_EQ(kMax, UINT64_MAX / sizeof(int));
  std::allocator<int> a;
  // With a 4-byte int and 64-bit sizes, kMax is 2^62 - 1. One element more needs 2^64 bytes, which
  // wraps to 0, so the count must be checked before it is multiplied.
  EXPECT_THROW(Malloc::Allocate(a, kMax + 1), std::bad_array_new_length);
  EXPECT_THROW((InlinedVector<int, 4>(Opaque(kMax + 1), 7)),
               std::bad_array_new_length);
  const InlinedVector<int, 4> inline_vector = {1, 2, 3};
  const InlinedVector<int, 4> heap_vector = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const InlinedVector<int, 4>& before : {inline_vector, heap_vector}) {
    const size_t size = before.size();
    // Insert counts whose sum with the size wraps past SIZE_MAX (to 0, to
    // 1, to a count that fits) or just passes the limit without wrapping.
    const size_t kInsertCounts[] = {
        SIZE_MAX,        SIZE_MAX - 1, SIZE_MAX - size + 1, SIZE_MAX - size + 2,
        kMax - size + 1, kMax + 1};
    // For size 3 the sums with the size are 2, 1, 0 and 1 after wrapping, then kMax + 1 and kMax +
    // 4 without wrapping. For size 9 the first two wrap to 8 and 7. A check on the wrapped sum
    // alone would accept these small totals.
    for (const size_t n : kInsertCounts) {
      for (const size_t at : {size_t{0}, size / 2, size}) {
        // A fresh copy for each attempt keeps one failed insert from affecting the next. The
        // unchanged data pointer afterwards shows that the storage was not replaced.
        InlinedVector<int, 4> v = before;
        const int* data = v.data();
        EXPECT_THROW(v.insert(v.begin() + at, Opaque(n), 7),
                     std::bad_array_new_length)
            << "size " << size << " count " << n << " at " << at;
        EXPECT_EQ(v, before);
        EXPECT_EQ(v.data(), data);
      }
    }
    // The other count paths: a range no memory could hold, and the counts
    // that replace the size.
    InlinedVector<int, 4> v = before;
    // The length is 2^63 - 1, above kMax, yet adding the size does not wrap. This tests the limit
    // itself on the range path.
    const RepeatIterator first(0),
        last(static_cast<ptrdiff_t>(Opaque(PTRDIFF_MAX)));
    EXPECT_THROW(v.insert(v.begin() + 1, first, last),
                 std::bad_array_new_length);
    EXPECT_THROW(v.reserve(Opaque(SIZE_MAX)), std::bad_array_new_length);
    EXPECT_THROW(v.resize(Opaque(SIZE_MAX)), std::bad_array_new_length);
    EXPECT_THROW(v.resize(Opaque(kMax + 1), 7), std::bad_array_new_length);
    EXPECT_THROW(v.assign(Opaque(SIZE_MAX), 7), std::bad_array_new_length);
    // The calls above share one vector, so this single comparison covers the contents after all of
    // them.
    EXPECT_EQ(v, before);
  }
}

TEST(InlinedVector, SwapAcrossInlineAndHeap) {
  InlinedVector<std::string, 3> a = {"1", "2"};
  InlinedVector<std::string, 3> b = {"a", "b", "c", "d"};
  a.swap(b);
  EXPECT_EQ(a, (InlinedVector<std::string, 3>{"a", "b", "c", "d"}));
  EXPECT_EQ(b, (InlinedVector<std::string, 3>{"1", "2"}));
  InlinedVector<std::string, 3> c = {"x"};
  // Both vectors are inline here but differ in length, so the swap must also carry the surplus
  // element "2" across and leave b one shorter.
  swap(b, c);
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(c[1], "2");
}

TEST(InlinedVector, ShrinkToFitMovesBackInline) {
  InlinedVector<int, 4> v = {1, 2, 3, 4, 5, 6};
  // Shrinking the size keeps the heap block; it is shrink_to_fit that finds 3 elements fit in 4
  // places and gives the block up.
  v.resize(3);
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_TRUE(InlineStorage(&v, sizeof(v), v.data()));
  EXPECT_EQ(v, (InlinedVector<int, 4>{1, 2, 3}));
}

// A throwing element constructor in the append that needs no new block
// leaves the size and the elements as they were, inline and on the heap.
TEST(InlinedVector, ThrowingAppendWithRoomLeavesTheVectorAlone) {
  const Counted extra(99);
  // Sizes 0 and 2 are inline with room; size 5 is on the heap, where growth from 4 gave capacity
  // 8. None of the appends below needs a new block.
  for (const size_t before : {size_t{0}, size_t{2}, size_t{5}}) {
    InlinedVector<Counted, 4> v;
    for (size_t i = 0; i < before; ++i) v.emplace_back(static_cast<int>(i));
    const int live = Counted::live;
    const size_t capacity = v.capacity();
    const Counted* data = v.data();
    Counted::copies_until_throw = 0;
    EXPECT_THROW(v.push_back(extra), std::runtime_error);
    Counted::copies_until_throw = -1;
    EXPECT_EQ(v.size(), before);
    EXPECT_EQ(v.capacity(), capacity);
    EXPECT_EQ(v.data(), data);
    EXPECT_EQ(Counted::live, live);
    // The same append with the countdown disarmed shows that the vector still works after the
    // failure.
    v.push_back(extra);
    ASSERT_EQ(v.size(), before + 1);
    for (size_t i = 0; i < before; ++i) {
      EXPECT_EQ(v[i], Counted(static_cast<int>(i))) << before;
    }
    EXPECT_EQ(v.back(), extra);
  }
}

// Counts the element destructions that go through it; otherwise the
// standard allocator.
template <typename T>
struct DestroyCountingAllocator {
  using value_type = T;
  // Shared by every copy of the allocator for the same T, so the count survives the vector and its
  // own allocator copy. Each test round has to reset it.
  static inline int destroyed = 0;

  DestroyCountingAllocator() = default;
  template <typename U>
  DestroyCountingAllocator(const DestroyCountingAllocator<U>&) {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  // std::allocator_traits calls this member because it exists; without it the traits would run the
  // destructor directly and nothing would be counted.
  template <typename U>
  void destroy(U* p) {
    ++destroyed;
    p->~U();
  }
  // The allocator holds no state, so memory obtained through one copy may be released through
  // another.
  bool operator==(const DestroyCountingAllocator&) const { return true; }
  bool operator!=(const DestroyCountingAllocator&) const { return false; }
};

// Elements with nothing to destroy are not visited when the vector dies,
// but an allocator that destroys through its own member still sees every
// element, inline and on the heap.
TEST(InlinedVector, DestructionOfTrivialElementsStillHonoursTheAllocator) {
  using Alloc = DestroyCountingAllocator<int>;
  for (const int n : {0, 1, 2, 3, 9}) {
    Alloc::destroyed = 0;
    { InlinedVector<int, 2, Alloc> v(static_cast<size_t>(n), 7); }
    // The inner scope has ended, so the vector is gone. Exact equality catches an element
    // destroyed twice as well as one skipped.
    EXPECT_EQ(Alloc::destroyed, n);
  }
}

TEST(InlinedVector, AtThrowsOutOfRangeAndComparesLexicographically) {
  InlinedVector<int, 2> v = {1, 2, 3};
  // Index 3 equals the size and is the first invalid one.
  EXPECT_THROW(v.at(3), std::out_of_range);
  EXPECT_EQ(v.at(2), 3);
  InlinedVector<int, 2> w = {1, 2, 4};
  EXPECT_LT(v, w);
  EXPECT_LE(v, v);
  EXPECT_NE(v, w);
  EXPECT_GT(w, v);
}

// One random operation sequence, applied to both containers.
template <size_t N>
void RunDifferential(uint32_t seed) {
  std::mt19937 rng(seed);
  InlinedVector<Counted, N> v;
  std::vector<Counted> model;
  // The bound is inclusive: pick(model.size()) can give the end position, and pick(0) gives 0 for
  // an empty container.
  auto pick = [&](size_t bound) {
    return std::uniform_int_distribution<size_t>(0, bound)(rng);
  };
  for (int step = 0; step < 400; ++step) {
    // Values run from 0 to 999, which keeps the remainder in Counted's letter non-negative.
    const int value = static_cast<int>(rng() % 1000);
    switch (rng() % 16) {
      case 0:
      case 1:
        v.push_back(Counted(value));
        model.push_back(Counted(value));
        break;
      case 2:
        v.emplace_back(value);
        model.emplace_back(value);
        break;
      case 3:
        // Popping an empty container is undefined, so the step then does nothing.
        if (!model.empty()) {
          v.pop_back();
          model.pop_back();
        }
        break;
      case 4: {
        const size_t at = pick(model.size());
        v.insert(v.begin() + at, Counted(value));
        model.insert(model.begin() + at, Counted(value));
        break;
      }
      case 5: {
        const size_t at = pick(model.size());
        const size_t n = pick(5);
        v.insert(v.begin() + at, n, Counted(value));
        model.insert(model.begin() + at, n, Counted(value));
        break;
      }
      case 6: {
        const size_t first = pick(model.size());
        // The end is drawn from what remains after first: with 5 elements and first = 3, last is
        // 3, 4 or 5. Equal ends give the empty erase.
        const size_t last = first + pick(model.size() - first);
        v.erase(v.begin() + first, v.begin() + last);
        model.erase(model.begin() + first, model.begin() + last);
        break;
      }
      case 7: {
        // Up to three times the inline capacity, so resizes grow and shrink across the border
        // between inline and heap.
        const size_t n = pick(3 * N);
        v.resize(n);
        model.resize(n);
        break;
      }
      case 8: {
        const size_t n = pick(3 * N);
        v.resize(n, Counted(value));
        model.resize(n, Counted(value));
        break;
      }
      case 9: {
        // The model is left alone: a round trip through a copy must not change the contents.
        InlinedVector<Counted, N> copy(v);
        v = copy;
        break;
      }
      case 10: {
        InlinedVector<Counted, N> moved(std::move(v));
        // Here v is moved from, and must accept an assignment in that state.
        v = std::move(moved);
        break;
      }
      case 11: {
        std::vector<Counted> src(pick(3 * N), Counted(value));
        v.assign(src.begin(), src.end());
        model.assign(src.begin(), src.end());
        break;
      }
      case 12:
        // The model needs no matching call, because the checks below compare contents and not
        // capacities.
        v.reserve(pick(4 * N));
        break;
      case 13:
        v.shrink_to_fit();
        break;
      case 14: {
        // Built from the model, this holds the same elements as v but perhaps in different
        // storage. The swap can thus exchange inline with heap, and v's former storage dies with
        // other.
        InlinedVector<Counted, N> other(model.begin(), model.end());
        other.swap(v);
        break;
      }
      case 15: {
        const size_t at = pick(model.size());
        std::vector<Counted> src(pick(2 * N), Counted(value));
        v.insert(v.begin() + at, src.begin(), src.end());
        model.insert(model.begin() + at, src.begin(), src.end());
        break;
      }
    }
    // The sizes must match before std::equal runs, since it reads as many elements from the model
    // as v has. A failed assertion leaves this function only; the caller goes on with the next
    // run.
    ASSERT_EQ(v.size(), model.size()) << "seed " << seed << " step " << step;
    ASSERT_GE(v.capacity(), v.size());
    ASSERT_TRUE(std::equal(v.begin(), v.end(), model.begin()));
  }
  // Both containers are still in scope, so they are emptied for the count to reach 0. Anything
  // left over was constructed without being destroyed.
  v.clear();
  model.clear();
  ASSERT_EQ(Counted::live, 0) << "seed " << seed;
}

TEST(InlinedVector, MatchesStdVectorOnRandomOperations) {
  // Fixed seeds make a failure repeatable with the same standard library. The three capacities
  // give resize targets of up to 3, 12 and 48 elements.
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    RunDifferential<1>(seed);
    RunDifferential<4>(seed);
    RunDifferential<16>(seed);
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
