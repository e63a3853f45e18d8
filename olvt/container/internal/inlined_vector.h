// Storage behind olvt::InlinedVector: the metadata word, the union of the
// inline area and the heap record, and the element-building helpers that
// every growing or copying operation shares.

#ifndef OLVT_CONTAINER_INTERNAL_INLINED_VECTOR_H_
#define OLVT_CONTAINER_INTERNAL_INLINED_VECTOR_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/scope_guard.h"

// g++ merges the members that do not depend on N across instances (identical
// code folding) and then checks the merged body against the wrong object
// size, reporting accesses that are in bounds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace inlined_vector_internal {

template <typename A>
using AllocatorTraits = std::allocator_traits<A>;

// Throws std::bad_array_new_length. The header holds no throw expression,
// so that it compiles where exceptions are disabled, and it asks the
// standard allocator for more two-byte elements than size_t can measure in
// bytes. C++17 promises only std::bad_alloc for that; C++20 promises
// bad_array_new_length, and libstdc++ throws it in every language mode (the
// resolution of LWG 3190), which the vector's tests check. It is not a
// throw delegate: the libraries that hold instances of the vector (the
// status, the formatter, the log message) do not link the delegates, and a
// call from here would add that link to each of them.
[[noreturn]] OLVT_ATTRIBUTE_NOINLINE OLVT_ATTRIBUTE_COLD inline void
ThrowBadArrayNewLength() {
  std::allocator<uint16_t> allocator;
  (void)allocator.allocate(std::numeric_limits<size_t>::max());
  std::abort();  // Not reached: the allocator has thrown.
}

// Allocation of heap blocks through the vector's allocator.
template <typename A>
struct MallocAdapter {
  using T = typename AllocatorTraits<A>::value_type;
  using Pointer = T*;

  // The largest element count whose byte size fits in 64 bits.
  static constexpr size_t kMaxElements =
      std::numeric_limits<uint64_t>::max() / sizeof(T);

  struct Allocation {
    Pointer data;
    size_t capacity;
  };

  static Allocation Allocate(A& allocator, size_t n) {
    if (n > kMaxElements) ThrowBadArrayNewLength();
    return {AllocatorTraits<A>::allocate(allocator, n), n};
  }

  static void Deallocate(A& allocator, Pointer p, size_t n) noexcept {
    AllocatorTraits<A>::deallocate(allocator, p, n);
  }
};

// Destroys [p, p + n) from the last element to the first.
template <typename A>
void DestroyElements(A& allocator, typename MallocAdapter<A>::Pointer p,
                     size_t n) noexcept {
  while (n > 0) {
    --n;
    AllocatorTraits<A>::destroy(allocator, p + n);
  }
}

// Whether reading or advancing an iterator may throw. A pointer cannot, nor
// can a std::move_iterator over one, although its operators are not
// declared noexcept.
template <typename Iterator>
struct IteratorMayThrow
    : std::integral_constant<bool, !noexcept(*std::declval<Iterator&>()) ||
                                       !noexcept(++std::declval<Iterator&>())> {
};
template <typename T>
struct IteratorMayThrow<T*> : std::false_type {};
template <typename T>
struct IteratorMayThrow<std::move_iterator<T*>> : std::false_type {};

// Supplies elements from an iterator range: copies, or moves through a
// std::move_iterator.
template <typename A, typename Iterator>
class IteratorValueAdapter {
 public:
  using Pointer = typename MallocAdapter<A>::Pointer;
  explicit IteratorValueAdapter(const Iterator& it) : it_(it) {}

  void ConstructNext(A& allocator, Pointer p) noexcept(
      noexcept(AllocatorTraits<A>::construct(
          allocator, p,
          std::declval<
              typename std::iterator_traits<Iterator>::reference>())) &&
      !IteratorMayThrow<Iterator>::value) {
    AllocatorTraits<A>::construct(allocator, p, *it_);
    ++it_;
  }

  void AssignNext(typename MallocAdapter<A>::Pointer p) {
    *p = *it_;
    ++it_;
  }

