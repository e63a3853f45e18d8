// The class and case tables against <cctype> in the C locale over all 256
// bytes, the foldings, and white-space collapsing.

#include "olvt/strings/ascii.h"

#include <cctype>
#include <clocale>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The int loop variable runs from 0 to 255, the range the <cctype> functions accept, and != 0 is
// needed because they report a match as any nonzero int, not as 1.
TEST(AsciiTables, MatchTheCLocaleClassifiersForEveryByte) {
  // The locale is process-wide state that <cctype> reads, so the test stops here if it cannot be
  // set: another locale may classify bytes from 0x80 up differently.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  for (int c = 0; c < 256; ++c) {
    const unsigned char u = static_cast<unsigned char>(c);
    SCOPED_TRACE(c);
    EXPECT_EQ(ascii_isalpha(u), std::isalpha(c) != 0);
    EXPECT_EQ(ascii_isalnum(u), std::isalnum(c) != 0);
    EXPECT_EQ(ascii_isspace(u), std::isspace(c) != 0);
    EXPECT_EQ(ascii_ispunct(u), std::ispunct(c) != 0);
    EXPECT_EQ(ascii_isblank(u), std::isblank(c) != 0);
    EXPECT_EQ(ascii_iscntrl(u), std::iscntrl(c) != 0);
    EXPECT_EQ(ascii_isxdigit(u), std::isxdigit(c) != 0);
    EXPECT_EQ(ascii_isdigit(u), std::isdigit(c) != 0);
    EXPECT_EQ(ascii_isprint(u), std::isprint(c) != 0);
    EXPECT_EQ(ascii_isgraph(u), std::isgraph(c) != 0);
    EXPECT_EQ(ascii_isupper(u), std::isupper(c) != 0);
    EXPECT_EQ(ascii_islower(u), std::islower(c) != 0);
    // std::tolower returns an int such as 201 for 0xC9, while the table entry is -55 where char is
    // signed. The cast puts both sides in the same range.
    EXPECT_EQ(ascii_tolower(u), static_cast<char>(std::tolower(c)));
    EXPECT_EQ(ascii_toupper(u), static_cast<char>(std::toupper(c)));
    EXPECT_EQ(ascii_internal::kToLower[c], static_cast<char>(std::tolower(c)));
    EXPECT_EQ(ascii_internal::kToUpper[c], static_cast<char>(std::toupper(c)));
  }
}

TEST(AsciiTables, HoldTheDocumentedEntries) {
  using ascii_internal::kPropertyBits;
  // Each expected value is a union of class bits: a space is kSpace | kBlank, 0x08 + 0x20 = 0x28,
  // and a tab adds kCntrl, 0x40, for 0x68.
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>(' ')], 0x28);
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('\t')], 0x68);
  for (int c = '\n'; c <= '\r'; ++c) EXPECT_EQ(kPropertyBits[c], 0x48) << c;
  EXPECT_EQ(kPropertyBits[0], 0x40);
  EXPECT_EQ(kPropertyBits[0x7F], 0x40);
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('0')], 0x84);
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('9')], 0x84);
  // 'A' and 'f' carry kAlpha | kAlnum | kXDigit, 0x01 + 0x04 + 0x80 = 0x85; 'g' lies just past the
  // hexadecimal letters and loses 0x80.
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('A')], 0x85);
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('f')], 0x85);
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('g')], 0x05);
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('Z')], 0x05);
  EXPECT_EQ(kPropertyBits[static_cast<unsigned char>('~')], 0x10);
  for (int c = 0x80; c < 256; ++c) EXPECT_EQ(kPropertyBits[c], 0) << c;
  // Bit 0x02 is not used by any byte.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(kPropertyBits[c] & 0x02, 0) << c;
}

TEST(AsciiTables, SignedCharsIndexAsUnsignedBytes) {
  const char high = static_cast<char>(0xC9);
  EXPECT_FALSE(ascii_isalpha(static_cast<unsigned char>(high)));
  EXPECT_EQ(ascii_tolower(static_cast<unsigned char>(high)), high);
}

TEST(AsciiCaseFold, FlipsOnlyLettersOfTheSourceCase) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  // The folding writes exactly n bytes and never grows its output, so both strings get their full
  // size first.
  std::string lower(256, '\0'), upper(256, '\0');
  ascii_internal::AsciiStrToLower(&lower[0], all.data(), all.size());
  ascii_internal::AsciiStrToUpper(&upper[0], all.data(), all.size());
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(lower[c], static_cast<char>(c >= 'A' && c <= 'Z' ? c ^ 0x20 : c));
    EXPECT_EQ(upper[c], static_cast<char>(c >= 'a' && c <= 'z' ? c ^ 0x20 : c));
  }
  // In place.
  std::string s = "MiXeD \xC9\xE9 123";
  ascii_internal::AsciiStrCaseFold<true>(&s[0], s.data(), s.size());
  // 0xC9 and 0xE9 differ only in bit 0x20, as a letter pair does, so they show that the range
  // test, not the bit alone, decides what is flipped.
  EXPECT_EQ(s, "MIXED \xC9\xE9 123");
  AsciiStrToLower(&s);
  EXPECT_EQ(s, "mixed \xC9\xE9 123");
  AsciiStrToUpper(&s);
  EXPECT_EQ(s, "MIXED \xC9\xE9 123");
  EXPECT_EQ(AsciiStrToLower(std::string_view("ABC-def")), "abc-def");
  EXPECT_EQ(AsciiStrToUpper(std::string_view("ABC-def")), "ABC-DEF");
  std::string empty;
  AsciiStrToLower(&empty);
  EXPECT_EQ(empty, "");
}

TEST(RemoveExtraAsciiWhitespace, KeepsTheLastCharacterOfEachInnerRun) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The run in "a \r\nb" ends in '\n', so that is the character kept. 0xA0 is not white space
  // here, so the space after it is a run of one and stays.
  const Case kCases[] = {
      {"", ""},
      {"  ", ""},
      {" x ", "x"},
      {"a  b", "a b"},
      {"a \t b", "a b"},
      {"a \tb", "a\tb"},
      {"\n a \r\n b \v", "a b"},
      {"a \r\nb", "a\nb"},
      {"abc", "abc"},
      {" \t\n\v\f\r", ""},
      {"x\xA0 y", "x\xA0 y"},
  };
  for (const Case& c : kCases) {
    std::string s = c.in;
    RemoveExtraAsciiWhitespace(&s);
    EXPECT_EQ(s, c.out) << '"' << c.in << '"';
  }
}

TEST(StripAsciiWhitespace, TrimsEitherOrBothEnds) {
  EXPECT_EQ(StripLeadingAsciiWhitespace(" \t x y "), "x y ");
  EXPECT_EQ(StripTrailingAsciiWhitespace(" x y \n"), " x y");
  EXPECT_EQ(StripAsciiWhitespace("\f x \v"), "x");
  // The leading pass consumes the whole text, and the trailing pass then gets an empty view, where
  // its n > 0 test stops it from reading s[n - 1].
  EXPECT_EQ(StripAsciiWhitespace("   "), "");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
