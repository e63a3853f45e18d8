// olvt::InlinedVector: a sequence container with the interface of
// std::vector that keeps up to N elements inside the object and moves them
// to one heap block only when it grows beyond N.
//
//   olvt::InlinedVector<int, 4> v = {1, 2, 3};
//   v.push_back(4);          // still inline, no allocation
//   v.push_back(5);          // moves all five to a heap block of 8
//   v.erase(v.begin());      // the block is kept
//
// Growth doubles the capacity. Once allocated, a vector stays allocated until
// it is destroyed, swapped or asked to shrink_to_fit. A count whose byte size
// does not fit in 64 bits, or an insert count that would take the size past
// it, throws std::bad_array_new_length before anything changes. A call that
// throws (an allocation, or an element's constructor or assignment) leaves
// the vector valid and leaks nothing; where std::vector promises no effect
// (push_back, emplace_back, resize, reserve, shrink_to_fit, an insert at the
// end, and any insert whose allocation fails) the vector is unchanged. Move
// assignment is noexcept only where both the element's move constructor and
// its move assignment are, and, as for std::vector, the allocator propagates
// on move assignment or always compares equal.
//
// The allocator's propagate_on_container_copy_assignment,
// propagate_on_container_move_assignment and is_always_equal traits are
// honoured as std::vector honours them. A swap always exchanges the
// allocators along with the elements, so that every block stays with an
// allocator that can free it.
//
// An element of the vector itself may be passed to its own inserts, appends,
// assigns and resize, and a range of its own elements to insert (through
// any iterators that read them) and to assign (as pointers, its iterators,
// its reverse iterators or a single-pass input range): the result is that
// of the same call on a copy. Moving from its own elements through a
// std::move_iterator, and assigning through another adaptor over them (a
// strided or transforming iterator), are not supported.

#ifndef OLVT_CONTAINER_INLINED_VECTOR_H_
#define OLVT_CONTAINER_INLINED_VECTOR_H_

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/overlap.h"
#include "olvt/base/internal/throw_delegate.h"
#include "olvt/container/internal/inlined_vector.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

template <typename T, size_t N, typename A = std::allocator<T>>
class InlinedVector {
  using Storage = inlined_vector_internal::Storage<T, N, A>;
  using AllocatorTraits = std::allocator_traits<A>;
  template <typename Iterator>
  using IteratorAdapter =
      inlined_vector_internal::IteratorValueAdapter<A, Iterator>;
  using CopyAdapter = inlined_vector_internal::CopyValueAdapter<A>;
  using DefaultAdapter = inlined_vector_internal::DefaultValueAdapter<A>;

  template <typename Iterator>
  using EnableIfInputIterator = std::enable_if_t<std::is_convertible<
      typename std::iterator_traits<Iterator>::iterator_category,
      std::input_iterator_tag>::value>;
  template <typename Iterator>
  using IsForward = std::is_convertible<
      typename std::iterator_traits<Iterator>::iterator_category,
      std::forward_iterator_tag>;

