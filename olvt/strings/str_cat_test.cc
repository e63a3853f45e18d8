// StrCat and StrAppend: concatenation, appending (including pieces that
// alias the destination), Hex and Dec padding and integer text. Oracles:
// std::string operator+ and snprintf.

#include "olvt/strings/str_cat.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>

#include "gtest/gtest.h"
#include "olvt/strings/substitute.h"

namespace olvt {
// Runs the argument counts that take different routes through StrCat and StrAppend, first against
// literal strings and then against random input from fixed seeds, so a failure can be repeated.
// Point stands for a user type and reaches the output through its own OlvtStringify. The aliasing
// test builds its expected text from a separate string, because views into the destination cannot
// be used once it has grown. Many Hex and Dec cases also go through FormatPositional, so both
// kinds of argument must give the same text.
OLVT_NAMESPACE_BEGIN
namespace {

// A user type printed through the extension point.
struct Point {
  int x;
  int y;
};
// Found by argument-dependent lookup, because it shares a namespace with Point. It must return
// void, or HasOlvtStringify would not accept the type. The strings made by StrCat are temporaries,
// which is fine because Append copies them into the sink.
template <typename Sink>
void OlvtStringify(Sink& sink, const Point& p) {
  sink.Append("(");
  sink.Append(StrCat(p.x));
  sink.Append(1, ',');
  sink.Append(StrCat(p.y));
  sink.Append(")");
}

TEST(StrCat, MixedPieces) {
  EXPECT_EQ(StrCat(), "");
  EXPECT_EQ(StrCat("x"), "x");
  EXPECT_EQ(StrCat(1, 0.5), "10.5");
  // The typed null selects the const char* constructor, which turns it into an empty piece.
  EXPECT_EQ(StrCat(static_cast<const char*>(nullptr), "x"), "x");
  EXPECT_EQ(StrCat(-7), "-7");
  // A lone integer takes the template overload, which writes its digits directly without an
  // AlphaNum.
  EXPECT_EQ(StrCat(std::numeric_limits<uint64_t>::max()),
            "18446744073709551615");
  EXPECT_EQ(StrCat(std::string("ab"), std::string_view("cd"), 1.5f), "abcd1.5");
  EXPECT_EQ(StrCat(1, 2, 3, 4), "1234");
  // Nine arguments, so this goes through the variadic overload and CatPieces. In "3--4" the first
  // dash is the separator and the second is the sign of -4.
  EXPECT_EQ(StrCat(1, "-", 2.25, "-", 3u, "-", -4ll, "-", 5ul),
            "1-2.25-3--4-5");
  EXPECT_EQ(StrCat(Point{1, -2}), "(1,-2)");
  EXPECT_EQ(StrCat("p=", Point{3, 4}, "!"), "p=(3,4)!");
  // Neither type has a constructor of its own; both promote to int, which overload resolution
  // prefers to a conversion to the deleted char.
  EXPECT_EQ(
      StrCat(static_cast<signed char>(-5), static_cast<unsigned char>(250)),
      "-5250");
  EXPECT_EQ(StrCat(1e100, " ", -0.0), "1e+100 -0");
  const char array[8] = "ab\0cd";
  EXPECT_EQ(StrCat(array, "!"), "ab!");  // strlen, not the array size.
}

TEST(StrCat, AgreesWithOperatorPlus) {
  // Oracle: std::string operator+ over the pieces' own texts.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 2000; ++iter) {
    // Lengths run from 0 to 39, so empty pieces turn up as well as longer ones.
    const std::string a(rng() % 40, 'a');
    const std::string b(rng() % 40, 'b');
    // The generator yields 32-bit values, so the cast gives negative numbers as well as positive
    // ones.
    const int n = static_cast<int>(rng());
    EXPECT_EQ(StrCat(a, n, b, n, a, b, a, b, n), a + std::to_string(n) + b +
                                                     std::to_string(n) + a + b +
                                                     a + b + std::to_string(n));
  }
}

TEST(StrCat, RefusesPlainChar) {
  // StrCat('x') would print "120"; the char constructor is deleted, so
  // neither AlphaNum nor substitution arguments accept a char.
  static_assert(!std::is_constructible<AlphaNum, char>::value,
                "AlphaNum must refuse char");
  // Passing an argument to StrCat is an implicit conversion, so this is checked apart from
  // explicit construction.
  static_assert(!std::is_convertible<char, AlphaNum>::value,
                "AlphaNum must refuse char");
  static_assert(!std::is_constructible<substitute_internal::Arg, char>::value,
                "Arg must refuse char");
  static_assert(std::is_constructible<AlphaNum, signed char>::value,
                "signed char is a number");
  static_assert(std::is_constructible<AlphaNum, const char*>::value, "");
}

TEST(StrAppend, EveryArityAndFivePlus) {
  std::string s = "x";
  StrAppend(&s);
  // The sizes add up to zero, so AppendArray returns before it touches the string.
  StrAppend(&s, "", "", "", "");
  EXPECT_EQ(s, "x");
  StrAppend(&s, 1);
  StrAppend(&s, 2, 3);
  StrAppend(&s, 4, 5, 6);
  StrAppend(&s, 7, 8, 9, 0);
  StrAppend(&s, "a", "b", "c", "d", "e");
  // Seven pieces: the last two arrive in the parameter pack and are converted to AlphaNum there,
  // one from a double and one through OlvtStringify.
  StrAppend(&s, "f", "g", "h", "i", "j", 1.5, Point{0, 0});
  EXPECT_EQ(s, "x1234567890abcdefghij1.5(0,0)");
}

TEST(StrAppend, PiecesInsideTheDestinationAtEveryArity) {
  // Long enough to live on the heap, so that growth moves the buffer.
  const std::string base = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int arity = 1; arity <= 7; ++arity) {
    for (int round = 0; round < 4; ++round) {
      std::string s = base;
      // Asks for capacity close to the size, so that the append has to reallocate and old views
      // would dangle if they were read directly.
      s.shrink_to_fit();
      // Both views point into s and are valid only until the first append; the expected text is
      // therefore built from base.
      const std::string_view whole(s);
      const std::string_view part = whole.substr(3, 10);
      std::string expect = s;
      switch (arity) {
        case 1:
          StrAppend(&s, whole);
          expect += base;
          break;
        case 2:
          StrAppend(&s, whole, part);
          expect += base + base.substr(3, 10);
          break;
        case 3:
          StrAppend(&s, part, "-", whole);
          expect += base.substr(3, 10) + "-" + base;
          break;
        case 4:
          StrAppend(&s, whole, whole, part, whole);
          expect += base + base + base.substr(3, 10) + base;
          break;
        default: {
          // Five or more pieces.
          StrAppend(&s, whole, 1, part, whole, "x", whole, 2);
          expect += base + "1" + base.substr(3, 10) + base + "x" + base + "2";
          // Five copies of s are appended to s itself, so the result is six times the earlier
          // text, which the loop below builds from a saved copy.
          if (arity == 6) StrAppend(&s, s, s, s, s, s);
          if (arity == 6) {
            const std::string once = expect;
            for (int i = 0; i < 5; ++i) expect += once;
          }
          break;
        }
      }
      EXPECT_EQ(s, expect) << "arity " << arity;
      if (round == 1) {
        // Appending the whole destination to itself repeatedly.
        std::string t = "ab";
        // Each pass doubles t, so 2 characters become 2 * 2^10 = 2048 after ten passes.
        for (int i = 0; i < 10; ++i) StrAppend(&t, t);
        EXPECT_EQ(t.size(), 2u << 10);
        EXPECT_EQ(t.find_first_not_of("ab"), std::string::npos);
        EXPECT_EQ(t.substr(0, 6), "ababab");
      }
    }
  }
}

