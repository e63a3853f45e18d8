// olvt::InlinedVector with stateful allocators: copy assignment, move
// assignment, swap and the allocator-extended move constructor under every
// setting of the three propagate_on_container_* traits, with equal and
// unequal allocators, sources and targets inline and on the heap. The
// oracle is std::vector with the same allocator type, given the same values
// and the same operation; a ledger of live blocks checks that every block
// goes back to an allocator equal to the one that handed it out, and that
// none is left behind.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/container/inlined_vector.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The live blocks: the id of the allocator that gave each, and its size in
// bytes.
struct Block {
  int id;
  size_t bytes;
};
std::map<const void*, Block>& LiveBlocks() {
  static std::map<const void*, Block> blocks;
  return blocks;
}

// An allocator that compares by its id and records each block in the
// ledger; freeing a block checks that the id matches the one that gave it.
template <typename T, bool kCopy, bool kMove, bool kSwap>
struct IdAlloc {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::bool_constant<kCopy>;
  using propagate_on_container_move_assignment = std::bool_constant<kMove>;
  using propagate_on_container_swap = std::bool_constant<kSwap>;
  using is_always_equal = std::false_type;
  template <typename U>
  struct rebind {
    using other = IdAlloc<U, kCopy, kMove, kSwap>;
  };

  explicit IdAlloc(int id) : id(id) {}
  template <typename U>
  IdAlloc(const IdAlloc<U, kCopy, kMove, kSwap>& other) : id(other.id) {}

  T* allocate(size_t n) {
    T* p = std::allocator<T>().allocate(n);
    LiveBlocks()[p] = {id, n * sizeof(T)};
    return p;
  }
  void deallocate(T* p, size_t n) {
    const auto it = LiveBlocks().find(p);
    if (it == LiveBlocks().end()) {
      ADD_FAILURE() << "freed a block that no allocator handed out";
    } else {
      EXPECT_EQ(it->second.id, id) << "freed by another allocator";
      EXPECT_EQ(it->second.bytes, n * sizeof(T));
      LiveBlocks().erase(it);
    }
    std::allocator<T>().deallocate(p, n);
  }

  friend bool operator==(const IdAlloc& a, const IdAlloc& b) {
    return a.id == b.id;
  }
  friend bool operator!=(const IdAlloc& a, const IdAlloc& b) {
    return a.id != b.id;
  }

  int id;
};

// Counts its live objects, so that a leaked or doubly destroyed element
// shows.
struct Live {
  static inline int count = 0;
  int value;

  explicit Live(int v) : value(v) { ++count; }
  Live(const Live& other) : value(other.value) { ++count; }
  Live(Live&& other) noexcept : value(other.value) { ++count; }
  Live& operator=(const Live&) = default;
  Live& operator=(Live&&) noexcept = default;
  ~Live() { --count; }
  bool operator==(const Live& other) const { return value == other.value; }
};

template <typename T>
T Value(int i);
template <>
int Value<int>(int i) {
  return i * 7 + 1;
}
template <>
std::string Value<std::string>(int i) {
  // Long enough to live on the heap: a move that copies would show.
  return std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i);
}
template <>
Live Value<Live>(int i) {
  return Live(i);
}

// N = 2: sizes 0 and 2 stay inline, 5 lives on the heap.
constexpr size_t kInline = 2;
constexpr int kSizes[] = {0, 2, 5};

enum class Op { kCopyAssign, kMoveAssign, kSwap, kMoveConstructWith };

const char* OpName(Op op) {
  switch (op) {
    case Op::kCopyAssign:
      return "copy-assign";
    case Op::kMoveAssign:
      return "move-assign";
    case Op::kSwap:
      return "swap";
    case Op::kMoveConstructWith:
      return "move-construct with an allocator";
  }
  return "?";
}

template <typename Got, typename Want>
void ExpectSameElements(const Got& got, const Want& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << i;
  EXPECT_EQ(got.get_allocator().id, want.get_allocator().id);
}

template <typename T, typename A>
void Fill(InlinedVector<T, kInline, A>& got, std::vector<T, A>& want, int n,
          int first) {
  for (int i = 0; i < n; ++i) {
    got.push_back(Value<T>(first + i));
    want.push_back(Value<T>(first + i));
  }
}