 public:
  using allocator_type = A;
  using value_type = T;
  using pointer = T*;
  using const_pointer = const T*;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // Construction.
  InlinedVector() noexcept(noexcept(A())) : storage_(A()) {}
  explicit InlinedVector(const A& alloc) noexcept : storage_(alloc) {}
  explicit InlinedVector(size_type n, const A& alloc = A()) : storage_(alloc) {
    storage_.Initialize(DefaultAdapter(), n);
  }
  InlinedVector(size_type n, const T& v, const A& alloc = A())
      : storage_(alloc) {
    storage_.Initialize(CopyAdapter(v), n);
  }
  InlinedVector(std::initializer_list<T> list, const A& alloc = A())
      : InlinedVector(list.begin(), list.end(), alloc) {}
  template <typename Iterator, typename = EnableIfInputIterator<Iterator>>
  InlinedVector(Iterator first, Iterator last, const A& alloc = A())
      : storage_(alloc) {
    if constexpr (IsForward<Iterator>::value) {
      storage_.Initialize(IteratorAdapter<Iterator>(first),
                          static_cast<size_t>(std::distance(first, last)));
    } else {
      for (; first != last; ++first) emplace_back(*first);
    }
  }
  InlinedVector(const InlinedVector& other)
      : InlinedVector(
            other,
            std::allocator_traits<A>::select_on_container_copy_construction(
                other.storage_.GetAllocator())) {}
  InlinedVector(const InlinedVector& other, const A& alloc) : storage_(alloc) {
    if (!other.empty()) storage_.InitFrom(other.storage_);
  }
  InlinedVector(InlinedVector&& other) noexcept(
      std::is_nothrow_move_constructible<T>::value)
      : storage_(other.storage_.GetAllocator()) {
    storage_.MoveFrom(other.storage_);
  }
  InlinedVector(InlinedVector&& other, const A& alloc) : storage_(alloc) {
    if (alloc == other.storage_.GetAllocator()) {
      storage_.MoveFrom(other.storage_);
      return;
    }
    storage_.Initialize(IteratorAdapter<std::move_iterator<T*>>(
                            std::move_iterator<T*>(other.data())),
                        other.size());
    other.clear();
  }
  ~InlinedVector() = default;

  // Assignment. The allocator follows the rules of std::vector: it is
  // taken from the source only where its propagate_on_container_* trait
  // says so, and storage always goes back to the allocator that gave it.
  InlinedVector& operator=(const InlinedVector& other) {
    if (this == &other) return *this;
    if constexpr (AllocatorTraits::propagate_on_container_copy_assignment::
                      value) {
      if (!AllocatorsEqual(other)) {
        // Our storage goes back to our own allocator before we take
        // other's, which could not free it.
        storage_.DestroyContents();
      }
      storage_.GetAllocator() = other.storage_.GetAllocator();
    }
    assign(other.begin(), other.end());
    return *this;
  }
  // Moving into a vector that keeps its block move-assigns elements. With
  // unequal allocators that do not propagate, other's block cannot change
  // hands: its elements move one by one into storage from our allocator.
  InlinedVector& operator=(InlinedVector&& other) noexcept(
      std::conjunction<
          std::disjunction<
              typename AllocatorTraits::propagate_on_container_move_assignment,
              typename AllocatorTraits::is_always_equal>,
          std::is_nothrow_move_constructible<T>,
          std::is_nothrow_move_assignable<T>>::value) {
    if (this == &other) return *this;
    constexpr bool kPropagate =
        AllocatorTraits::propagate_on_container_move_assignment::value;
    if (!AllocatorsEqual(other)) {
      if constexpr (kPropagate) {
        storage_.DestroyContents();
        storage_.GetAllocator() = other.storage_.GetAllocator();
        storage_.MoveFrom(other.storage_);
      } else {
        assign(std::make_move_iterator(other.begin()),
               std::make_move_iterator(other.end()));
        other.clear();
      }
      return *this;
    }
    // Equal allocators free each other's blocks: taking other's allocator
    // leaves every block with one that can free it.
    if constexpr (kPropagate) {
      storage_.GetAllocator() = other.storage_.GetAllocator();
    }
    if (other.storage_.GetIsAllocated() || !storage_.GetIsAllocated()) {
      storage_.DestroyContents();
      storage_.MoveFrom(other.storage_);
      return *this;
    }
    // Keep our block and move the inline elements into it.
    assign(std::make_move_iterator(other.begin()),
           std::make_move_iterator(other.end()));
    other.clear();
    return *this;
  }
  InlinedVector& operator=(std::initializer_list<T> list) {
    assign(list.begin(), list.end());
    return *this;
  }

