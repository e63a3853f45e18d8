// Splitting text at delimiters.
//
// StrSplit returns a range of std::string_view pieces that also converts to
// standard containers. A char or a text delimiter is found as is; ByAnyChar,
// ByAsciiWhitespace and ByLength choose other rules, and SkipEmpty drops the
// empty pieces.
//
//   std::vector<std::string_view> v = olvt::StrSplit("a,b,,c", ',');
//   // {"a", "b", "", "c"}
//   for (std::string_view word :
//        olvt::StrSplit(line, olvt::ByAsciiWhitespace(), olvt::SkipEmpty())) {}

#ifndef OLVT_STRINGS_STR_SPLIT_H_
#define OLVT_STRINGS_STR_SPLIT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/strings/internal/str_split_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The whole delimiter text. An empty delimiter splits after every character.
class ByString {
 public:
  explicit ByString(std::string_view sp);
  std::string_view Find(std::string_view text, size_t pos) const;

 private:
  std::string delimiter_;
};

// One character.
class ByChar {
 public:
  explicit ByChar(char c) : c_(c) {}
  std::string_view Find(std::string_view text, size_t pos) const;

 private:
  char c_;
};

// Any one of a set of characters. An empty set splits after every
// character.
class ByAnyChar {
 public:
  explicit ByAnyChar(std::string_view sp);
  std::string_view Find(std::string_view text, size_t pos) const;

 private:
  std::string delimiters_;
};

// Any one of " \t\v\f\r\n". Combine with SkipEmpty to split into words.
class ByAsciiWhitespace {
 public:
  std::string_view Find(std::string_view text, size_t pos) const;
};

// Pieces of exactly `length` bytes, the last one possibly shorter. A length
// that is not positive is a fatal error.
class ByLength {
 public:
  explicit ByLength(ptrdiff_t length);
  std::string_view Find(std::string_view text, size_t pos) const;

 private:
  ptrdiff_t length_;
};

// Keeps every piece (the default).
struct AllowEmpty {
  bool operator()(std::string_view) const { return true; }
};

// Drops empty pieces.
struct SkipEmpty {
  bool operator()(std::string_view sp) const { return !sp.empty(); }
};

namespace strings_internal {

// A char delimiter means ByChar, a text means ByString, a delimiter object
// is itself.
template <typename Delimiter>
struct SelectDelimiter {
  using type = Delimiter;
};
template <>
struct SelectDelimiter<char> {
  using type = ByChar;
};
template <>
struct SelectDelimiter<char*> {
  using type = ByString;
};
template <>
struct SelectDelimiter<const char*> {
  using type = ByString;
};
template <>
struct SelectDelimiter<std::string_view> {
  using type = ByString;
};
template <>
struct SelectDelimiter<std::string> {
  using type = ByString;
};

}  // namespace strings_internal

// Splits text by delimiter (a char, a text, or a delimiter object), keeping
// the pieces that predicate accepts. A temporary std::string passed as the
// text is moved into the result so that the pieces stay valid.
template <typename Delimiter>
strings_internal::Splitter<
    typename strings_internal::SelectDelimiter<Delimiter>::type, AllowEmpty,
    std::string_view>
StrSplit(strings_internal::ConvertibleToStringView text, Delimiter d) {
  using DelimiterType =
      typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<DelimiterType, AllowEmpty,
                                    std::string_view>(
      text.value(), DelimiterType(d), AllowEmpty());
}

template <
    typename Delimiter, typename StringType,
    typename = std::enable_if_t<std::is_same<StringType, std::string>::value>>
strings_internal::Splitter<
    typename strings_internal::SelectDelimiter<Delimiter>::type, AllowEmpty,
    std::string>
StrSplit(StringType&& text, Delimiter d) {
  using DelimiterType =
      typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<DelimiterType, AllowEmpty, std::string>(
      std::move(text), DelimiterType(d), AllowEmpty());
}

template <typename Delimiter, typename Predicate>
strings_internal::Splitter<
    typename strings_internal::SelectDelimiter<Delimiter>::type, Predicate,
    std::string_view>
StrSplit(strings_internal::ConvertibleToStringView text, Delimiter d,
         Predicate p) {
  using DelimiterType =
      typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<DelimiterType, Predicate, std::string_view>(
      text.value(), DelimiterType(std::move(d)), std::move(p));
}

template <
    typename Delimiter, typename Predicate, typename StringType,
    typename = std::enable_if_t<std::is_same<StringType, std::string>::value>>
strings_internal::Splitter<
    typename strings_internal::SelectDelimiter<Delimiter>::type, Predicate,
    std::string>
StrSplit(StringType&& text, Delimiter d, Predicate p) {
  using DelimiterType =
      typename strings_internal::SelectDelimiter<Delimiter>::type;
  return strings_internal::Splitter<DelimiterType, Predicate, std::string>(
      std::move(text), DelimiterType(std::move(d)), std::move(p));
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_STR_SPLIT_H_