// One operation from `source` (allocator id 1) onto `target` (id 1 or 2),
// on both vectors; then both are grown and destroyed.
template <typename T, typename A>
void RunCase(Op op, int source_size, int target_size, int target_id) {
  SCOPED_TRACE(testing::Message()
               << OpName(op) << ", source " << source_size << ", target "
               << target_size << ", allocators "
               << (target_id == 1 ? "equal" : "unequal"));
  constexpr bool kSwapPropagates =
      std::allocator_traits<A>::propagate_on_container_swap::value;
  {
    InlinedVector<T, kInline, A> got_source{A(1)};
    InlinedVector<T, kInline, A> got_target{A(target_id)};
    std::vector<T, A> want_source{A(1)};
    std::vector<T, A> want_target{A(target_id)};
    Fill(got_source, want_source, source_size, 100);
    Fill(got_target, want_target, target_size, 200);
    const T* const source_data = got_source.data();
    const T* const want_source_data = want_source.data();
    const bool source_on_heap = static_cast<size_t>(source_size) > kInline;

    switch (op) {
      case Op::kCopyAssign:
        got_target = got_source;
        want_target = want_source;
        break;
      case Op::kMoveAssign:
        got_target = std::move(got_source);
        want_target = std::move(want_source);
        if (source_on_heap) {
          // The block changes hands exactly where std::vector's does.
          EXPECT_EQ(got_target.data() == source_data,
                    want_target.data() == want_source_data);
        }
        break;
      case Op::kSwap:
        if (!kSwapPropagates && target_id != 1) {
          // Undefined for std::vector. Here the allocators are exchanged
          // along with the elements, so each block keeps the allocator that
          // gave it.
          std::vector<T, A> was_source(want_source);
          std::vector<T, A> was_target(want_target);
          got_source.swap(got_target);
          ExpectSameElements(got_source, was_target);
          ExpectSameElements(got_target, was_source);
          break;
        }
        got_source.swap(got_target);
        want_source.swap(want_target);
        break;
      case Op::kMoveConstructWith: {
        InlinedVector<T, kInline, A> got(std::move(got_source), A(target_id));
        std::vector<T, A> want(std::move(want_source), A(target_id));
        ExpectSameElements(got, want);
        if (source_on_heap) {
          EXPECT_EQ(got.data() == source_data, want.data() == want_source_data);
        }
        break;
      }
    }
    if (op != Op::kSwap || kSwapPropagates || target_id == 1) {
      ExpectSameElements(got_source, want_source);
      ExpectSameElements(got_target, want_target);
    }
    // Both go on working with whatever allocator they now hold: growing
    // frees the old block through it.
    Fill(got_source, want_source, 6, 300);
    Fill(got_target, want_target, 6, 400);
    if (op != Op::kSwap || kSwapPropagates || target_id == 1) {
      ExpectSameElements(got_source, want_source);
      ExpectSameElements(got_target, want_target);
    }
  }
  EXPECT_TRUE(LiveBlocks().empty()) << LiveBlocks().size() << " blocks leak";
  LiveBlocks().clear();
}

template <typename T, typename A>
void RunAll() {
  SCOPED_TRACE(testing::Message() << "element " << typeid(T).name());
  for (const Op op :
       {Op::kCopyAssign, Op::kMoveAssign, Op::kSwap, Op::kMoveConstructWith}) {
    for (const int source_size : kSizes) {
      for (const int target_size : kSizes) {
        for (const int target_id : {1, 2}) {
          RunCase<T, A>(op, source_size, target_size, target_id);
        }
      }
    }
  }
  EXPECT_EQ(Live::count, 0);
}

template <bool kCopy, bool kMove, bool kSwap>
struct Traits {
  template <typename T>
  using Alloc = IdAlloc<T, kCopy, kMove, kSwap>;
};

template <typename P>
class InlinedVectorAllocatorTest : public testing::Test {};
using AllTraits =
    testing::Types<Traits<false, false, false>, Traits<false, false, true>,
                   Traits<false, true, false>, Traits<false, true, true>,
                   Traits<true, false, false>, Traits<true, false, true>,
                   Traits<true, true, false>, Traits<true, true, true>>;
TYPED_TEST_SUITE(InlinedVectorAllocatorTest, AllTraits);

TYPED_TEST(InlinedVectorAllocatorTest, AssignAndSwapAsStdVector) {
  RunAll<int, typename TypeParam::template Alloc<int>>();
  RunAll<std::string, typename TypeParam::template Alloc<std::string>>();
  RunAll<Live, typename TypeParam::template Alloc<Live>>();
}

// Move assignment is noexcept where std::vector's is (the allocator
// propagates or always compares equal) and the element's moves cannot
// throw.
TYPED_TEST(InlinedVectorAllocatorTest, MoveAssignmentNoexceptAsStdVector) {
  using A = typename TypeParam::template Alloc<std::string>;
  constexpr bool kGot = std::is_nothrow_move_assignable<
      InlinedVector<std::string, kInline, A>>::value;
  constexpr bool kWant =
      std::is_nothrow_move_assignable<std::vector<std::string, A>>::value;
  EXPECT_EQ(kGot, kWant);
}

// An allocator that never propagates but always compares equal: a heap
// block changes hands on move assignment, with no element moved.
template <typename T>
struct AlwaysEqualAlloc : std::allocator<T> {
  using propagate_on_container_move_assignment = std::false_type;
  using is_always_equal = std::true_type;
  template <typename U>
  struct rebind {
    using other = AlwaysEqualAlloc<U>;
  };
  AlwaysEqualAlloc() = default;
  template <typename U>
  AlwaysEqualAlloc(const AlwaysEqualAlloc<U>&) {}
};

TEST(InlinedVectorAlwaysEqualAllocator, MoveAssignmentTakesTheBlock) {
  using A = AlwaysEqualAlloc<Live>;
  static_assert(
      std::is_nothrow_move_assignable<InlinedVector<Live, kInline, A>>::value ==
      std::is_nothrow_move_assignable<std::vector<Live, A>>::value);
  {
    InlinedVector<Live, kInline, A> source;
    InlinedVector<Live, kInline, A> target;
    for (int i = 0; i < 5; ++i) source.push_back(Live(i));
    target.push_back(Live(9));
    const Live* const data = source.data();
    const int live = Live::count;
    target = std::move(source);
    EXPECT_EQ(target.data(), data);
    EXPECT_EQ(Live::count, live - 1);  // only target's old element went
    EXPECT_TRUE(source.empty());
  }
  EXPECT_EQ(Live::count, 0);
}

static_assert(std::is_nothrow_move_assignable<
              InlinedVector<std::string, kInline>>::value);

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