  void assign(size_type n, const T& v) { storage_.Assign(CopyAdapter(v), n); }
  void assign(std::initializer_list<T> list) {
    assign(list.begin(), list.end());
  }
  template <typename Iterator, typename = EnableIfInputIterator<Iterator>>
  void assign(Iterator first, Iterator last) {
    if constexpr (IsForward<Iterator>::value) {
      if (OLVT_PREDICT_FALSE(ReversesOwnElements(first, last))) {
        // Assigning front to back would overwrite elements still to read.
        AssignMoved(InlinedVector(first, last, storage_.GetAllocator()));
        return;
      }
      storage_.Assign(IteratorAdapter<Iterator>(first),
                      static_cast<size_t>(std::distance(first, last)));
    } else {
      // Read aside first: the range may run over this vector's elements.
      AssignMoved(InlinedVector(first, last, storage_.GetAllocator()));
    }
  }

  allocator_type get_allocator() const { return storage_.GetAllocator(); }

  // Element access.
  reference at(size_type i) {
    if (i >= size()) base_internal::ThrowStdOutOfRange("InlinedVector::at");
    return data()[i];
  }
  const_reference at(size_type i) const {
    if (i >= size()) base_internal::ThrowStdOutOfRange("InlinedVector::at");
    return data()[i];
  }
  reference operator[](size_type i) { return data()[i]; }
  const_reference operator[](size_type i) const { return data()[i]; }
  reference front() { return data()[0]; }
  const_reference front() const { return data()[0]; }
  reference back() { return data()[size() - 1]; }
  const_reference back() const { return data()[size() - 1]; }
  pointer data() noexcept { return storage_.GetData(); }
  const_pointer data() const noexcept { return storage_.GetData(); }