 private:
  Iterator it_;
};

// Supplies copies of one value, held by the adapter so that a value that
// lives inside the vector itself stays valid while elements move.
template <typename A>
class CopyValueAdapter {
 public:
  using T = typename MallocAdapter<A>::T;
  explicit CopyValueAdapter(const T& v) : value_(v) {}

  void ConstructNext(A& allocator, T* p) noexcept(noexcept(
      AllocatorTraits<A>::construct(allocator, p, std::declval<const T&>()))) {
    AllocatorTraits<A>::construct(allocator, p, value_);
  }
  void AssignNext(T* p) { *p = value_; }

 private:
  T value_;
};

// Supplies value-initialised elements.
template <typename A>
class DefaultValueAdapter {
 public:
  using T = typename MallocAdapter<A>::T;
  void ConstructNext(A& allocator, T* p) noexcept(
      noexcept(AllocatorTraits<A>::construct(allocator, p))) {
    AllocatorTraits<A>::construct(allocator, p);
  }
  void AssignNext(T* p) { *p = T(); }
};

// Destroys the elements [first, first + count) when it goes out of scope,
// unless committed: the elements that the steps of a call have built so
// far, should a later step throw. A step that builds more adds to count.
template <typename A>
class ElementsGuard {
 public:
  using Pointer = typename MallocAdapter<A>::Pointer;
  ElementsGuard(A& allocator, Pointer first, size_t count = 0)
      : allocator_(allocator), first_(first), count_(count) {}
  ~ElementsGuard() { DestroyElements(allocator_, first_, count_); }
  ElementsGuard(const ElementsGuard&) = delete;
  ElementsGuard& operator=(const ElementsGuard&) = delete;

  size_t& count() { return count_; }
  void Commit() { count_ = 0; }

 private:
  A& allocator_;
  Pointer first_;
  size_t count_;
};

// Whether building an element from the adapter, or moving one between
// blocks, may throw: where neither may, a growing call needs no guard.
template <typename A, typename Adapter>
constexpr bool kBuildMayThrow =
    !noexcept(std::declval<Adapter&>().ConstructNext(
        std::declval<A&>(),
        std::declval<typename MallocAdapter<A>::Pointer>()));
template <typename A>
constexpr bool kMoveMayThrow = !noexcept(AllocatorTraits<A>::construct(
    std::declval<A&>(), std::declval<typename MallocAdapter<A>::Pointer>(),
    std::declval<typename MallocAdapter<A>::T&&>()));

// A new block while a call fills it: unless committed, the elements
// recorded as built in it are destroyed and the block goes back to the
// allocator, should a later step throw. kArmed false, for calls whose steps
// cannot throw, makes it an empty object with nothing to do.
template <typename A, bool kArmed = true>
class NewBlock {
 public:
  using Pointer = typename MallocAdapter<A>::Pointer;
  using Allocation = typename MallocAdapter<A>::Allocation;
  NewBlock(A& allocator, Allocation block)
      : allocator_(allocator), block_(block), built_(block.data) {}
  ~NewBlock() {
    if (block_.data != nullptr) Abandon(allocator_, block_, built_, count_);
  }
  NewBlock(const NewBlock&) = delete;
  NewBlock& operator=(const NewBlock&) = delete;

  // The elements [first, first + count) of the block now exist.
  void Built(Pointer first, size_t count) {
    built_ = first;
    count_ = count;
  }
  // The block holds the vector's elements now: nothing to undo.
  void Commit() { block_.data = nullptr; }

 private:
  // Out of line and cold: only a throw reaches it.
  OLVT_ATTRIBUTE_NOINLINE OLVT_ATTRIBUTE_COLD static void Abandon(
      A& allocator, Allocation block, Pointer built, size_t count) noexcept {
    DestroyElements(allocator, built, count);
    MallocAdapter<A>::Deallocate(allocator, block.data, block.capacity);
  }

  A& allocator_;
  Allocation block_;
  Pointer built_;
  size_t count_ = 0;
};

