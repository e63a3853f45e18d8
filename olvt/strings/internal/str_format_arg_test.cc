// Tests of the formatter's argument kinds: accepted conversions, the to-int
// request, and the text of integers, characters, strings and pointers.

#include "olvt/strings/internal/str_format_arg.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "olvt/strings/internal/str_format_bind.h"

namespace olvt {
// Checks the argument dispatcher through whole formatting calls and through direct to-int
// requests. Fmt wraps one value, runs FormatUntyped on a runtime format string and returns the
// text or a failure marker, while ToIntOf skips the format and asks the argument for an int.
// Expected text is spelled out for the edge cases and taken from the C library's snprintf for the
// randomised ones. A bare format such as %d takes the driver's plain path and a longer one its
// parsing walk, so both routes are exercised.
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

// FormatUntyped keeps text made before a failure, so the result is replaced by a marker rather
// than returned half done. Tests that expect a refusal read ok instead of comparing text.
template <typename T>
std::string Fmt(const char* format, const T& v, bool* ok = nullptr) {
  const FormatArgImpl args[] = {FormatArgImpl(v)};
  std::string out;
  const bool r = FormatUntyped(&out, UntypedFormatSpecImpl(format), args);
  if (ok != nullptr) *ok = r;
  return r ? out : "<fail>";
}

// Reaches the * request without a second argument, which Fmt has no way to pass.
template <typename T>
bool ToIntOf(const T& v, int* out) {
  return FormatArgImpl::ToInt(FormatArgImpl(v), out);
}

TEST(FormatArgTest, EdgeCasesOfIntegerText) {
  // The sign takes one of the six columns and comes before the zeros: "-", "000", "42".
  EXPECT_EQ(Fmt("%06d", -42), "-00042");
  // Left alignment overrides the zero flag, so the padding is spaces on the right.
  EXPECT_EQ(Fmt("%-06d", -42), "-42   ");
  // Precision 0 prints no digits for the value 0, but # with o still demands a leading zero, as
  // the next check shows.
  EXPECT_EQ(Fmt("%.0d", 0), "");
  EXPECT_EQ(Fmt("%#.0o", 0), "0");
  // Zero gets no 0x prefix even with #.
  EXPECT_EQ(Fmt("%#x", 0), "0");
  EXPECT_EQ(Fmt("%#X", 255), "0XFF");
  EXPECT_EQ(Fmt("%#o", 8), "010");
  EXPECT_EQ(Fmt("%+d", 5), "+5");
  EXPECT_EQ(Fmt("% d", 5), " 5");
  // The plus flag has no effect on an unsigned conversion.
  EXPECT_EQ(Fmt("%+u", 5), "5");
  EXPECT_EQ(Fmt("%u", -1), "4294967295");
  // The value is taken at its own width, 8 bits, and not as a promoted int, which would give
  // ffffffff.
  EXPECT_EQ(Fmt("%x", static_cast<signed char>(-1)), "ff");
  EXPECT_EQ(Fmt("%x", -1L), "ffffffffffffffff");
  EXPECT_EQ(Fmt("%3c", 65), "  A");
  EXPECT_EQ(Fmt("%-3c|", 65), "A  |");
  // The cut comes before the padding: one character is kept, then four spaces fill the width.
  EXPECT_EQ(Fmt("%5.1s", "hello"), "    h");
  EXPECT_EQ(Fmt("%f", 3), "3.000000");
  EXPECT_EQ(Fmt("%d", true), "1");
  EXPECT_EQ(Fmt("%v", true), "true");
  EXPECT_EQ(Fmt("%v", false), "false");
  EXPECT_EQ(Fmt("%v", -17), "-17");
  EXPECT_EQ(Fmt("%v", 1.5), "1.5");
  EXPECT_EQ(Fmt("%v", std::string("abc")), "abc");
}

// char is signed on x86-64 and unsigned on AArch64, the target: a char
// converts as the value it holds, 0 to 255 there. glibc's snprintf is the
// oracle: of the promoted value for the signed conversions, of the byte for
// the unsigned ones (which print a char's own width, as %hhx would).
TEST(FormatArgTest, CharConvertsAsThePlatformsValue) {
  // The bytes sit on both sides of 0x80, where a signed char turns negative.
  for (int byte : {0x00, 0x41, 0x7f, 0x80, 0xfd, 0xff}) {
    const char c = static_cast<char>(byte);
    for (const char* fmt : {"%d", "%i", "%+d", "%5d"}) {
      char want[32];
      std::snprintf(want, sizeof(want), fmt, static_cast<int>(c));
      EXPECT_EQ(Fmt(fmt, c), want) << fmt << " of byte " << byte;
    }
    for (const char* fmt : {"%u", "%x", "%o", "%#X"}) {
      char want[32];
      // The cast keeps the promoted value within 0 to 255; a negative char would otherwise reach
      // snprintf as a large 32-bit number.
      std::snprintf(want, sizeof(want), fmt, static_cast<unsigned char>(c));
      EXPECT_EQ(Fmt(fmt, c), want) << fmt << " of byte " << byte;
    }
  }
  EXPECT_EQ(Fmt("%d", static_cast<char>(-3)),
            std::numeric_limits<char>::is_signed ? "-3" : "253");
  EXPECT_EQ(Fmt("%d", static_cast<signed char>(-3)), "-3");
  EXPECT_EQ(Fmt("%d", static_cast<unsigned char>(253)), "253");
}

TEST(FormatArgTest, OneTwentyEightBitText) {
  const uint128 max = Uint128Max();
  // Under d the unsigned type keeps its full value, 2^128 - 1, and does not turn into -1.
  EXPECT_EQ(Fmt("%d", max), "340282366920938463463374607431768211455");
  EXPECT_EQ(Fmt("%x", max), std::string(32, 'f'));
  // 128 bits are 42 groups of three with two bits left over, so the leading digit is 3.
  EXPECT_EQ(Fmt("%o", max), "3" + std::string(42, '7'));
  // The magnitude, 2^127, is one more than the largest int128.
  EXPECT_EQ(Fmt("%d", Int128Min()), "-170141183460469231731687303715884105728");
  EXPECT_EQ(Fmt("%u", int128(-1)), "340282366920938463463374607431768211455");
  // The high word gives ABC and the empty low word must still fill all of its 16 hex digits.
  EXPECT_EQ(Fmt("%X", MakeUint128(0xABC, 0)), "ABC0000000000000000");
  EXPECT_EQ(Fmt("%+45d", int128(7)), std::string(43, ' ') + "+7");
  EXPECT_EQ(Fmt("%d", MakeUint128(1, 0)), "18446744073709551616");
  // c keeps just the low byte: 0x141 is cut to 0x41, and the high word is ignored.
  EXPECT_EQ(Fmt("%c", MakeUint128(5, 0x141)), "A");
}

TEST(FormatArgTest, Uint128ToDoubleRoundsOnce) {
  // 2^64 + 2^11 + 1: the high-times-2^64-plus-low form first rounds the low
  // half to 2^11 and then meets an exact tie, rounding to even (2^64); one
  // rounding of the whole value goes up to 2^64 + 2^12.
  const uint128 v = MakeUint128(1, (uint64_t{1} << 11) + 1);
  char want[64];
  // Doubles between 2^64 and 2^65 are 2^12 apart, so this literal is the first one above 2^64 and
  // is held exactly.
  std::snprintf(want, sizeof(want), "%.0f", 18446744073709555712.0);
  EXPECT_EQ(Fmt("%.0f", v), want);
  EXPECT_EQ(Fmt("%.0f", v), "18446744073709555712");
}

TEST(FormatArgTest, ConversionSetsOfEachKind) {
  bool ok = true;
  Fmt("%v", 'a', &ok);
  EXPECT_FALSE(ok);
  Fmt("%s", 5, &ok);
  EXPECT_FALSE(ok);
  Fmt("%d", "x", &ok);
  EXPECT_FALSE(ok);
  Fmt("%d", 1.0, &ok);
  EXPECT_FALSE(ok);
  // In printf, n stores a count through a pointer; here it is refused.
  Fmt("%n", 1, &ok);
  EXPECT_FALSE(ok);
  Fmt("%p", 1, &ok);
  EXPECT_FALSE(ok);
  Fmt("%d", std::string("x"), &ok);
  EXPECT_FALSE(ok);
  int i = 0;
  Fmt("%s", &i, &ok);
  EXPECT_FALSE(ok);
  // The masks can be compared bit by bit: char lacks the v bit 0x80000 that int has, uint128 lacks
  // bit 0 for *, and the const char* mask 0x40004 is p and s together.
  EXPECT_EQ(ArgumentToConv<bool>(),
            static_cast<FormatConversionCharSet>(0x9FFFB));
  EXPECT_EQ(ArgumentToConv<char>(),
            static_cast<FormatConversionCharSet>(0x1FFFB));
  EXPECT_EQ(ArgumentToConv<int>(),
            static_cast<FormatConversionCharSet>(0x9FFFB));
  EXPECT_EQ(ArgumentToConv<uint128>(),
            static_cast<FormatConversionCharSet>(0x9FFFA));
  EXPECT_EQ(ArgumentToConv<double>(),
            static_cast<FormatConversionCharSet>(0x9FE00));
  EXPECT_EQ(ArgumentToConv<const char*>(),
            static_cast<FormatConversionCharSet>(0x40004));
  EXPECT_EQ(ArgumentToConv<std::string>(),
            static_cast<FormatConversionCharSet>(0x80004));
  EXPECT_EQ(ArgumentToConv<VoidPtr>(),
            static_cast<FormatConversionCharSet>(0x40000));
  EXPECT_EQ(ArgumentToConv<int*>(),
            static_cast<FormatConversionCharSet>(0x40000));
}

TEST(FormatArgTest, ToIntRequest) {
  int v = 0;
  // 2^40 does not fit an int and saturates, in both directions.
  EXPECT_TRUE(ToIntOf(int64_t{1} << 40, &v));
  EXPECT_EQ(v, INT_MAX);
  EXPECT_TRUE(ToIntOf(-(int64_t{1} << 40), &v));
  EXPECT_EQ(v, INT_MIN);
  // An unsigned int has the size of int and can still exceed INT_MAX.
  EXPECT_TRUE(ToIntOf(~0u, &v));
  EXPECT_EQ(v, INT_MAX);
  EXPECT_TRUE(ToIntOf(true, &v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(ToIntOf(static_cast<unsigned char>(200), &v));
  EXPECT_EQ(v, 200);
  EXPECT_TRUE(ToIntOf(-7, &v));
  EXPECT_EQ(v, -7);
  // A sentinel: the refusals below must leave the output untouched, even for uint128(3), whose
  // value would fit.
  v = 99;
  EXPECT_FALSE(ToIntOf(2.0, &v));
  EXPECT_FALSE(ToIntOf(uint128(3), &v));
  EXPECT_FALSE(ToIntOf("3", &v));
  EXPECT_FALSE(ToIntOf(std::string("3"), &v));
  EXPECT_EQ(v, 99);
}

TEST(FormatArgTest, Pointers) {
  // A null pointer ignores the width of 10 and prints without padding.
  EXPECT_EQ(Fmt("%10p", VoidPtr()), "(nil)");
  EXPECT_EQ(Fmt("%p", VoidPtr(reinterpret_cast<void*>(0x1f))), "0x1f");
  EXPECT_EQ(Fmt("%-8p|", VoidPtr(reinterpret_cast<void*>(0x1f))), "0x1f    |");
  // The precision counts hex digits after the prefix, so 1f is filled up to 001f.
  EXPECT_EQ(Fmt("%.4p", VoidPtr(reinterpret_cast<void*>(0x1f))), "0x001f");
  EXPECT_EQ(Fmt("%p", static_cast<const char*>(nullptr)), "(nil)");
  EXPECT_EQ(Fmt("%p", nullptr), "(nil)");
  // nullptr is stored as a null C string, so s gives empty text where p gives (nil).
  EXPECT_EQ(Fmt("%s", nullptr), "");
  int x = 0;
  char want[32];
  std::snprintf(want, sizeof(want), "%p", static_cast<void*>(&x));
  EXPECT_EQ(Fmt("%p", &x), want);
}

TEST(FormatArgTest, Strings) {
  EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "");
  // Null counts as empty text, which still gets padded to the width.
  EXPECT_EQ(Fmt("[%5s]", static_cast<const char*>(nullptr)), "[     ]");
  // The precision bounds the read: no terminator is needed within it.
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(Fmt("%.3s", static_cast<const char*>(unterminated)), "abc");
  EXPECT_EQ(Fmt("%.2s", std::string_view("xyz")), "xy");
  EXPECT_EQ(Fmt("%-4s|", std::string("ab")), "ab  |");
  // The zero flag does not put zeros in front of text; the padding stays spaces.
  EXPECT_EQ(Fmt("%05s", "ab"), "   ab");
}

TEST(FormatArgTest, WideCharactersAndStrings) {
  // With l, an int is read as a code point and written as UTF-8; the next check shows that a
  // wchar_t needs no l.
  EXPECT_EQ(Fmt("%lc", 0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(Fmt("%c", L'\x20AC'), "\xE2\x82\xAC");
  EXPECT_EQ(Fmt("%ls", L"a\x00E9\x20AC"), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Fmt("%s", std::wstring(L"\x1F600")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Fmt("%.2ls", L"abc"), "ab");
  EXPECT_EQ(Fmt("%s", std::wstring_view(L"ok")), "ok");
  // More than 64 characters take the heap path.
  EXPECT_EQ(Fmt("%ls", std::wstring(100, L'\x00E9')), [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";
    return s;
  }());
}

TEST(FormatArgTest, PrecisionCutsOnlyAtUtf8Boundaries) {
  // "é€" is 2 + 3 bytes.
  EXPECT_EQ(Fmt("%.1ls", L"\x00E9\x20AC"), "");
  // The first character ends exactly at byte 2. With a precision of 4 the second one would need 2
  // + 3 = 5 bytes and is dropped whole.
  EXPECT_EQ(Fmt("%.2ls", L"\x00E9\x20AC"), "\xC3\xA9");
  EXPECT_EQ(Fmt("[%.4s]", std::wstring(L"\x00E9\x20AC")), "[\xC3\xA9]");
  // Width counts bytes too: the two bytes kept leave three columns of padding.
  EXPECT_EQ(Fmt("[%5.4s]", std::wstring(L"\x00E9\x20AC")), "[   \xC3\xA9]");
  EXPECT_EQ(Fmt("%.5s", std::wstring(L"\x00E9\x20AC")), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Fmt("[%.2lc]", 0x20AC), "[]");
  EXPECT_EQ(Fmt("[%.3lc]", 0x20AC), "[\xE2\x82\xAC]");
}

// Narrow text printed through OlvtStringify.
struct StringifiedBytes {
  std::string bytes;
  // Found by argument-dependent lookup. As the type has no OlvtFormatConvert, Dispatch sends it to
  // ConvertStringifyArg.
  template <typename Sink>
  friend void OlvtStringify(Sink& sink, const StringifiedBytes& v) {
    sink.Append(v.bytes);
  }
};

// Oracle: glibc's snprintf, whose precision counts bytes of narrow text
// whatever they are. Every narrow argument kind must cut where it cuts.
TEST(FormatArgTest, NarrowPrecisionCountsBytesLikeSnprintf) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937_64 rng(0x5eed5);
  // Starts at 1 because a zero byte would end the text early for snprintf and the C string, but
  // not for the std::string.
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> size(0, 12);
  // Reaches past the longest text, 12 bytes, so uncut and padded results occur as well as cut
  // ones.
  std::uniform_int_distribution<int> small(0, 14);
  for (int round = 0; round < 4000; ++round) {
    std::string text(static_cast<size_t>(size(rng)), ' ');
    for (char& c : text) c = static_cast<char>(byte(rng));
    const int precision = small(rng);
    const int width = small(rng);
    const bool left = (rng() & 1) != 0;
    // A width of 0 puts a bare 0 after the percent sign, where it reads as the zero flag and not
    // as a width.
    const std::string format = std::string(left ? "%-" : "%") +
                               std::to_string(width) + "." +
                               std::to_string(precision) + "s";
    char want[64];
    std::snprintf(want, sizeof(want), format.c_str(), text.c_str());
    SCOPED_TRACE(format + " of \"" + text + "\"");
    EXPECT_EQ(Fmt(format.c_str(), text.c_str()), want);
    EXPECT_EQ(Fmt(format.c_str(), text), want);
    EXPECT_EQ(Fmt(format.c_str(), std::string_view(text)), want);
    EXPECT_EQ(Fmt(format.c_str(), StringifiedBytes{text}), want);
  }
  // Bytes that are not UTF-8, and UTF-8 cut inside a character.
  EXPECT_EQ(Fmt("%.2s", std::string("]\xa7\xbc")), "]\xa7");
  // The fifth byte is 0x8d; it is kept although it is no complete character.
  EXPECT_EQ(Fmt("%.5s", std::string("vsfp\x8d\xbf!")), "vsfp\x8d");
  EXPECT_EQ(Fmt("[%.3s]", std::string("\xC3\xA9\xC3\xA9")), "[\xC3\xA9\xC3]");
}

// Oracle: glibc's snprintf with %.*ls in a UTF-8 locale, which writes whole
// characters only, as many as fit in the precision's bytes.
TEST(FormatArgTest, WidePrecisionCutsLikeGlibcInUtf8) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (utf8 == locale_t(0)) GTEST_SKIP() << "no C.UTF-8 locale on this host";
  // uselocale changes the locale of this thread alone; the old one is kept for the end of the
  // test.
  const locale_t previous = uselocale(utf8);
  // One code point from each UTF-8 length, surrogates left out.
  const std::pair<uint32_t, uint32_t> kRanges[] = {{0x01, 0x7F},
                                                   {0x80, 0x7FF},
                                                   {0x800, 0xD7FF},
                                                   {0xE000, 0xFFFF},
                                                   {0x10000, 0x10FFFF}};
  std::mt19937_64 rng(0x3c0de);
  // Picking the range first gives each one an equal share. A uniform draw over all code points
  // would yield four-byte characters nearly every time.
  std::uniform_int_distribution<size_t> pick(0, std::size(kRanges) - 1);
  std::uniform_int_distribution<int> size(0, 6);
  // Six characters of four bytes make 24, so 26 also covers a precision that cuts nothing.
  std::uniform_int_distribution<int> precision_of(0, 26);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text;
    for (int n = size(rng); n > 0; --n) {
      const auto& r = kRanges[pick(rng)];
      text.push_back(static_cast<wchar_t>(
          std::uniform_int_distribution<uint32_t>(r.first, r.second)(rng)));
    }
    const int precision = precision_of(rng);
    char want[64];
    // snprintf returns a negative number for a character the locale cannot encode, and want would
    // then be no valid reference.
    ASSERT_GE(
        std::snprintf(want, sizeof(want), "[%.*ls]", precision, text.c_str()),
        0);
    // The precision is written as digits because Fmt passes a single argument and leaves none for
    // a *.
    const std::string format = "[%." + std::to_string(precision) + "ls]";
    SCOPED_TRACE(format);
    EXPECT_EQ(Fmt(format.c_str(), text.c_str()), want);
    EXPECT_EQ(Fmt(format.c_str(), text), want);
    // A lone character must obey the same cut through lc, where a precision too small for it
    // yields empty brackets.
    if (text.size() == 1) {
      const std::string one = "[%." + std::to_string(precision) + "lc]";
      EXPECT_EQ(Fmt(one.c_str(), static_cast<wint_t>(text[0])), want);
    }
  }
  // The thread must leave the locale before freelocale, since freeing one still in use is
  // undefined.
  uselocale(previous);
  freelocale(utf8);
}

TEST(FormatArgTest, UnpairedSurrogatesFailBothWays) {
  bool ok = true;
  Fmt("%lc", 0xD800, &ok);
  EXPECT_FALSE(ok);
  Fmt("%lc", 0xDC00, &ok);
  EXPECT_FALSE(ok);
  // The last code point is 0x10FFFF, so this is the first value beyond it.
  Fmt("%lc", 0x110000, &ok);
  EXPECT_FALSE(ok);
  const wchar_t lone_high[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  Fmt("%ls", lone_high, &ok);
  EXPECT_FALSE(ok);
  // A high half must be followed by a low one; an ordinary letter after it fails just as the end
  // of the text does.
  const wchar_t high_then_text[] = {static_cast<wchar_t>(0xD800), L'a', 0};
  Fmt("%ls", high_then_text, &ok);
  EXPECT_FALSE(ok);
  const wchar_t lone_low[] = {static_cast<wchar_t>(0xDC00), 0};
  Fmt("%ls", lone_low, &ok);
  EXPECT_FALSE(ok);
  // A proper pair (wchar_t holding UTF-16 halves) is one character.
  const wchar_t pair[] = {static_cast<wchar_t>(0xD83D),
                          static_cast<wchar_t>(0xDE00), 0};
  // The halves combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in
  // UTF-8.
  EXPECT_EQ(Fmt("%ls", pair), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
