// Case-insensitive matching against strncasecmp (C locale) and the common
// prefix and suffix against std::mismatch on random texts.
//
// Covers olvt/strings/match.h and olvt/strings/internal/memutil.h.

#include "olvt/strings/match.h"

#include <strings.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "olvt/strings/internal/memutil.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using strings_internal::memcasecmp;

// The C standard library fixes only the sign of strncasecmp's result, so both results are reduced
// to -1, 0 or 1 before they are compared.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Memcasecmp, GivesTheDocumentedDifferences) {
  EXPECT_EQ(memcasecmp("A", "a", 1), 0);
  EXPECT_EQ(memcasecmp("a", "b", 1), -1);
  // The value shows that letters fold to lower case: '[' is 91 and 'a' is 97, giving -6, while
  // folding to upper case would give 91 - 65 = 26.
  EXPECT_EQ(memcasecmp("[", "a", 1), -6);  // '[' is not folded.
  EXPECT_EQ(memcasecmp("abc", "abd", 0), 0);
  EXPECT_EQ(memcasecmp("\xFF", "a", 1), 0xFF - 'a');  // Unsigned bytes.
}

TEST(Memcasecmp, AgreesInSignWithStrncasecmp) {
  // Oracle: glibc strncasecmp in the C locale, on NUL-free inputs.
  std::mt19937 rng(20250814);
  // Besides letters it holds the bytes just outside both letter ranges ('@', '[', '`', '{'), where
  // an off-by-one in the folding would show. The - 1 below keeps the terminating NUL out of the
  // draw, since strncasecmp would stop there.
  const char kAlphabet[] = "aAbBzZ[`@{09 ~\x7F";
  for (int iter = 0; iter < 20000; ++iter) {
    const size_t n = rng() % 6;
    std::string a, b;
    for (size_t i = 0; i < n; ++i) {
      a.push_back(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]);
      b.push_back(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]);
    }
    EXPECT_EQ(Sign(memcasecmp(a.data(), b.data(), n)),
              Sign(strncasecmp(a.c_str(), b.c_str(), n)))
        << a << " / " << b;
  }
}

TEST(IgnoreCase, EqualsStartsEndsAndContains) {
  EXPECT_TRUE(EqualsIgnoreCase("Hello", "hELLO"));
  EXPECT_FALSE(EqualsIgnoreCase("Hello", "Hell"));
  // These bytes differ only in bit 0x20, as ASCII letter pairs do, so folding by that bit alone
  // would wrongly match them.
  EXPECT_FALSE(EqualsIgnoreCase("\xC9", "\xE9"));  // Never folded.
  EXPECT_TRUE(EqualsIgnoreCase("", ""));
  EXPECT_TRUE(StartsWithIgnoreCase("Content-Type", "CONTENT-"));
  EXPECT_FALSE(StartsWithIgnoreCase("Co", "CONTENT-"));
  EXPECT_TRUE(EndsWithIgnoreCase("file.TXT", ".txt"));
  // The size test must come first: 3 - 4 would wrap around and substr would throw.
  EXPECT_FALSE(EndsWithIgnoreCase("txt", ".txt"));
  EXPECT_TRUE(StartsWithIgnoreCase("x", ""));
  EXPECT_TRUE(EndsWithIgnoreCase("", ""));
  EXPECT_TRUE(StrContainsIgnoreCase("Hello", "LL"));
  EXPECT_TRUE(StrContainsIgnoreCase("", ""));
  EXPECT_TRUE(StrContainsIgnoreCase("abc", ""));
  EXPECT_FALSE(StrContainsIgnoreCase("ab", "abc"));
  EXPECT_TRUE(StrContainsIgnoreCase("abC", "Bc"));
  EXPECT_FALSE(StrContainsIgnoreCase("abC", "ca"));
  EXPECT_TRUE(StrContainsIgnoreCase("box", 'X'));
  EXPECT_TRUE(StrContainsIgnoreCase("BOX", 'x'));
  EXPECT_FALSE(StrContainsIgnoreCase("box", 'y'));
  EXPECT_TRUE(StrContainsIgnoreCase("a[b", '['));
  EXPECT_FALSE(StrContainsIgnoreCase("a{b", '['));
  EXPECT_FALSE(StrContainsIgnoreCase("\xE9", '\xC9'));
  // The explicit length keeps the NUL and the 'b' in the view; built from the bare literal it
  // would end after 'a'.
  EXPECT_TRUE(StrContainsIgnoreCase(std::string_view("a\0b", 3), '\0'));
}