template <typename A>
class NewBlock<A, false> {
 public:
  using Pointer = typename MallocAdapter<A>::Pointer;
  using Allocation = typename MallocAdapter<A>::Allocation;
  NewBlock(A&, Allocation) {}
  NewBlock(const NewBlock&) = delete;
  NewBlock& operator=(const NewBlock&) = delete;
  void Built(Pointer, size_t) {}
  void Commit() {}
};

// Constructs n elements at destination in order from the adapter; if a
// constructor throws, the ones already built are destroyed in reverse order
// and the exception goes on.
template <typename A, typename Adapter>
void ConstructElements(A& allocator, typename MallocAdapter<A>::Pointer dest,
                       Adapter& adapter, size_t n) {
  if constexpr (!kBuildMayThrow<A, Adapter>) {
    // Nothing to undo: the plain loop, which inlines where it is used.
    for (size_t i = 0; i < n; ++i) adapter.ConstructNext(allocator, dest + i);
  } else {
    ElementsGuard<A> built(allocator, dest);
    for (size_t& i = built.count(); i < n; ++i) {
      adapter.ConstructNext(allocator, dest + i);
    }
    built.Commit();
  }
}

// Copy-constructs n elements from src into dest, with the failure contract
// of ConstructElements. The source pointer stays a local rather than the
// state of an adapter held in memory, which keeps the loop tight.
template <typename A>
void CopyElements(A& allocator, typename MallocAdapter<A>::Pointer dest,
                  const typename MallocAdapter<A>::T* src, size_t n) {
  if constexpr (noexcept(
                    AllocatorTraits<A>::construct(allocator, dest, *src))) {
    for (size_t i = 0; i < n; ++i) {
      AllocatorTraits<A>::construct(allocator, dest + i, src[i]);
    }
  } else {
    ElementsGuard<A> built(allocator, dest);
    for (size_t& i = built.count(); i < n; ++i) {
      AllocatorTraits<A>::construct(allocator, dest + i, src[i]);
    }
    built.Commit();
  }
}

// Builds n elements at dest from src as std::move_if_noexcept does (used
// when elements change blocks): moved, or copied where the move may throw
// and the type is copyable, so that a throw leaves the source elements as
// they were. A step that throws destroys what it built and rethrows. A move
// that cannot throw needs no guard, and the plain loop stays small enough
// to be inlined into the growing calls.
template <typename A>
void MoveIfNoexceptElements(A& allocator,
                            typename MallocAdapter<A>::Pointer dest,
                            typename MallocAdapter<A>::Pointer src, size_t n) {
  using T = typename MallocAdapter<A>::T;
  if constexpr (!kMoveMayThrow<A>) {
    for (size_t i = 0; i < n; ++i) {
      AllocatorTraits<A>::construct(allocator, dest + i, std::move(src[i]));
    }
  } else {
    using Source =
        std::conditional_t<!std::is_nothrow_move_constructible<T>::value &&
                               std::is_copy_constructible<T>::value,
                           const T*, std::move_iterator<T*>>;
    IteratorValueAdapter<A, Source> adapter{Source(src)};
    ConstructElements(allocator, dest, adapter, n);
  }
}

// The allocator, held as an empty base where possible, next to the metadata
// word (size << 1) | allocated.
template <typename A,
          bool kEmpty = std::is_empty<A>::value && !std::is_final<A>::value>
class AllocatorAndMetadata : private A {
 public:
  explicit AllocatorAndMetadata(const A& a) : A(a), word_(0) {}
  A& allocator() { return *this; }
  const A& allocator() const { return *this; }
  size_t& word() { return word_; }
  size_t word() const { return word_; }

 private:
  size_t word_;
};

template <typename A>
class AllocatorAndMetadata<A, false> {
 public:
  explicit AllocatorAndMetadata(const A& a) : allocator_(a), word_(0) {}
  A& allocator() { return allocator_; }
  const A& allocator() const { return allocator_; }
  size_t& word() { return word_; }
  size_t word() const { return word_; }

 private:
  A allocator_;
  size_t word_;
};

