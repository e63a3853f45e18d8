// The range that StrSplit returns, its iterator and its conversion to
// standard containers.

#ifndef OLVT_STRINGS_INTERNAL_STR_SPLIT_INTERNAL_H_
#define OLVT_STRINGS_INTERNAL_STR_SPLIT_INTERNAL_H_

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// The text argument of StrSplit: anything that views as text.
class ConvertibleToStringView {
 public:
  ConvertibleToStringView(const char* s)  // NOLINT(runtime/explicit)
      : value_(s) {}
  ConvertibleToStringView(char* s) : value_(s) {}  // NOLINT(runtime/explicit)
  ConvertibleToStringView(std::string_view s)      // NOLINT(runtime/explicit)
      : value_(s) {}
  ConvertibleToStringView(const std::string& s)  // NOLINT(runtime/explicit)
      : value_(s) {}

  std::string_view value() const { return value_; }

 private:
  std::string_view value_;
};

// Walks the pieces of a Splitter. The position is where the next search
// starts; the state tells whether the current piece is the last one.
template <typename Splitter>
class SplitIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string_view;
  using difference_type = ptrdiff_t;
  using pointer = const value_type*;
  using reference = const value_type&;

  enum State { kInitState, kLastState, kEndState };

  SplitIterator(State state, const Splitter* splitter)
      : pos_(0),
        state_(state),
        splitter_(splitter),
        delimiter_(splitter->delimiter()),
        predicate_(splitter->predicate()) {
    if (splitter_->text().data() == nullptr) {
      state_ = kEndState;
      pos_ = splitter_->text().size();
      return;
    }
    if (state_ == kEndState) {
      pos_ = splitter_->text().size();
    } else {
      ++(*this);
    }
  }

  State state() const { return state_; }

  reference operator*() const { return curr_; }
  pointer operator->() const { return &curr_; }

  SplitIterator& operator++() {
    do {
      if (state_ == kLastState) {
        state_ = kEndState;
        return *this;
      }
      const std::string_view text = splitter_->text();
      const std::string_view d = delimiter_.Find(text, pos_);
      if (d.data() == text.data() + text.size()) state_ = kLastState;
      curr_ = text.substr(pos_,
                          static_cast<size_t>(d.data() - (text.data() + pos_)));
      pos_ += curr_.size() + d.size();
    } while (!predicate_(curr_));
    return *this;
  }

  SplitIterator operator++(int) {
    SplitIterator old(*this);
    ++(*this);
    return old;
  }

  friend bool operator==(const SplitIterator& a, const SplitIterator& b) {
    return a.state_ == b.state_ && a.pos_ == b.pos_;
  }
  friend bool operator!=(const SplitIterator& a, const SplitIterator& b) {
    return !(a == b);
  }

 private:
  size_t pos_;
  State state_;
  std::string_view curr_;
  const Splitter* splitter_;
  typename Splitter::DelimiterType delimiter_;
  typename Splitter::PredicateType predicate_;
};

// Whether T is a container that StrSplit's result converts to: it has a
// value_type built from a std::string_view and an insert at a position.
template <typename T, typename = void>
struct IsSplitContainer : std::false_type {};
template <typename T>
struct IsSplitContainer<
    T, std::void_t<typename T::value_type, typename T::iterator,
                   decltype(std::declval<T&>().insert(
                       std::declval<T&>().end(),
                       std::declval<typename T::value_type>()))>>
    : std::is_constructible<typename T::value_type, std::string_view> {};

// The result of StrSplit: the text (viewed, or owned when it was a
// temporary std::string), the delimiter and the predicate.
template <typename Delimiter, typename Predicate, typename StringType>
class Splitter {
 public:
  using DelimiterType = Delimiter;
  using PredicateType = Predicate;
  using const_iterator = SplitIterator<Splitter>;
  using value_type = std::string_view;

  Splitter(StringType input_text, Delimiter d, Predicate p)
      : text_(std::move(input_text)),
        delimiter_(std::move(d)),
        predicate_(std::move(p)) {}

  std::string_view text() const { return text_; }
  const Delimiter& delimiter() const { return delimiter_; }
  const Predicate& predicate() const { return predicate_; }

  const_iterator begin() const {
    return const_iterator(const_iterator::kInitState, this);
  }
  const_iterator end() const {
    return const_iterator(const_iterator::kEndState, this);
  }

  template <typename Container,
            typename = std::enable_if_t<IsSplitContainer<Container>::value>>
  operator Container() const {  // NOLINT(runtime/explicit)
    return ConvertTo<Container>();
  }

  // Two pieces: the first and the second (empty when absent).
  template <typename First, typename Second>
  operator std::pair<First, Second>() const {  // NOLINT(runtime/explicit)
    std::string_view first, second;
    auto it = begin();
    if (it != end()) {
      first = *it;
      if (++it != end()) second = *it;
    }
    return {First(first), Second(second)};
  }

 private:
  template <typename Container>
  Container ConvertTo() const {
    if constexpr (std::is_same<Container,
                               std::vector<std::string_view>>::value) {
      return ToViews();
    } else if constexpr (std::is_same<Container,
                                      std::vector<std::string>>::value) {
      const std::vector<std::string_view> views = ToViews();
      return std::vector<std::string>(views.begin(), views.end());
    } else {
      Container c;
      for (std::string_view piece : *this) {
        c.insert(c.end(), typename Container::value_type(piece));
      }
      return c;
    }
  }

  // Pieces gathered in batches of 16 and appended a batch at a time.
  std::vector<std::string_view> ToViews() const {
    constexpr size_t kBatch = 16;
    std::vector<std::string_view> v;
    std::array<std::string_view, kBatch> batch;
    size_t n = 0;
    for (auto it = begin(), e = end(); it != e; ++it) {
      batch[n++] = *it;
      if (n == kBatch) {
        v.insert(v.end(), batch.begin(), batch.end());
        n = 0;
      }
    }
    v.insert(v.end(), batch.begin(), batch.begin() + n);
    return v;
  }

  StringType text_;
  Delimiter delimiter_;
  Predicate predicate_;
};

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_SPLIT_INTERNAL_H_