TEST(PlainMatch, StartsEndsAndContains) {
  EXPECT_TRUE(StartsWith("prefix", "pre"));
  EXPECT_FALSE(StartsWith("pre", "prefix"));
  EXPECT_TRUE(EndsWith("suffix", "fix"));
  EXPECT_FALSE(EndsWith("fix", "suffix"));
  EXPECT_TRUE(StrContains("haystack", "st"));
  EXPECT_TRUE(StrContains("haystack", 'y'));
  EXPECT_FALSE(StrContains("haystack", 'z'));
}

TEST(CommonPrefixSuffix, DocumentedCases) {
  // The first eight bytes match, so the tail is compared as the overlapping word at offset 2. Its
  // first difference is byte 6, and 2 + 6 gives 8.
  EXPECT_EQ(FindLongestCommonPrefix("abcdefghij", "abcdefghXj").size(), 8u);
  EXPECT_EQ(FindLongestCommonPrefix("", "a"), "");
  EXPECT_EQ(FindLongestCommonPrefix("flagfile", "flagname"), "flag");
  EXPECT_EQ(FindLongestCommonSuffix("running", "jumping"), "ing");
  EXPECT_EQ(FindLongestCommonSuffix("", "a"), "");
  EXPECT_EQ(FindLongestCommonSuffix("a", ""), "");
  const std::string_view a = "same text";
  const std::string_view p = FindLongestCommonPrefix(a, "same text");
  EXPECT_EQ(p.data(), a.data());
  EXPECT_EQ(p.size(), a.size());
  const std::string_view s = FindLongestCommonSuffix(a, "other text");
  // The shared suffix " text" has 5 of the 9 bytes, so the view must start at offset 4 of a
  // itself.
  EXPECT_EQ(s.data(), a.data() + 4);
}

TEST(CommonPrefixSuffix, AgreeWithMismatchOnRandomTexts) {
  // Oracle: std::mismatch, forwards and backwards.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 50000; ++iter) {
    // Lengths run from 0 to 39, reaching the empty, under-eight-byte and whole-word paths as well
    // as the overlapping last word.
    std::string a(rng() % 40, 'x'), b(rng() % 40, 'x');
    // Mostly equal bytes, so that long common runs across word edges occur.
    for (char& c : a) c = (rng() % 16 == 0) ? 'y' : 'x';
    for (char& c : b) c = (rng() % 16 == 0) ? 'y' : 'x';
    // This form of std::mismatch takes no end for the second range, so the first must be cut to
    // the shorter length or b would be read past its end.
    const size_t n = std::min(a.size(), b.size());
    const size_t prefix =
        std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin();
    const size_t suffix =
        std::mismatch(a.rbegin(), a.rbegin() + n, b.rbegin()).first -
        a.rbegin();
    const std::string_view pv = FindLongestCommonPrefix(a, b);
    const std::string_view sv = FindLongestCommonSuffix(a, b);
    ASSERT_EQ(pv.size(), prefix) << a << " / " << b;
    ASSERT_EQ(pv.data(), a.data());
    ASSERT_EQ(sv.size(), suffix) << a << " / " << b;
    // With no common suffix this still requires an empty view positioned at the end of a.
    ASSERT_EQ(sv.data(), a.data() + a.size() - suffix);
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
