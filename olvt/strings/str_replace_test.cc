// StrReplaceAll: a table of cases, duplicate patterns, and agreement with a
// direct left-to-right longest-match model on seeded random texts.

#include "olvt/strings/str_replace.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(StrReplaceAll, Cases) {
  EXPECT_EQ(StrReplaceAll("abc", {{"a", "x"}, {"ab", "y"}}), "yc");
  EXPECT_EQ(StrReplaceAll("abc", {{"ab", "y"}, {"a", "x"}}), "yc");
  EXPECT_EQ(StrReplaceAll("aaa", {{"aa", "b"}}), "ba");
  EXPECT_EQ(StrReplaceAll("abc", {{"", "x"}}), "abc");
  EXPECT_EQ(StrReplaceAll("", {{"a", "x"}}), "");
  EXPECT_EQ(StrReplaceAll("a&b<c", {{"&", "&amp;"}, {"<", "&lt;"}}),
            "a&amp;b&lt;c");
  EXPECT_EQ(StrReplaceAll("abcabc", {{"bc", ""}, {"a", "A"}}), "AA");
  EXPECT_EQ(StrReplaceAll("xyz", {{"q", "r"}}), "xyz");
  EXPECT_EQ(StrReplaceAll(
                "aXbXc",
                std::vector<std::pair<std::string, std::string>>{{"X", "--"}}),
            "a--b--c");
  std::string s = "one two one";
  EXPECT_EQ(StrReplaceAll({{"one", "1"}, {"two", "2"}}, &s), 3);
  EXPECT_EQ(s, "1 2 1");
  EXPECT_EQ(StrReplaceAll({{"zzz", "1"}}, &s), 0);
  EXPECT_EQ(s, "1 2 1");
}

TEST(StrReplaceAll, DuplicatePatternsTakeTheLastPairEverywhere) {
  // A pattern given twice: the later pair wins at every match, both at the
  // first match and after each re-search.
  EXPECT_EQ(StrReplaceAll("a", {{"a", "x"}, {"a", "y"}}), "y");
  EXPECT_EQ(StrReplaceAll("aaaa", {{"a", "x"}, {"a", "y"}}), "yyyy");
  EXPECT_EQ(StrReplaceAll("a.a.a", {{"a", "x"}, {"a", "y"}, {".", "-"}}),
            "y-y-y");
  EXPECT_EQ(StrReplaceAll("abab", {{"ab", "1"}, {"a", "2"}, {"ab", "3"}}),
            "33");
  std::string s = "aXa";
  EXPECT_EQ(StrReplaceAll({{"a", "p"}, {"X", "q"}, {"a", "r"}}, &s), 3);
  EXPECT_EQ(s, "rqr");
}

// Oracle: a direct model of the result rule: scan left to right; at each
// position the longest pattern that matches wins (for a repeated pattern its
// last replacement); otherwise copy one character.
std::string ReplaceModel(
    std::string_view s,
    const std::vector<std::pair<std::string, std::string>>& reps) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    int best = -1;
    for (size_t i = 0; i < reps.size(); ++i) {
      const std::string& old = reps[i].first;
      if (old.empty() || s.compare(pos, old.size(), old) != 0) continue;
      if (best < 0 || old.size() >= reps[best].first.size()) {
        best = static_cast<int>(i);
      }
    }
    if (best < 0) {
      out += s[pos++];
    } else {
      out += reps[best].second;
      pos += reps[best].first.size();
    }
  }
  return out;
}

TEST(StrReplaceAll, AgreesWithALongestMatchModel) {
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string text;
    const size_t n = rng() % 20;
    for (size_t i = 0; i < n; ++i) text += "abc"[rng() % 3];
    std::vector<std::pair<std::string, std::string>> reps;
    const size_t k = 1 + rng() % 4;
    for (size_t i = 0; i < k; ++i) {
      std::string old;
      const size_t len = rng() % 3;
      for (size_t j = 0; j < len; ++j) old += "abc"[rng() % 3];
      reps.emplace_back(old, std::to_string(i));
    }
    ASSERT_EQ(StrReplaceAll(text, reps), ReplaceModel(text, reps)) << text;
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
