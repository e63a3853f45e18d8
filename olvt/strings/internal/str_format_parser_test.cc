// The format parser: the classification table against an independent
// reading of the character classes, the sequential and positional grammars
// on a table of formats, the pre-parsed format and its conversion check.

#include "olvt/strings/internal/str_format_parser.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
// Pins the parser's results as literal values. Small consumers turn a walk into a string: Recorder
// prints each parsed field, Replay imitates formatted output, and both write through a pointer
// because the walk takes its consumer by value. Tables of formats then go through the raw walk and
// through ParsedFormatBase, while separate tests call the single-conversion parser directly and
// check how a format spec tells text from a parsed format.
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

TEST(ConvTagHolder, ClassifiesEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const uint8_t entry = static_cast<uint8_t>(ConvTagHolder::value[b]);
    // Byte 0 is kept out of the searches because strchr finds the terminator for it, which would
    // class NUL as a conversion instead of 0xFF.
    const char* conv = b != 0 ? std::strchr(kConversionChars, b) : nullptr;
    // The index in this string is the expected length value, so 'l' at index 2 gives 0x82. The '?'
    // marks fill slots 1 and 3, which no single character yields; a real '?' byte must therefore
    // be turned away below and end up as 0xFF.
    const char* length = b != 0 ? std::strchr("h?l?Ljztq", b) : nullptr;
    const char* flag = b != 0 ? std::strchr("-+ #0", b) : nullptr;
    if (conv != nullptr) {
      EXPECT_EQ(entry, conv - kConversionChars) << c;
      EXPECT_TRUE(GetTagForChar(c).is_conv());
    } else if (length != nullptr && b != '?') {
      EXPECT_EQ(entry, 0x80 + (length - "h?l?Ljztq")) << c;
      EXPECT_TRUE(GetTagForChar(c).is_length());
    } else if (flag != nullptr) {
      // The index is a bit number here: '0' at index 4 expects 0xC0 | 0x10 = 0xD0.
      EXPECT_EQ(entry, 0xC0 | (1 << (flag - "-+ #0"))) << c;
      EXPECT_TRUE(GetTagForChar(c).is_flags());
    } else {
      EXPECT_EQ(entry, 0xFF) << b;
      EXPECT_FALSE(GetTagForChar(c).is_conv() || GetTagForChar(c).is_length() ||
                   GetTagForChar(c).is_flags());
    }
  }
}

// Set bits sit one above the table's conversion numbers because '*' takes bit 0: 'c' is number 0
// and gives 0x2, 'v' is number 18 and gives 0x80000. A character that is no conversion gives 0.
TEST(FormatConversionChar, BitsTextsAndNames) {
  EXPECT_EQ(FormatConversionCharToConvInt('c'), 0x2u);
  EXPECT_EQ(FormatConversionCharToConvInt('v'), 0x80000u);
  EXPECT_EQ(FormatConversionCharToConvInt('*'), 1u);
  EXPECT_EQ(FormatConversionCharToConvInt('y'), 0u);
  EXPECT_EQ(static_cast<uint64_t>(FormatConversionCharSet::A), 0x10000u);
  EXPECT_EQ(FormatConversionCharToChar(FormatConversionChar::kNone), '?');
  EXPECT_EQ(LengthModToString(LengthMod::hh), "hh");
  EXPECT_EQ(LengthModToString(LengthMod::q), "q");
  EXPECT_EQ(LengthModToString(LengthMod::none), "");
  EXPECT_EQ(FlagsToString(static_cast<Flags>(0x3F)), "-+ #0");
  EXPECT_EQ(FlagsToString(Flags::kNonBasic), "");
}

// Records the walk as text: literals in [], conversions in {}.
struct Recorder {
  std::string* out;
  bool Append(std::string_view s) {
    // The walk appends the text before a conversion even when it is empty, so without this test
    // "%d" would record a leading "[]".
    if (!s.empty()) *out += "[" + std::string(s) + "]";
    return true;
  }
  bool ConvertOne(const UnboundConversion& c, std::string_view text) {
    *out += "{" + std::string(text) + " pos=" + std::to_string(c.position) +
            " w=" + std::to_string(c.width) +
            " p=" + std::to_string(c.precision) +
            " f=" + std::to_string(static_cast<int>(c.flags)) +
            " l=" + LengthModToString(c.length) +
            " c=" + FormatConversionCharToChar(c.conv) + "}";
    return true;
  }
};