template <typename T, size_t N, typename A>
class Storage {
  static_assert(N > 0, "InlinedVector needs an inline capacity of at least 1");
  static_assert(std::is_same<typename AllocatorTraits<A>::pointer, T*>::value,
                "InlinedVector needs an allocator with plain pointers");

  // Destroying an element does nothing: a trivial destructor, reached
  // through the standard allocator (another allocator's destroy may act).
  static constexpr bool kDestroyIsTrivial =
      std::is_trivially_destructible<T>::value &&
      std::is_same<A, std::allocator<T>>::value;

 public:
  using Pointer = T*;
  using Malloc = MallocAdapter<A>;
  using Allocation = typename Malloc::Allocation;

  explicit Storage(const A& a) : meta_(a) {}
  ~Storage() {
    if constexpr (kDestroyIsTrivial) {
      // Nothing to destroy: only a block, if any, goes back.
      if (GetIsAllocated()) {
        Malloc::Deallocate(GetAllocator(), GetAllocatedData(),
                           GetAllocatedCapacity());
      }
    } else if (meta_.word() != 0) {
      DestroyContents();
    }
  }
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Growth policy: twice the current capacity, at least what is needed.
  // Doubling does not wrap: a capacity in use is a block of at most 2^63
  // bytes, so twice its element count fits in 64 bits, and Allocate
  // refuses a result beyond the limit.
  static size_t NextCapacity(size_t current) { return current * 2; }
  static size_t ComputeCapacity(size_t current, size_t requested) {
    return std::max(NextCapacity(current), requested);
  }

  size_t GetSize() const { return meta_.word() >> 1; }
  bool GetIsAllocated() const { return (meta_.word() & 1) != 0; }
  size_t GetMetadata() const { return meta_.word(); }
  Pointer GetAllocatedData() const { return data_.allocated.data; }
  size_t GetAllocatedCapacity() const { return data_.allocated.capacity; }
  Pointer GetInlinedData() const {
    return std::launder(
        reinterpret_cast<Pointer>(const_cast<unsigned char*>(data_.inlined)));
  }
  // The inline area as the address to build new elements at: placement
  // needs no laundered pointer, and leaving it out lets the compiler merge
  // the stores of a run of appends. Reaching an element built there goes
  // through GetInlinedData.
  Pointer GetInlinedSlots() { return reinterpret_cast<Pointer>(data_.inlined); }
  Pointer GetData() const {
    return GetIsAllocated() ? GetAllocatedData() : GetInlinedData();
  }
  size_t GetCapacity() const {
    return GetIsAllocated() ? GetAllocatedCapacity() : N;
  }
  A& GetAllocator() { return meta_.allocator(); }
  const A& GetAllocator() const { return meta_.allocator(); }

  void SetSize(size_t n) { meta_.word() = (n << 1) | (meta_.word() & 1); }
  void AddSize(size_t n) { meta_.word() += n << 1; }
  void SubtractSize(size_t n) { meta_.word() -= n << 1; }
  void SetAllocation(Allocation a) {
    SetRecord(a);
    meta_.word() |= 1;
  }
  // Writes the heap record, which overlays the inline area, and leaves the
  // metadata word alone. A call that builds elements inline over a record
  // it still needs writes the record back with this if a step throws.
  void SetRecord(Allocation a) {
    data_.allocated.data = a.data;
    data_.allocated.capacity = a.capacity;
  }
  void SetMetadataWord(size_t w) { meta_.word() = w; }

  // Destroys all elements and frees the block; leaves metadata 0.
  void DestroyContents() {
    Pointer data = GetData();
    DestroyElements(GetAllocator(), data, GetSize());
    if (GetIsAllocated()) {
      Malloc::Deallocate(GetAllocator(), data, GetAllocatedCapacity());
    }
    meta_.word() = 0;
  }

  // Copy construction from a non-empty source. An allocated source gives an
  // allocated copy even when its size would fit inline.
  void InitFrom(const Storage& other) {
    const size_t n = other.GetSize();
    if (!other.GetIsAllocated()) {
      CopyElements(GetAllocator(), GetInlinedSlots(), other.GetInlinedData(),
                   n);
    } else {
      InitFromAllocated(other, n);
    }
    meta_.word() = other.GetMetadata();
  }

