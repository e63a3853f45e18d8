// The texts of failed checks: operand texts of every printable kind, the
// comparison results of each check operator, and the string checks.

#include "olvt/log/internal/check_op.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The failure texts are never freed; the test keeps them reachable, so the
// leak checker sees them as the intended leaks they are.
const char* Keep(const char* text) {
  // The vector is on the heap and never deleted, so no static destructor drops the pointers before
  // the leak checker looks at exit.
  static std::vector<const char*>* kept = new std::vector<const char*>;
  // A check that holds yields null, which is stored and returned like any other pointer, so
  // passing checks can go through here too.
  kept->push_back(text);
  return text;
}

// Calls MakeCheckOpString directly, with neither the comparison nor CheckOpNormalize in between.
// The text is built whether or not the operands are equal, and the deduced types alone choose the
// printer, which is why the cases cast their literals.
template <typename T1, typename T2>
const char* CheckOpString(const T1& v1, const T2& v2, const char* expr) {
  return Keep(olvt::log_internal::MakeCheckOpString(v1, v2, expr));
}

// Each pair's text; the pointer form is checked against the stream's own
// output for the same pointer.
TEST(CheckOpTest, OperandTexts) {
  struct Case {
    const char* name;
    const char* got;
    std::string want;
  };
  // A typed null pointer selects the C-string printer and gives "(null)"; a bare nullptr would
  // select the std::nullptr_t one and give "nullptr".
  const char* const null_c = nullptr;
  const void* const null_v = nullptr;
  const int target = 0;
  std::ostringstream pointer_text;
  // The address differs from run to run, so the expected text is taken from a stream instead of
  // being written out.
  pointer_text << static_cast<const void*>(&target);
  // The character cases sit at the edges of the printable range 32..126: ' ' is 32 and '~' is 126,
  // both quoted, while 127 and '\n' (10) print as numbers. Where char is signed,
  // static_cast<char>(200) is -56, and the printer's step through unsigned char brings back 200. A
  // signed char keeps its sign, so -1 prints as -1.
  const Case cases[] = {
      {"long", CheckOpString(1L, 2L, "a == b"), "a == b (1 vs. 2)"},
      {"unsigned long", CheckOpString(0UL, 18446744073709551615UL, "u"),
       "u (0 vs. 18446744073709551615)"},
      {"bool prints as a number", CheckOpString(true, false, "t"),
       "t (1 vs. 0)"},
      {"double in six digits", CheckOpString(1.0 / 3, 2.5, "d"),
       "d (0.333333 vs. 2.5)"},
      {"float", CheckOpString(1e10f, 0.5f, "f"), "f (1e+10 vs. 0.5)"},
      {"char", CheckOpString('A', '\n', "c"), "c ('A' vs. char value 10)"},
      {"char above 127 prints 0..255",
       CheckOpString(static_cast<char>(200), ' ', "c"),
       "c (char value 200 vs. ' ')"},
      {"signed char",
       CheckOpString(static_cast<signed char>(-1),
                     static_cast<signed char>('~'), "s"),
       "s (signed char value -1 vs. '~')"},
      {"unsigned char",
       CheckOpString(static_cast<unsigned char>(200),
                     static_cast<unsigned char>(127), "u"),
       "u (unsigned char value 200 vs. unsigned char value 127)"},
      {"strings are not quoted",
       CheckOpString(std::string("x y"), std::string(""), "s"), "s (x y vs. )"},
      {"string_view",
       CheckOpString(std::string_view("a"), std::string_view("b"), "v"),
       "v (a vs. b)"},
      {"null C strings", CheckOpString(null_c, null_c, "p"),
       "p ((null) vs. (null))"},
      {"C string", CheckOpString(static_cast<const char*>("abc"), null_c, "p"),
       "p (abc vs. (null))"},
      {"null void pointers", CheckOpString(null_v, null_v, "v"),
       "v ((null) vs. (null))"},
      {"void pointer",
       CheckOpString(static_cast<const void*>(&target), null_v, "v"),
       "v (" + pointer_text.str() + " vs. (null))"},
      {"unsigned char string",
       CheckOpString(reinterpret_cast<const unsigned char*>("hi"),
                     static_cast<const unsigned char*>(nullptr), "u"),
       "u (hi vs. (null))"},
      {"long long through the template", CheckOpString(-5LL, 5LL, "ll"),
       "ll (-5 vs. 5)"},
  };
  // Because want is a std::string, this compares characters; two const char* would compare
  // addresses.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The pairs the library builds, with the operand types named explicitly as
// a caller spells them, the strings as references to const; and other
// spellings of the same types: references on one side or both, a mutable
// reference, and the fixed-width alias of long. The pointer texts are
// checked against the stream's own output for the same pointer.
TEST(CheckOpTest, OperandTypesNamedExplicitly) {
  using olvt::log_internal::MakeCheckOpString;
  struct Case {
    const char* name;
    const char* got;
    std::string want;
  };
  const std::string x_y = "x y", empty;
  const std::string_view a = "a", b = "b";
  const int target = 0;
  const void* const pointer = &target;
  std::ostringstream pointer_text;
  pointer_text << pointer;
  // Not const, because the long& case below binds to it, and a mutable reference cannot bind to a
  // constant or a literal.
  long one = 1;
  // With T1 given as a reference, the parameter type const T1& collapses to that reference.
  // WriteCheckOpValues has to strip it before casting, since a pointer to a reference is not a
  // valid type. Naming the types also switches deduction off, so the int literals 1 and 2 convert
  // to long and 200 to unsigned char.
  const Case cases[] = {
      {"bool", Keep(MakeCheckOpString<bool, bool>(true, false, "t")),
       "t (1 vs. 0)"},
      {"long", Keep(MakeCheckOpString<long, long>(1, 2, "a == b")),
       "a == b (1 vs. 2)"},
      {"unsigned long",
       Keep(MakeCheckOpString<unsigned long, unsigned long>(
           0, 18446744073709551615UL, "u")),
       "u (0 vs. 18446744073709551615)"},
      {"float", Keep(MakeCheckOpString<float, float>(1e10f, 0.5f, "f")),
       "f (1e+10 vs. 0.5)"},
      {"double", Keep(MakeCheckOpString<double, double>(1.0 / 3, 2.5, "d")),
       "d (0.333333 vs. 2.5)"},
      {"char", Keep(MakeCheckOpString<char, char>('A', '\n', "c")),
       "c ('A' vs. char value 10)"},
      {"unsigned char",
       Keep(MakeCheckOpString<unsigned char, unsigned char>(200, 'u', "u")),
       "u (unsigned char value 200 vs. 'u')"},
      {"string",
       Keep(MakeCheckOpString<const std::string&, const std::string&>(
           x_y, empty, "s")),
       "s (x y vs. )"},
      {"string_view",
       Keep(MakeCheckOpString<const std::string_view&, const std::string_view&>(
           a, b, "v")),
       "v (a vs. b)"},
      {"C string",
       Keep(MakeCheckOpString<const char*, const char*>("abc", nullptr, "p")),
       "p (abc vs. (null))"},
      {"signed char string",
       Keep(MakeCheckOpString<const signed char*, const signed char*>(
           reinterpret_cast<const signed char*>("hi"), nullptr, "s")),
       "s (hi vs. (null))"},
      {"unsigned char string",
       Keep(MakeCheckOpString<const unsigned char*, const unsigned char*>(
           nullptr, reinterpret_cast<const unsigned char*>("hi"), "u")),
       "u ((null) vs. hi)"},
      {"void pointer",
       Keep(MakeCheckOpString<const void*, const void*>(pointer, nullptr, "v")),
       "v (" + pointer_text.str() + " vs. (null))"},
      {"string by value and by reference",
       Keep(
           MakeCheckOpString<std::string, const std::string&>(x_y, empty, "s")),
       "s (x y vs. )"},
      {"string_view by reference and by value",
       Keep(MakeCheckOpString<const std::string_view&, std::string_view>(a, b,
                                                                         "v")),
       "v (a vs. b)"},
      {"mutable reference",
       Keep(MakeCheckOpString<long&, const long&>(one, 2, "r")), "r (1 vs. 2)"},
      {"int64_t", Keep(MakeCheckOpString<int64_t, int64_t>(-1, 1, "i")),
       "i (-1 vs. 1)"},
      {"references to pointers",
       Keep(MakeCheckOpString<const char* const&, const void* const&>(
           "abc", nullptr, "p")),
       "p (abc vs. (null))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// A scoped enum has no stream operator and no implicit conversion to int, so it takes the branch
// that prints the underlying value, here 3.
enum class Color { kRed = 3 };
// With neither a stream operator nor an OlvtStringify extension, this type falls through to
// "UNPRINTABLE".
struct Opaque {};
struct Stringified {
  // A template, so it accepts StringifySink without naming it. As a friend defined inside the
  // class it is found through its argument's type.
  template <typename Sink>
  friend void OlvtStringify(Sink& sink, const Stringified&) {
    // The two calls cover both Append overloads: a text, then a count and a character, giving
    // "str!!".
    sink.Append("str");
    sink.Append(2, '!');
  }
};
// Equality is false for whatever operands, so Check_EQImpl fails and has to build a text for each
// of these types.
bool operator==(const Opaque&, const Opaque&) { return false; }
bool operator==(const Stringified&, const Stringified&) { return false; }

TEST(CheckOpTest, ComparisonsAndOtherTypes) {
  int a = 1, b = 2;
  EXPECT_EQ(Keep(olvt::log_internal::Check_EQImpl(a, a, "a == a")), nullptr);
  // The int operands are widened to long by CheckOpNormalize, so this reaches the long pair that
  // the library builds itself.
  EXPECT_STREQ(Keep(olvt::log_internal::Check_EQImpl(a, b, "a == b")),
               "a == b (1 vs. 2)");
  EXPECT_EQ(Keep(olvt::log_internal::Check_LTImpl(a, b, "a < b")), nullptr);
  EXPECT_STREQ(Keep(olvt::log_internal::Check_GTImpl(a, b, "a > b")),
               "a > b (1 vs. 2)");
  // The operands are equal, so the inequality check fails. CheckOpNormalize hands the enum through
  // unchanged, leaving the choice of format to the value printer.
  EXPECT_STREQ(
      Keep(olvt::log_internal::Check_NEImpl(Color::kRed, Color::kRed, "c")),
      "c (3 vs. 3)");
  EXPECT_STREQ(Keep(olvt::log_internal::Check_EQImpl(Opaque(), Opaque(), "o")),
               "o (UNPRINTABLE vs. UNPRINTABLE)");
  EXPECT_STREQ(
      Keep(olvt::log_internal::Check_EQImpl(Stringified(), Stringified(), "s")),
      "s (str!! vs. str!!)");
  // The int pointer is normalised to const void*, whose null prints as "(null)". The literal
  // nullptr keeps its own type and prints as "nullptr", so the two sides of one failure differ.
  int* p = nullptr;
  EXPECT_STREQ(
      Keep(olvt::log_internal::Check_NEImpl(p, nullptr, "p != nullptr")),
      "p != nullptr ((null) vs. nullptr)");
  // The texts stay valid: each is its own copy.
  const char* first = Keep(olvt::log_internal::Check_EQImpl(1, 2, "x"));
  // Built before the first text is read; if both calls shared a buffer, the first would now read
  // "x (3 vs. 4)".
  const char* second = Keep(olvt::log_internal::Check_EQImpl(3, 4, "x"));
  EXPECT_STREQ(first, "x (1 vs. 2)");
  EXPECT_STREQ(second, "x (3 vs. 4)");
}

TEST(CheckOpTest, StringChecks) {
  using namespace olvt::log_internal;  // NOLINT
  struct Case {
    const char* name;
    const char* got;
    const char* want;  // null: the check holds
  };
  // The "true" checks give a text when the strings differ, the "false" checks when they are equal.
  // Null and "" count as different, yet both print as nothing, so that failure reads "s == t ( vs.
  // )". A null on one side is settled before strcmp or strcasecmp is called, as neither accepts
  // one.
  const Case cases[] = {
      {"two nulls are equal", Keep(CheckstrcmptrueImpl(nullptr, nullptr, "e")),
       nullptr},
      {"null vs empty", Keep(CheckstrcmptrueImpl(nullptr, "", "s == t")),
       "s == t ( vs. )"},
      {"equal", Keep(CheckstrcmptrueImpl("ab", "ab", "e")), nullptr},
      {"different", Keep(CheckstrcmptrueImpl("ab", "ac", "e")),
       "e (ab vs. ac)"},
      {"ne holds", Keep(CheckstrcmpfalseImpl("ab", "ac", "n")), nullptr},
      {"ne of nulls fails", Keep(CheckstrcmpfalseImpl(nullptr, nullptr, "n")),
       "n ( vs. )"},
      {"case-blind equal", Keep(CheckstrcasecmptrueImpl("ABC", "abc", "c")),
       nullptr},
      {"case-blind ne fails", Keep(CheckstrcasecmpfalseImpl("ABC", "abc", "c")),
       "c (ABC vs. abc)"},
      {"case-blind null", Keep(CheckstrcasecmptrueImpl("a", nullptr, "c")),
       "c (a vs. )"},
  };
  for (const Case& c : cases) {
    // A check that holds must return null itself, not an empty text, so these cases test the
    // pointer.
    if (c.want == nullptr) {
      EXPECT_EQ(c.got, nullptr) << c.name;
    } else {
      // EXPECT_STREQ compares the characters and reports a null got as a failure instead of
      // reading through it.
      EXPECT_STREQ(c.got, c.want) << c.name;
    }
  }
}

}  // namespace
