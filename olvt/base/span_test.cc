// olvt::Span against the containers it views: lengths, element access,
// const conversion and sub-spans.

#include "olvt/base/span.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(Span, DefaultIsNullAndEmpty) {
  constexpr Span<int> span;
  static_assert(span.data() == nullptr && span.empty() && span.size() == 0);
  EXPECT_EQ(span.begin(), span.end());
}

TEST(Span, ViewsArraysVectorsAndStrings) {
  int array[4] = {1, 2, 3, 4};
  Span<int> from_array(array);
  EXPECT_EQ(from_array.data(), array);
  EXPECT_EQ(from_array.size(), 4u);
  // The span holds only the array's address and length, so this write lands in the array itself.
  from_array[2] = 30;
  EXPECT_EQ(array[2], 30);

  std::vector<uint32_t> vector = {5, 6, 7};
  Span<uint32_t> from_vector(vector);
  EXPECT_EQ(from_vector.data(), vector.data());
  EXPECT_EQ(from_vector.length(), 3u);
  EXPECT_EQ(from_vector.front(), 5u);
  EXPECT_EQ(from_vector.back(), 7u);

  // data() of a const string gives const char*, so only a span of const elements can view it.
  const std::string text = "abc";
  Span<const char> from_string(text);
  EXPECT_EQ(std::string(from_string.begin(), from_string.end()), "abc");

  std::array<int, 2> std_array = {8, 9};
  Span<const int> from_std_array(std_array);
  EXPECT_EQ(from_std_array[1], 9);
}

TEST(Span, ConvertsToConstButNotBack) {
  static_assert(std::is_convertible<Span<int>, Span<const int>>::value);
  static_assert(!std::is_convertible<Span<const int>, Span<int>>::value);
  // The container constructors accept elements that differ by added const at most: long does not
  // pass for int even where the sizes match, and a const vector cannot yield a mutable span.
  static_assert(!std::is_convertible<std::vector<long>&, Span<int>>::value);
  static_assert(
      !std::is_convertible<const std::vector<int>&, Span<int>>::value);
  std::vector<int> values = {1, 2};
  Span<int> mutable_span(values);
  Span<const int> const_span = mutable_span;
  EXPECT_EQ(const_span.data(), values.data());
  EXPECT_EQ(const_span.size(), 2u);
}

TEST(Span, SubspansAreCutAtTheEnd) {
  int array[5] = {0, 1, 2, 3, 4};
  Span<int> span(array);
  struct Case {
    size_t pos, len, want_pos, want_len;
  };
  // For {3, 10} the room is 5 - 3 = 2, so the length is cut to 2. For {7, 1} pos is first pulled
  // back to 5, which leaves room 0 and an empty span at the end.
  const Case cases[] = {{0, Span<int>::npos, 0, 5},
                        {1, 2, 1, 2},
                        {3, 10, 3, 2},
                        {5, 1, 5, 0},
                        {7, 1, 5, 0},
                        {2, 0, 2, 0}};
  for (const Case& c : cases) {
    Span<int> sub = span.subspan(c.pos, c.len);
    EXPECT_EQ(sub.data(), array + c.want_pos) << c.pos << "," << c.len;
    EXPECT_EQ(sub.size(), c.want_len) << c.pos << "," << c.len;
  }
  EXPECT_EQ(span.first(2).data(), array);
  EXPECT_EQ(span.first(2).size(), 2u);
  EXPECT_EQ(span.last(2).data(), array + 3);
  // 9 is at least the size 5, so last returns the whole span; computing 5 - 9 would wrap around
  // and end in an empty one.
  EXPECT_EQ(span.last(9).size(), 5u);
  EXPECT_EQ(*span.rbegin(), 4);
}

TEST(Span, MakeSpanKeepsPointerAndLength) {
  uint32_t words[3] = {};
  // The array decays to a pointer here, so the length is the caller's 2 and not the array's 3.
  auto span = MakeSpan(words, 2);
  static_assert(std::is_same<decltype(span), Span<uint32_t>>::value);
  EXPECT_EQ(span.data(), words);
  EXPECT_EQ(span.size(), 2u);
  auto const_span = MakeConstSpan(words, 3);
  static_assert(
      std::is_same<decltype(const_span), Span<const uint32_t>>::value);
  EXPECT_EQ(const_span.size(), 3u);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