  // Construction from n elements of the adapter into an empty vector.
  template <typename Adapter>
  void Initialize(Adapter adapter, size_t n) {
    if (n == 0) return;
    if (n <= N) {
      ConstructElements(GetAllocator(), GetInlinedData(), adapter, n);
      SetSize(n);
      return;
    }
    Allocation a = Malloc::Allocate(GetAllocator(), ComputeCapacity(N, n));
    BuildInto(a, adapter, n);
    SetAllocation(a);
    SetSize(n);
  }

  template <typename... Args>
  T& EmplaceBack(Args&&... args) {
    // One read of the metadata word and one test of its allocated bit give
    // the size, the area and its capacity; the word is written back once
    // the element exists, so a throwing constructor leaves the size alone.
    const size_t word = meta_.word();
    const size_t n = word >> 1;
    Pointer data = GetInlinedSlots();
    size_t capacity = N;
    if (word & 1) {
      data = GetAllocatedData();
      capacity = GetAllocatedCapacity();
    }
    if (OLVT_PREDICT_FALSE(n == capacity)) {
      return EmplaceBackSlow(std::forward<Args>(args)...);
    }
    Pointer p = data + n;
    AllocatorTraits<A>::construct(GetAllocator(), p,
                                  std::forward<Args>(args)...);
    meta_.word() = word + 2;
    return *std::launder(p);
  }

  // The growing append: the new element is built first, in the new block,
  // so that an argument referring to an element of this vector stays valid.
  // Kept out of line so that the inline append stays small enough for the
  // compiler to follow the size through a run of appends.
  template <typename... Args>
  OLVT_ATTRIBUTE_NOINLINE T& EmplaceBackSlow(Args&&... args) {
    const size_t n = GetSize();
    Allocation a =
        Malloc::Allocate(GetAllocator(), NextCapacity(GetCapacity()));
    constexpr bool kConstructMayThrow = !noexcept(AllocatorTraits<A>::construct(
        GetAllocator(), a.data, std::forward<Args>(args)...));
    Pointer last = a.data + n;
    {
      NewBlock<A, kConstructMayThrow> block(GetAllocator(), a);
      AllocatorTraits<A>::construct(GetAllocator(), last,
                                    std::forward<Args>(args)...);
      block.Commit();
    }
    // Guarded apart, so that where moves cannot throw the guard above
    // lives only as long as the one step that may.
    NewBlock<A, kMoveMayThrow<A>> block(GetAllocator(), a);
    block.Built(last, 1);
    MoveIfNoexceptElements(GetAllocator(), a.data, GetData(), n);
    block.Commit();
    ReplaceBlock(a);
    AddSize(1);
    return *last;
  }

  // Removes [first, last). An empty range changes nothing (moving every
  // later element onto itself would empty a heap std::string).
  Pointer Erase(Pointer first, Pointer last) {
    if (first == last) return first;
    Pointer end = GetData() + GetSize();
    Pointer out = std::move(last, end, first);
    const size_t count = static_cast<size_t>(last - first);
    DestroyElements(GetAllocator(), out, count);
    SubtractSize(count);
    return first;
  }

  // Inserts n elements from the adapter before position pos.
  template <typename Adapter>
  Pointer Insert(size_t pos, Adapter adapter, size_t n) {
    const size_t size = GetSize();
    if (n == 0) return GetData() + pos;
    // Compared with the room left, not as size + n, which a caller's count
    // near SIZE_MAX would wrap to a small number.
    if (n > GetCapacity() - size) {
      if (n > Malloc::kMaxElements - size) ThrowBadArrayNewLength();
      Allocation a = Malloc::Allocate(GetAllocator(),
                                      ComputeCapacity(GetCapacity(), size + n));
      NewBlock<A, kBuildMayThrow<A, Adapter> || kMoveMayThrow<A>> block(
          GetAllocator(), a);
      Pointer old = GetData();
      ConstructElements(GetAllocator(), a.data + pos, adapter, n);
      block.Built(a.data + pos, n);
      MoveIfNoexceptElements(GetAllocator(), a.data, old, pos);
      block.Built(a.data, pos + n);
      MoveIfNoexceptElements(GetAllocator(), a.data + pos + n, old + pos,
                             size - pos);
      block.Commit();
      ReplaceBlock(a);
      AddSize(n);
      return GetData() + pos;
    }
    // Build the new elements at the end, then rotate them into place.
    Pointer data = GetData();
    ConstructElements(GetAllocator(), data + size, adapter, n);
    SetSize(size + n);
    std::rotate(data + pos, data + size, data + size + n);
    return data + pos;
  }