TEST(HexAndDec, PaddingAndFills) {
  EXPECT_EQ(StrCat(Hex(255, kZeroPad4)), "00ff");
  EXPECT_EQ(StrCat(Hex(255, kSpacePad4)), "  ff");
  EXPECT_EQ(StrCat(Hex(0)), "0");
  // The int is converted to unsigned int before it is widened, so -1 gives eight digits; the
  // int64_t below gives sixteen.
  EXPECT_EQ(StrCat(Hex(-1)), "ffffffff");
  EXPECT_EQ(StrCat(Hex(int64_t{-1})), "ffffffffffffffff");
  EXPECT_EQ(StrCat(Hex(std::numeric_limits<uint64_t>::max(), kZeroPad20)),
            "0000ffffffffffffffff");
  EXPECT_EQ(StrCat(Dec(-5, kZeroPad4)), "-005");
  EXPECT_EQ(StrCat(Dec(-5, kSpacePad4)), "  -5");
  EXPECT_EQ(StrCat(Dec(42)), "42");
  // The magnitude is found by unsigned subtraction from zero, which gives 2^63 here; negating the
  // signed value would overflow.
  EXPECT_EQ(StrCat(Dec(std::numeric_limits<int64_t>::min())),
            "-9223372036854775808");
  EXPECT_EQ(FormatPositional("$0|$1", Hex(255, kZeroPad4), Dec(-5, kZeroPad4)),
            "00ff|-005");
  EXPECT_EQ(
      FormatPositional("$0|$1", Hex(255, kSpacePad4), Dec(-5, kSpacePad4)),
      "  ff|  -5");
  EXPECT_EQ(FormatPositional("$0", Hex(0)), "0");
}