std::string Walk(std::string_view format) {
  std::string out;
  // A failed walk drops whatever was recorded before the error, so "%1$d %d" yields just "ERROR".
  if (!ParseFormatString(format, Recorder{&out})) return "ERROR";
  return out;
}

TEST(ParseFormatString, Table) {
  struct Case {
    const char* format;
    const char* walk;
  };
  // In f the flags "-+ #0" count 1, 2, 4, 8 and 16, and 32 is added by a width, a precision or the
  // l of "%lc": "%-05d" gives 1 + 16 + 32 = 49. Arguments taken by '*' show as complements, so
  // "%*.*f" has width ~1 = -2, precision ~2 = -3 and its value at position 3. Numbers may have
  // nine digits; ten are an error.
  const Case kCases[] = {
      {"", ""},
      {"abc", "[abc]"},
      {"a%%b", "[a][%][b]"},
      {"%5%", "ERROR"},
      {"x%", "ERROR"},
      {"%d", "{d pos=1 w=-1 p=-1 f=0 l= c=d}"},
      {"%1$d %d", "ERROR"},
      {"%d %1$d", "ERROR"},
      {"%2$s %1$s",
       "{2$s pos=2 w=-1 p=-1 f=0 l= c=s}[ ]{1$s pos=1 w=-1 p=-1 f=0 l= c=s}"},
      {"%1234567890d", "ERROR"},
      {"%123456789d", "{123456789d pos=1 w=123456789 p=-1 f=32 l= c=d}"},
      {"%.1234567890d", "ERROR"},
      {"%.123456789d", "{.123456789d pos=1 w=-1 p=123456789 f=32 l= c=d}"},
      {"%1234567890$d", "ERROR"},
      {"%123456789$d", "{123456789$d pos=123456789 w=-1 p=-1 f=0 l= c=d}"},
      {"%.d", "{.d pos=1 w=-1 p=0 f=32 l= c=d}"},
      {"%-05d", "{-05d pos=1 w=5 p=-1 f=49 l= c=d}"},
      {"%v", "{v pos=1 w=-1 p=-1 f=0 l= c=v}"},
      {"%5v", "ERROR"},
      {"%-v", "ERROR"},
      {"%lv", "ERROR"},
      {"%hv", "ERROR"},
      {"%hhd", "{hhd pos=1 w=-1 p=-1 f=0 l=hh c=d}"},
      {"%lld", "{lld pos=1 w=-1 p=-1 f=0 l=ll c=d}"},
      {"%lc", "{lc pos=1 w=-1 p=-1 f=32 l=l c=c}"},
      {"%Lf", "{Lf pos=1 w=-1 p=-1 f=0 l=L c=f}"},
      {"%*.*f", "{*.*f pos=3 w=-2 p=-3 f=32 l= c=f}"},
      {"%1$*2$.*3$f", "{1$*2$.*3$f pos=1 w=-3 p=-4 f=32 l= c=f}"},
      {"%1$*d", "ERROR"},
      {"%1$d %*d", "ERROR"},
      {"%+ #0x", "{+ #0x pos=1 w=-1 p=-1 f=30 l= c=x}"},
      {"%l", "ERROR"},
      {"%ll", "ERROR"},
      {"%y", "ERROR"},
      {"%-", "ERROR"},
      {"%5", "ERROR"},
      {"%.", "ERROR"},
      {"%1$", "ERROR"},
      {"%0$d", "ERROR"},
      {"%ld%", "ERROR"},
      {"%5$", "ERROR"},
      {"%.5", "ERROR"},
      {"%h-d", "ERROR"},
      {"%\xff", "ERROR"},
      {"%d%s%%x",
       "{d pos=1 w=-1 p=-1 f=0 l= c=d}{s pos=2 w=-1 p=-1 f=0 l= c=s}[%][x]"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Walk(c.format), c.walk) << c.format;
  }
}

