// The glob matcher of vmodule patterns: a table of cases, agreement with
// glibc's fnmatch on random patterns, and a pathological pattern that must
// stay fast.

#include "olvt/log/internal/fnmatch.h"

#include <fnmatch.h>

#include <random>
#include <string>

#include "gtest/gtest.h"

namespace {

using olvt::log_internal::FNMatch;

TEST(FNMatchTest, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"*", "", true},
      {"**", "", true},
      {"?", "", false},
      {"*a", "ba", true},
      {"a*c", "abc", true},
      {"a*c", "ac", true},
      {"*?b", "xab", true},
      {"a*b*c", "aXbYc", true},
      {"abc", "abd", false},
      // A star retries later occurrences.
      {"*a", "aba", true},
      {"*er", "server", true},
      {"*ab*", "aab", true},
      {"a*a*a", "aaaa", true},
      {"*aX", "aaaaaaaaa", false},
      {"?*?", "ab", true},
      {"?*?", "a", false},
      {"a?", "ab", true},
      {"*.cc", "x.cc.cc", true},
      {"a*", "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FNMatch(c.pattern, c.text), c.match)
        << "'" << c.pattern << "' on '" << c.text << "'";
  }
}

// Oracle: glibc's fnmatch(3) with no flags, on patterns without '[' or '\'
// (which FNMatch does not treat specially). A small alphabet makes stars
// meet many candidate positions.
TEST(FNMatchTest, AgreesWithGlibcFnmatch) {
  std::mt19937 rng(7);
  const char pattern_chars[] = "ab?*";
  const char text_chars[] = "ab";
  std::uniform_int_distribution<int> len(0, 9);
  std::uniform_int_distribution<int> pick_p(0, 3);
  std::uniform_int_distribution<int> pick_t(0, 1);
  int matches = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string pattern, text;
    for (int n = len(rng); n > 0; --n) pattern += pattern_chars[pick_p(rng)];
    for (int n = len(rng); n > 0; --n) text += text_chars[pick_t(rng)];
    const bool want = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
    ASSERT_EQ(FNMatch(pattern, text), want)
        << "'" << pattern << "' on '" << text << "'";
    matches += want;
  }
  // Both outcomes are well represented.
  EXPECT_GT(matches, 20000);
  EXPECT_LT(matches, 180000);
}

// Long stars-and-letters patterns that defeat naive recursion finish in
// time proportional to pattern times text.
TEST(FNMatchTest, PathologicalPatternIsFast) {
  const std::string text(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 50; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(FNMatch(pattern, text));
}

}  // namespace
