// olvt::Span: a non-owning view of a contiguous array (a pointer and a
// length), for interfaces that read or fill a caller's buffer of any kind.
//
//   uint32_t words[8];
//   olvt::Span<uint32_t> out(words);          // the whole array
//   olvt::Span<const uint32_t> in(words, 4);  // its first four elements
//   for (uint32_t w : in) Use(w);
//
// A default Span is empty and has a null data pointer. A Span of T converts
// to a Span of const T. It never owns, copies or frees the elements.

#ifndef OLVT_BASE_SPAN_H_
#define OLVT_BASE_SPAN_H_

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

template <typename T>
class Span {
 public:
  using element_type = T;
  using value_type = std::remove_cv_t<T>;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using pointer = T*;
  using const_pointer = const T*;
  using reference = T&;
  using const_reference = const T&;
  using iterator = pointer;
  using const_iterator = const_pointer;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  constexpr Span() noexcept : ptr_(nullptr), len_(0) {}
  constexpr Span(pointer data, size_type length) noexcept
      : ptr_(data), len_(length) {}

  template <size_t N>
  constexpr Span(T (&array)[N]) noexcept  // NOLINT: implicit like std::span
      : ptr_(array), len_(N) {}

  // From any container with data() and size() whose elements convert by
  // qualification only (std::vector, std::array, std::string, another Span).
  template <
      typename C,
      typename = std::enable_if_t<
          !std::is_array<std::remove_reference_t<C>>::value &&
          std::is_convertible<
              std::remove_pointer_t<decltype(std::declval<C&>().data())> (*)[],
              T (*)[]>::value>,
      typename = decltype(std::declval<C&>().size())>
  constexpr Span(C& container) noexcept  // NOLINT: implicit like std::span
      : ptr_(container.data()), len_(container.size()) {}

  // Spans of const elements also view temporaries and other const sources.
  template <typename C, typename U = T,
            typename = std::enable_if_t<
                std::is_const<U>::value &&
                !std::is_array<std::remove_reference_t<C>>::value &&
                std::is_convertible<
                    std::remove_pointer_t<
                        decltype(std::declval<const C&>().data())> (*)[],
                    T (*)[]>::value>,
            typename = decltype(std::declval<const C&>().size()),
            typename = void>
  constexpr Span(const C& container) noexcept  // NOLINT: implicit
      : ptr_(container.data()), len_(container.size()) {}

  constexpr pointer data() const noexcept { return ptr_; }
  constexpr size_type size() const noexcept { return len_; }
  constexpr size_type length() const noexcept { return len_; }
  constexpr bool empty() const noexcept { return len_ == 0; }

  constexpr reference operator[](size_type i) const noexcept { return ptr_[i]; }
  constexpr reference front() const noexcept { return ptr_[0]; }
  constexpr reference back() const noexcept { return ptr_[len_ - 1]; }

  constexpr iterator begin() const noexcept { return ptr_; }
  constexpr iterator end() const noexcept { return ptr_ + len_; }
  constexpr const_iterator cbegin() const noexcept { return ptr_; }
  constexpr const_iterator cend() const noexcept { return ptr_ + len_; }
  reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }

  // The `len` elements from `pos` on, cut at the end of the span.
  constexpr Span subspan(size_type pos, size_type len = npos) const noexcept {
    if (pos > len_) pos = len_;
    const size_type room = len_ - pos;
    return Span(ptr_ + pos, len < room ? len : room);
  }
  constexpr Span first(size_type len) const noexcept { return subspan(0, len); }
  constexpr Span last(size_type len) const noexcept {
    return len >= len_ ? *this : subspan(len_ - len, len);
  }

  static constexpr size_type npos = static_cast<size_type>(-1);

 private:
  pointer ptr_;
  size_type len_;
};

template <typename T>
constexpr Span<T> MakeSpan(T* data, size_t length) noexcept {
  return Span<T>(data, length);
}

template <typename T>
constexpr Span<const T> MakeConstSpan(const T* data, size_t length) noexcept {
  return Span<const T>(data, length);
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_SPAN_H_