TEST(ConsumeUnboundConversion, CarriesTheCounterAndStopsAfterTheLetter) {
  const std::string text = "*d rest";
  UnboundConversion conv;
  // Two arguments count as already taken, so the star takes the third, stored as ~3, and the
  // conversion itself takes the fourth.
  int counter = 2;
  const char* end = ConsumeUnboundConversionNoInline(
      text.data(), text.data() + text.size(), &conv, &counter);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::string(end), " rest");
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(conv.width, ~3);
  EXPECT_EQ(conv.position, 4);
  // The positional grammar leaves the counter alone.
  const std::string positional = "3$*1$d";
  counter = -1;
  ASSERT_NE(ConsumeUnboundConversion(positional.data(),
                                     positional.data() + positional.size(),
                                     &conv, &counter),
            nullptr);
  EXPECT_EQ(counter, -1);
  EXPECT_EQ(conv.position, 3);
}

using CS = FormatConversionCharSet;

TEST(ParsedFormatBase, MatchesConversions) {
  struct Case {
    const char* format;
    bool permit_extra;
    std::initializer_list<CS> sets;
    bool ok;
  };
  // A star uses up a set of its own, which must be kStar. Positional conversions are checked by
  // argument number, so three of them can share two sets. An argument that no conversion uses
  // fails the check unless permit_extra is true, but permit_extra does not excuse a parse error
  // such as "%y".
  const Case kCases[] = {
      {"%d", false, {CS::d}, true},
      {"%d", false, {CS::s}, false},
      {"%d", false, {CS::d, CS::s}, false},
      {"%d", true, {CS::d, CS::s}, true},
      {"%d %d", false, {CS::d}, false},
      {"%*d", false, {CS::kStar, CS::d}, true},
      {"%*d", false, {CS::d, CS::d}, false},
      {"%2$d %1$d %2$d", false, {CS::d, CS::d}, true},
      {"%1$d", false, {CS::d, CS::d}, false},
      {"abc", false, {}, true},
      {"abc", false, {CS::d}, false},
      {"abc", true, {CS::d}, true},
      {"%v %s", false, {CS::v | CS::s, CS::s}, true},
      {"%y", true, {}, false},
  };
  for (const Case& c : kCases) {
    ParsedFormatBase parsed(c.format, c.permit_extra, c.sets);
    EXPECT_EQ(!parsed.has_error(), c.ok) << c.format;
  }
}

// Replays into a string the way the formatter would print literals.
struct Replay {
  std::string* out;
  bool Append(std::string_view s) {
    *out += s;
    return true;
  }
  bool ConvertOne(const UnboundConversion&, std::string_view text) {
    *out += "<" + std::string(text) + ">";
    return true;
  }
};

TEST(ParsedFormatBase, KeepsPiecesAndSurvivesCopies) {
  ParsedFormatBase parsed("a%%b%5.2fc%sd", false, {CS::f, CS::s});
  ASSERT_FALSE(parsed.has_error());
  // The copy is taken before the move, since parsed is not to be read after it. Pieces hold
  // offsets into the text, not pointers, so they stay valid over another buffer.
  ParsedFormatBase copy = parsed;
  ParsedFormatBase moved = std::move(parsed);
  for (const ParsedFormatBase* p : {&copy, &moved}) {
    std::string out;
    EXPECT_TRUE(p->ProcessFormat(Replay{&out}));
    EXPECT_EQ(out, "a%b<5.2f>c<s>d");
  }
  ParsedFormatBase empty("", false, {});
  std::string out;
  EXPECT_TRUE(empty.ProcessFormat(Replay{&out}));
  EXPECT_EQ(out, "");
}

TEST(UntypedFormatSpecImpl, TextOrParsedFormat) {
  const UntypedFormatSpecImpl text("%d items");
  EXPECT_FALSE(text.has_parsed_conversion());
  EXPECT_EQ(text.str(), "%d items");
  const ParsedFormatBase parsed("%d", false, {CS::d});
  // The spec keeps just the address, so parsed has to outlive it.
  const UntypedFormatSpecImpl pre(&parsed);
  EXPECT_TRUE(pre.has_parsed_conversion());
  EXPECT_EQ(pre.parsed_conversion(), &parsed);
}

}  // namespace
}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