TEST(HexAndDec, AgreeWithSnprintf) {
  // Oracle: snprintf("%0*llx", "%*lld").
  std::mt19937_64 rng(99);
  for (int iter = 0; iter < 5000; ++iter) {
    // The random shift varies the number of digits; without it nearly all values would fill 15 or
    // 16 hex digits.
    const uint64_t v = rng() >> (rng() % 64);
    const int width = static_cast<int>(rng() % 20) + 1;
    const PadSpec zero = static_cast<PadSpec>(width);
    // Width 1 needs kNoPad: kSpacePad2 is 66, so a spec of 65 would fall below it and be read as
    // zero padding of width 65.
    const PadSpec space =
        width == 1 ? kNoPad : static_cast<PadSpec>(width + 64);
    char expect[64];
    std::snprintf(expect, sizeof(expect), "%0*llx", width,
                  static_cast<unsigned long long>(v));
    EXPECT_EQ(StrCat(Hex(v, zero)), expect);
    EXPECT_EQ(FormatPositional("$0", Hex(v, zero)), expect);
    std::snprintf(expect, sizeof(expect), "%*llx", width,
                  static_cast<unsigned long long>(v));
    EXPECT_EQ(StrCat(Hex(v, space)), expect);
    // Values with the top bit set become negative here, which tests where the sign goes relative
    // to the padding.
    const int64_t s = static_cast<int64_t>(v);
    std::snprintf(expect, sizeof(expect), "%0*lld", width,
                  static_cast<long long>(s));
    EXPECT_EQ(StrCat(Dec(s, zero)), expect);
    EXPECT_EQ(FormatPositional("$0", Dec(s, zero)), expect);
    std::snprintf(expect, sizeof(expect), "%*lld", width,
                  static_cast<long long>(s));
    EXPECT_EQ(StrCat(Dec(s, space)), expect);
    EXPECT_EQ(FormatPositional("$0", Dec(s, space)), expect);
  }
}

TEST(HexAndDec, WideFieldsKeepTheirWidthWithoutOverrun) {
  // Widths beyond the 32-byte scratch of a substitution argument.
  for (int width : {31, 32, 33, 64, 200, 255}) {
    const uint8_t w = static_cast<uint8_t>(width);
    char expect[300];
    std::snprintf(expect, sizeof(expect), "%0*x", width, 0xabcu);
    EXPECT_EQ(StrCat(Hex(0xabc, w, '0')), expect) << width;
    EXPECT_EQ(FormatPositional("$0", Hex(0xabc, w, '0')), expect) << width;
    std::snprintf(expect, sizeof(expect), "%0*d", width, -12);
    // This constructor takes the magnitude and the sign separately, so 12 with true stands for
    // -12.
    EXPECT_EQ(StrCat(Dec(12, true, w, '0')), expect) << width;
    EXPECT_EQ(FormatPositional("$0", Dec(12, true, w, '0')), expect) << width;
    std::snprintf(expect, sizeof(expect), "%*d", width, -12);
    EXPECT_EQ(StrCat(Dec(12, true, w, ' ')), expect) << width;
    // The brackets show that the padding lands between the literal parts of the format.
    EXPECT_EQ(FormatPositional("<$0>", Dec(12, true, w, ' ')),
              std::string("<") + expect + ">")
        << width;
    // snprintf has no flag for a '*' fill, so only the total width is checked.
    EXPECT_EQ(FormatPositional("$0", Hex(0xabc, w, '*')).size(),
              static_cast<size_t>(width));
  }
}

// Calls the helper directly with several integer types. The two 64-bit extremes both need 20
// characters, one of them counting its sign, so they test the room that IntegerToString reserves
// before it erases the unused tail.
TEST(IntegerToString, EveryWidth) {
  EXPECT_EQ(strings_internal::IntegerToString(0), "0");
  EXPECT_EQ(strings_internal::IntegerToString(-1L), "-1");
  EXPECT_EQ(strings_internal::IntegerToString(4294967295u), "4294967295");
  EXPECT_EQ(
      strings_internal::IntegerToString(std::numeric_limits<long long>::min()),
      "-9223372036854775808");
  EXPECT_EQ(strings_internal::IntegerToString(
                std::numeric_limits<unsigned long long>::max()),
            "18446744073709551615");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