  // Iterators.
  iterator begin() noexcept { return data(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator cbegin() const noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cend() const noexcept { return data() + size(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const noexcept {
    return const_reverse_iterator(end());
  }
  const_reverse_iterator crbegin() const noexcept { return rbegin(); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const noexcept {
    return const_reverse_iterator(begin());
  }
  const_reverse_iterator crend() const noexcept { return rend(); }

  // Capacity.
  bool empty() const noexcept { return size() == 0; }
  size_type size() const noexcept { return storage_.GetSize(); }
  size_type max_size() const noexcept {
    return std::min<size_t>(
        inlined_vector_internal::MallocAdapter<A>::kMaxElements,
        std::allocator_traits<A>::max_size(storage_.GetAllocator()));
  }
  size_type capacity() const noexcept { return storage_.GetCapacity(); }
  void reserve(size_type n) { storage_.Reserve(n); }
  void shrink_to_fit() { storage_.ShrinkToFit(); }

  // Modifiers.
  void clear() noexcept {
    inlined_vector_internal::DestroyElements(storage_.GetAllocator(), data(),
                                             size());
    storage_.SetSize(0);
  }

  iterator insert(const_iterator pos, const T& v) { return emplace(pos, v); }
  iterator insert(const_iterator pos, T&& v) {
    return emplace(pos, std::move(v));
  }
  iterator insert(const_iterator pos, size_type n, const T& v) {
    return storage_.Insert(Index(pos), CopyAdapter(v), n);
  }
  iterator insert(const_iterator pos, std::initializer_list<T> list) {
    return insert(pos, list.begin(), list.end());
  }
  template <typename Iterator, typename = EnableIfInputIterator<Iterator>>
  iterator insert(const_iterator pos, Iterator first, Iterator last) {
    const size_t index = Index(pos);
    if constexpr (IsForward<Iterator>::value) {
      return storage_.Insert(index, IteratorAdapter<Iterator>(first),
                             static_cast<size_t>(std::distance(first, last)));
    } else {
      // Read aside first, so that a failure while reading or growing leaves
      // the vector as it was, and a range over its own elements reads them
      // before they move.
      InlinedVector read(first, last, storage_.GetAllocator());
      return storage_.Insert(index,
                             IteratorAdapter<std::move_iterator<T*>>(
                                 std::make_move_iterator(read.data())),
                             read.size());
    }
  }

  template <typename... Args>
  iterator emplace(const_iterator pos, Args&&... args) {
    const size_t index = Index(pos);
    if (index == size()) {
      emplace_back(std::forward<Args>(args)...);
      return begin() + index;
    }
    // Build the value first: an argument may refer to an element that moves.
    T value(std::forward<Args>(args)...);
    using Move = std::move_iterator<T*>;
    return storage_.Insert(index, IteratorAdapter<Move>(Move(&value)), 1);
  }

  template <typename... Args>
  reference emplace_back(Args&&... args) {
    return storage_.EmplaceBack(std::forward<Args>(args)...);
  }
  void push_back(const T& v) { storage_.EmplaceBack(v); }
  void push_back(T&& v) { storage_.EmplaceBack(std::move(v)); }
  void pop_back() noexcept {
    std::allocator_traits<A>::destroy(storage_.GetAllocator(),
                                      data() + size() - 1);
    storage_.SubtractSize(1);
  }

  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    return storage_.Erase(const_cast<T*>(first), const_cast<T*>(last));
  }

  void resize(size_type n) { storage_.Resize(DefaultAdapter(), n); }
  void resize(size_type n, const T& v) { storage_.Resize(CopyAdapter(v), n); }

  void swap(InlinedVector& other) {
    if (this != &other) storage_.Swap(other.storage_);
  }

 private:
  // Whether other's allocator can free what ours allocated, and the
  // reverse; known at compile time for an allocator that is always equal.
  bool AllocatorsEqual(const InlinedVector& other) const {
    if constexpr (AllocatorTraits::is_always_equal::value) {
      return true;
    } else {
      return storage_.GetAllocator() == other.storage_.GetAllocator();
    }
  }

  size_t Index(const_iterator pos) const {
    return static_cast<size_t>(pos - begin());
  }

  // Whether [first, last) runs backwards over this vector's own elements.
  // Assignment reads the range front to back while it writes the elements
  // front to back, which a forward range of its elements (pointers, its
  // iterators) stays ahead of and a reverse one does not.
  template <typename Iterator>
  bool ReversesOwnElements(const Iterator& first, const Iterator& last) const {
    if constexpr (std::is_same<Iterator, reverse_iterator>::value ||
                  std::is_same<Iterator, const_reverse_iterator>::value) {
      const T* lo = last.base();
      const T* hi = first.base();
      return base_internal::RangesOverlap(
          lo, static_cast<size_t>(hi - lo) * sizeof(T), data(),
          size() * sizeof(T));
    } else {
      return false;
    }
  }

  // Replaces the contents with the elements of read, moved.
  void AssignMoved(InlinedVector&& read) {
    storage_.Assign(IteratorAdapter<std::move_iterator<T*>>(
                        std::make_move_iterator(read.data())),
                    read.size());
  }

  Storage storage_;
};

template <typename T, size_t N, typename A>
bool operator==(const InlinedVector<T, N, A>& a,
                const InlinedVector<T, N, A>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
template <typename T, size_t N, typename A>
bool operator!=(const InlinedVector<T, N, A>& a,
                const InlinedVector<T, N, A>& b) {
  return !(a == b);
}
template <typename T, size_t N, typename A>
bool operator<(const InlinedVector<T, N, A>& a,
               const InlinedVector<T, N, A>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}
template <typename T, size_t N, typename A>
bool operator>(const InlinedVector<T, N, A>& a,
               const InlinedVector<T, N, A>& b) {
  return b < a;
}
template <typename T, size_t N, typename A>
bool operator<=(const InlinedVector<T, N, A>& a,
                const InlinedVector<T, N, A>& b) {
  return !(b < a);
}
template <typename T, size_t N, typename A>
bool operator>=(const InlinedVector<T, N, A>& a,
                const InlinedVector<T, N, A>& b) {
  return !(a < b);
}
template <typename T, size_t N, typename A>
void swap(InlinedVector<T, N, A>& a, InlinedVector<T, N, A>& b) {
  a.swap(b);
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CONTAINER_INLINED_VECTOR_H_