  // Sets the size to n, building new elements from the adapter.
  template <typename Adapter>
  void Resize(Adapter adapter, size_t n) {
    const size_t size = GetSize();
    if (n <= size) {
      DestroyElements(GetAllocator(), GetData() + n, size - n);
      SetSize(n);
      return;
    }
    if (n <= GetCapacity()) {
      ConstructElements(GetAllocator(), GetData() + size, adapter, n - size);
      SetSize(n);
      return;
    }
    Allocation a =
        Malloc::Allocate(GetAllocator(), ComputeCapacity(GetCapacity(), n));
    NewBlock<A, kBuildMayThrow<A, Adapter> || kMoveMayThrow<A>> block(
        GetAllocator(), a);
    ConstructElements(GetAllocator(), a.data + size, adapter, n - size);
    block.Built(a.data + size, n - size);
    MoveIfNoexceptElements(GetAllocator(), a.data, GetData(), size);
    block.Commit();
    ReplaceBlock(a);
    SetSize(n);
  }

  // Replaces the contents with n elements of the adapter.
  template <typename Adapter>
  void Assign(Adapter adapter, size_t n) {
    const size_t size = GetSize();
    if (n > GetCapacity()) {
      Allocation a = Malloc::Allocate(GetAllocator(), n);
      BuildInto(a, adapter, n);
      ReplaceBlock(a);
      SetSize(n);
      return;
    }
    Pointer data = GetData();
    const size_t assigned = std::min(n, size);
    for (size_t i = 0; i < assigned; ++i) adapter.AssignNext(data + i);
    if (n < size) {
      DestroyElements(GetAllocator(), data + n, size - n);
    } else {
      ConstructElements(GetAllocator(), data + size, adapter, n - size);
    }
    SetSize(n);
  }

  void Reserve(size_t n) {
    if (n <= GetCapacity()) return;
    Allocation a =
        Malloc::Allocate(GetAllocator(), ComputeCapacity(GetCapacity(), n));
    MoveIntoBlock(a);
  }

  // Gives back unused heap capacity: elements that fit move back inline.
  void ShrinkToFit() {
    if (!GetIsAllocated()) return;
    const size_t size = GetSize();
    if (size == GetAllocatedCapacity()) return;
    Allocation old{GetAllocatedData(), GetAllocatedCapacity()};
    if (size <= N) {
      // The inline area overlays the heap record, which is saved in old and
      // put back if building the elements there throws.
      base_internal::UndoUnlessCommitted restore([&] { SetRecord(old); });
      MoveIfNoexceptElements(GetAllocator(), GetInlinedSlots(), old.data, size);
      restore.Commit();
      DestroyElements(GetAllocator(), old.data, size);
      Malloc::Deallocate(GetAllocator(), old.data, old.capacity);
      meta_.word() = size << 1;
      return;
    }
    Allocation a = Malloc::Allocate(GetAllocator(), size);
    MoveIntoBlock(a);
  }

