// StrSplit: splitting by every delimiter and predicate, checked against a
// plain find loop.

#include "olvt/strings/str_split.h"

#include <deque>
#include <list>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
// Checks StrSplit in two ways. Fixed cases pin down the edges: empty pieces, empty delimiters,
// null text, conversion to containers and the lifetime of a temporary text. A seeded random run
// then compares the pieces with those of FindLoop, which uses only std::string_view, and death
// tests cover the lengths that ByLength rejects.
OLVT_NAMESPACE_BEGIN
namespace {

using Views = std::vector<std::string_view>;
using Strings = std::vector<std::string>;

TEST(StrSplit, ByCharAndByString) {
  EXPECT_EQ(Views(StrSplit("a,b,c", ',')), (Views{"a", "b", "c"}));
  EXPECT_EQ(Views(StrSplit("a,,b", ',')), (Views{"a", "", "b"}));
  EXPECT_EQ(Views(StrSplit("a,,b", ',', SkipEmpty())), (Views{"a", "b"}));
  // A delimiter at the end still separates two pieces, so n delimiters give n + 1 pieces.
  EXPECT_EQ(Views(StrSplit("a,b,", ',')), (Views{"a", "b", ""}));
  EXPECT_EQ(Views(StrSplit(",", ',')), (Views{"", ""}));
  EXPECT_EQ(Views(StrSplit("a::b", "::")), (Views{"a", "b"}));
  EXPECT_EQ(Views(StrSplit("a::b", ByString("::"))), (Views{"a", "b"}));
  // The leftmost match takes the colons at 1 and 2; the search resumes at 3, so the third colon
  // belongs to the next piece.
  EXPECT_EQ(Views(StrSplit("a:::b", "::")), (Views{"a", ":b"}));
  EXPECT_EQ(Views(StrSplit("abc", "")), (Views{"a", "b", "c"}));
  EXPECT_EQ(Views(StrSplit("abc", ByString(""))), (Views{"a", "b", "c"}));
  // An empty text is still one piece, even for a delimiter that splits after each character.
  EXPECT_EQ(Views(StrSplit("", ByString(""))), (Views{""}));
  EXPECT_EQ(Views(StrSplit("a-b", std::string("-"))), (Views{"a", "b"}));
  EXPECT_EQ(Views(StrSplit("a-b", std::string_view("-"))), (Views{"a", "b"}));
  EXPECT_EQ(Views(StrSplit("a-b", ByChar('-'))), (Views{"a", "b"}));
}

TEST(StrSplit, OtherDelimiters) {
  EXPECT_EQ(Views(StrSplit("a b\tc", ByAsciiWhitespace())),
            (Views{"a", "b", "c"}));
  // The outer spaces and the run in the middle produce empty pieces, which the predicate drops.
  EXPECT_EQ(Views(StrSplit(" a \n\v\f\rb ", ByAsciiWhitespace(), SkipEmpty())),
            (Views{"a", "b"}));
  EXPECT_EQ(Views(StrSplit("12345", ByLength(2))), (Views{"12", "34", "5"}));
  // The length divides the text evenly, and no empty piece may follow "34".
  EXPECT_EQ(Views(StrSplit("1234", ByLength(2))), (Views{"12", "34"}));
  EXPECT_EQ(Views(StrSplit("12", ByLength(5))), (Views{"12"}));
  EXPECT_EQ(Views(StrSplit("", ByLength(3))), (Views{""}));
  EXPECT_EQ(Views(StrSplit("a,b;c", ByAnyChar(",;"))), (Views{"a", "b", "c"}));
  EXPECT_EQ(Views(StrSplit("abc", ByAnyChar(""))), (Views{"a", "b", "c"}));
  EXPECT_EQ(Views(StrSplit("x", ByAnyChar(",;"))), (Views{"x"}));
}

TEST(StrSplit, NullAndEmptyTexts) {
  // A view with null data gives no pieces, while the empty but non-null text below gives one empty
  // piece.
  EXPECT_EQ(Views(StrSplit(std::string_view(), ',')), Views{});
  EXPECT_EQ(Views(StrSplit("", ',')), (Views{""}));
  EXPECT_EQ(Views(StrSplit("", ',', SkipEmpty())), Views{});
  EXPECT_EQ(Views(StrSplit(",,,", ',', SkipEmpty())), Views{});
}

TEST(StrSplit, ContainersAndIteration) {
  const Strings s = StrSplit("x,y,z", ',');
  EXPECT_EQ(s, (Strings{"x", "y", "z"}));
  const std::list<std::string> l = StrSplit("x,y", ',');
  EXPECT_EQ(l, (std::list<std::string>{"x", "y"}));
  // Three pieces go in; the set merges the two "b".
  const std::set<std::string> set = StrSplit("b,a,b", ',');
  EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
  const std::deque<std::string_view> d = StrSplit("1 2", ' ');
  EXPECT_EQ(d.size(), 2u);
  const std::pair<std::string, std::string> p = StrSplit("key=value", '=');
  EXPECT_EQ(p.first, "key");
  EXPECT_EQ(p.second, "value");
  // With a single piece, the second member stays empty.
  const std::pair<std::string_view, std::string_view> q = StrSplit("k", '=');
  EXPECT_EQ(q.first, "k");
  EXPECT_EQ(q.second, "");
  std::string joined;
  for (std::string_view piece : StrSplit("a|b|c", '|')) {
    joined += piece;
    joined += '.';
  }
  EXPECT_EQ(joined, "a.b.c.");
  // More than one batch of sixteen pieces.
  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + ",";
  // The views point into many, which is a named string and outlives v. Its 40 commas make 41
  // pieces, the last one empty.
  const Views v = StrSplit(many, ',');
  ASSERT_EQ(v.size(), 41u);
  EXPECT_EQ(v[17], "17");
  EXPECT_EQ(v[40], "");
}

TEST(StrSplit, TemporaryStringStaysValid) {
  // The splitter owns a temporary std::string, so its pieces stay valid for
  // as long as the splitter lives.
  const Strings s = StrSplit(std::string("alpha,beta,gamma"), ',');
  EXPECT_EQ(s, (Strings{"alpha", "beta", "gamma"}));
  std::string seen;
  // The range-for keeps the splitter alive for the whole loop.
  for (std::string_view piece : StrSplit(std::string(50, 'x') + ",y", ',')) {
    seen += piece;
  }
  EXPECT_EQ(seen, std::string(50, 'x') + "y");
}

// Oracle: the plain find loop over a one-character or longer delimiter.
Strings FindLoop(std::string_view text, std::string_view delim,
                 bool skip_empty) {
  Strings out;
  size_t pos = 0;
  while (true) {
    // delim must not be empty: find would then match at pos each time and the loop would never
    // end.
    const size_t at = text.find(delim, pos);
    const std::string_view piece = text.substr(
        pos, at == std::string_view::npos ? std::string_view::npos : at - pos);
    if (!skip_empty || !piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    // pos may now equal text.size(), where substr is still valid and gives the empty last piece:
    // "a," goes from at 1 to pos 2.
    pos = at + delim.size();
  }
  return out;
}

TEST(StrSplit, AgreesWithAFindLoop) {
  // The fixed seed makes a failure repeat.
  std::mt19937 rng(31);
  for (int iter = 0; iter < 5000; ++iter) {
    std::string text;
    const size_t n = rng() % 30;
    // Two of the four letters are delimiter characters, so neighbouring, leading and half-matched
    // delimiters come up often.
    for (size_t i = 0; i < n; ++i) text += "ab,:"[rng() % 4];
    // Odd rounds take ByString's single-character path, even rounds its substring search.
    const std::string delim = iter % 2 ? "," : ",:";
    EXPECT_EQ(Strings(StrSplit(text, delim)), FindLoop(text, delim, false))
        << text;
    EXPECT_EQ(Strings(StrSplit(text, delim, SkipEmpty())),
              FindLoop(text, delim, true))
        << text;
  }
}

TEST(StrSplitDeathTest, NonPositiveLengthIsFatal) {
  // The line number in the pattern is the constant in str_split.cc, so the two must change
  // together.
  EXPECT_DEATH(ByLength(0),
               "str_split.cc : 129\\] RAW: Check length > 0 failed: ");
  EXPECT_DEATH(ByLength(-3), "Check length > 0 failed");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