  void Swap(Storage& other) {
    using std::swap;
    if (GetIsAllocated() && other.GetIsAllocated()) {
      swap(data_.allocated, other.data_.allocated);
    } else if (!GetIsAllocated() && !other.GetIsAllocated()) {
      SwapInlined(other);
      return;
    } else {
      Storage& heap = GetIsAllocated() ? *this : other;
      Storage& inl = GetIsAllocated() ? other : *this;
      Allocation saved{heap.GetAllocatedData(), heap.GetAllocatedCapacity()};
      const size_t n = inl.GetSize();
      // The inline elements go into the inline area of the heap vector,
      // over its record: the record comes back if one of them throws.
      base_internal::UndoUnlessCommitted restore(
          [&] { heap.SetRecord(saved); });
      MoveIfNoexceptElements(heap.GetAllocator(), heap.GetInlinedSlots(),
                             inl.GetInlinedData(), n);
      restore.Commit();
      DestroyElements(inl.GetAllocator(), inl.GetInlinedData(), n);
      inl.SetRecord(saved);
    }
    swap(meta_.word(), other.meta_.word());
    swap(GetAllocator(), other.GetAllocator());
  }

  // Takes over other's elements: its block when it has one, else its inline
  // elements one by one. other is left empty.
  void MoveFrom(Storage& other) {
    if (other.GetIsAllocated()) {
      data_.allocated = other.data_.allocated;
      meta_.word() = other.meta_.word();
      other.meta_.word() = 0;
      return;
    }
    const size_t n = other.GetSize();
    MoveIfNoexceptElements(GetAllocator(), GetInlinedData(),
                           other.GetInlinedData(), n);
    SetSize(n);
    other.DestroyContents();
  }

 private:
  // Builds n elements from the adapter into a new block, freeing the block
  // if an element constructor throws.
  template <typename Adapter>
  void BuildInto(Allocation a, Adapter& adapter, size_t n) {
    NewBlock<A, kBuildMayThrow<A, Adapter>> block(GetAllocator(), a);
    ConstructElements(GetAllocator(), a.data, adapter, n);
    block.Commit();
  }

  // The copy of an allocated source, out of line: it allocates anyway, and
  // its guard would otherwise crowd the registers of the inline copy.
  OLVT_ATTRIBUTE_NOINLINE void InitFromAllocated(const Storage& other,
                                                 size_t n) {
    IteratorValueAdapter<A, const T*> adapter(other.GetAllocatedData());
    Allocation a = Malloc::Allocate(GetAllocator(), ComputeCapacity(N, n));
    BuildInto(a, adapter, n);
    SetRecord(a);
  }

  // Destroys the elements of the current area (already moved from), frees
  // the old block and records the new one. Keeps the size.
  void ReplaceBlock(Allocation a) {
    const size_t size = GetSize();
    Pointer old = GetData();
    DestroyElements(GetAllocator(), old, size);
    if (GetIsAllocated()) {
      Malloc::Deallocate(GetAllocator(), old, GetAllocatedCapacity());
    }
    SetAllocation(a);
  }

  void MoveIntoBlock(Allocation a) {
    NewBlock<A, kMoveMayThrow<A>> block(GetAllocator(), a);
    MoveIfNoexceptElements(GetAllocator(), a.data, GetData(), GetSize());
    block.Commit();
    ReplaceBlock(a);
  }

  void SwapInlined(Storage& other) {
    using std::swap;
    Storage* small = this;
    Storage* large = &other;
    if (small->GetSize() > large->GetSize()) swap(small, large);
    const size_t common = small->GetSize();
    const size_t extra = large->GetSize() - common;
    Pointer s = small->GetInlinedData();
    Pointer l = large->GetInlinedData();
    for (size_t i = 0; i < common; ++i) swap(s[i], l[i]);
    MoveIfNoexceptElements(small->GetAllocator(), s + common, l + common,
                           extra);
    DestroyElements(large->GetAllocator(), l + common, extra);
    swap(meta_.word(), other.meta_.word());
    swap(GetAllocator(), other.GetAllocator());
  }

  struct Allocated {
    Pointer data;
    size_t capacity;
  };
  union Data {
    Allocated allocated;
    alignas(T) unsigned char inlined[N * sizeof(T)];
  };

  AllocatorAndMetadata<A> meta_;
  Data data_;
};

}  // namespace inlined_vector_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // OLVT_CONTAINER_INTERNAL_INLINED_VECTOR_H_
