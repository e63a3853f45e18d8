// Calls that change a string while an argument views that same string: the
// escapers and decoders of escaping.h, substitution, StrAppend, in-place
// replacement, the string stream, StrAppendFormat, FormatUntyped into a
// std::string and SNPrintF. The oracle of every row is the same call on a
// copy of its arguments.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/escaping.h"
#include "olvt/strings/internal/ostringstream.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_format.h"
#include "olvt/strings/str_replace.h"
#include "olvt/strings/substitute.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// n bytes cycled from pattern.
std::string Cycle(std::string_view pattern, size_t n) {
  std::string s;
  while (s.size() < n) s.append(pattern.substr(0, n - s.size()));
  return s;
}

// Texts that exercise each call: plain bytes, valid base64 with white
// space, C escapes, substitution formats and printf formats. Cutting them
// at any length or viewing any part of them may make them invalid, which
// the copy's call must then report in the same way.
std::string Bytes(size_t n) { return Cycle("abcdefghijkl\x01\xff\"\\ Q", n); }
std::string Base64Text(size_t n) {
  std::string s = Base64Escape(Bytes(n));
  for (size_t i = 36; i < s.size(); i += 37) s[i] = ' ';
  return s.substr(0, n);
}
std::string EscapedText(size_t n) {
  return Cycle("x\\tA\\101\\u00e9-\\x41", n);
}
std::string SubstitutionText(size_t n) { return Cycle("ab$0c$$d$1e", n); }
std::string HexText(size_t n) { return Cycle("0123456789abcdefABCDEF", n); }
// Positional conversions, so that every one takes the single argument.
std::string FormatText(size_t n) { return Cycle("ab%1$dc%%de", n); }

// One call under test. It changes *dest; `whole` is either *dest itself or
// a copy of it, and `arg` a view of part of `whole`. The result string
// records what the call returns besides *dest.
struct AliasCase {
  const char* name;
  std::string (*text)(size_t n);
  std::function<std::string(std::string* dest, const std::string& whole,
                            std::string_view arg)>
      call;
};

std::string Bool(bool b) { return b ? "true" : "false"; }

// FormatUntyped into *d; whether it succeeded.
template <typename... Args>
std::string Untyped(std::string* d, std::string_view format,
                    const Args&... args) {
  const FormatArg pack[] = {FormatArg(args)...};
  return Bool(FormatUntyped(d, UntypedFormatSpec(format), pack));
}

std::vector<AliasCase> Cases() {
  return {
      {"Base64Escape", Bytes,
       [](std::string* d, const std::string&, std::string_view a) {
         Base64Escape(a, d);
         return std::string();
       }},
      {"WebSafeBase64Escape", Bytes,
       [](std::string* d, const std::string&, std::string_view a) {
         WebSafeBase64Escape(a, d);
         return std::string();
       }},
      {"Base64Unescape", Base64Text,
       [](std::string* d, const std::string&, std::string_view a) {
         return Bool(Base64Unescape(a, d));
       }},
      {"WebSafeBase64Unescape", Base64Text,
       [](std::string* d, const std::string&, std::string_view a) {
         return Bool(WebSafeBase64Unescape(a, d));
       }},
      {"HexStringToBytes", HexText,
       [](std::string* d, const std::string&, std::string_view a) {
         return Bool(HexStringToBytes(a, d));
       }},
      {"CUnescape", EscapedText,
       [](std::string* d, const std::string&, std::string_view a) {
         std::string error;
         const bool ok = CUnescape(a, d, &error);
         return Bool(ok) + error;
       }},
      {"CUnescape error text", EscapedText,
       [](std::string* d, const std::string&, std::string_view a) {
         // The error text is the string that the source views.
         std::string out;
         const bool ok = CUnescape(a, &out, d);
         return Bool(ok) + out;
       }},
      {"SubstituteAndAppend format", SubstitutionText,
       [](std::string* d, const std::string&, std::string_view a) {
         SubstituteAndAppend(d, a, "XY", 7);
         return std::string();
       }},
      {"SubstituteAndAppend arguments", SubstitutionText,
       [](std::string* d, const std::string& w, std::string_view a) {
         SubstituteAndAppend(d, "[$0|$1|$0]", a, w);
         return std::string();
       }},
      {"StrAppend", Bytes,
       [](std::string* d, const std::string& w, std::string_view a) {
         StrAppend(d, a, "-", w);
         return std::string();
       }},
      {"StrAppend five or more", Bytes,
       [](std::string* d, const std::string& w, std::string_view a) {
         StrAppend(d, w, a, 5, a, w, "x");
         return std::string();
       }},
      {"StrReplaceAll in place", Bytes,
       [](std::string* d, const std::string& w, std::string_view a) {
         const std::string_view old = a.substr(0, 2);
         return std::to_string(StrReplaceAll({{old, w}, {"Q", a}}, d));
       }},
      {"ApplySubstitutions", Bytes,
       [](std::string* d, const std::string& w, std::string_view a) {
         std::vector<strings_internal::ViableSubstitution> subs =
             strings_internal::FindSubstitutions(
                 a, std::vector<std::pair<std::string_view, std::string_view>>{
                        {"Q", a.substr(0, 3)}, {"\\", w}, {"ef", "EF"}});
         return std::to_string(
             strings_internal::ApplySubstitutions(a, &subs, d));
       }},
      {"OStringStream", Bytes,
       [](std::string* d, const std::string&, std::string_view a) {
         strings_internal::OStringStream os(d);
         os << a;
         return std::string();
       }},
      {"OStringStream of itself", Bytes,
       [](std::string* d, const std::string& w, std::string_view) {
         strings_internal::OStringStream os(d);
         os << w;
         return std::string();
       }},
      {"StrAppendFormat strings", Bytes,
       [](std::string* d, const std::string& w, std::string_view) {
         StrAppendFormat(d, "%s-%s", w, w);
         return std::string();
       }},
      {"StrAppendFormat views", Bytes,
       [](std::string* d, const std::string&, std::string_view a) {
         // The wide field flushes the buffer before the others are read.
         StrAppendFormat(d, "%-2000s|%v|%5s|%.3s!", a, a, a, a);
         return std::string();
       }},
      {"StrAppendFormat C strings", Bytes,
       [](std::string* d, const std::string& w, std::string_view) {
         // C strings must end at a NUL: the second half of the whole.
         const char* half = w.c_str() + w.size() / 2;
         StrAppendFormat(d, "%s%d%s", half, 1, half);
         return std::string();
       }},
      {"StrAppendFormat format", FormatText,
       [](std::string* d, const std::string&, std::string_view a) {
         StrAppendFormat(d, a, 42);
         return std::string();
       }},
      {"FormatUntyped strings", Bytes,
       [](std::string* d, const std::string& w, std::string_view) {
         return Untyped(d, "%s-%s", w, w);
       }},
      {"FormatUntyped views", Bytes,
       [](std::string* d, const std::string&, std::string_view a) {
         // The wide field flushes the buffer before the others are read.
         return Untyped(d, "%-2000s|%v|%5s|%.3s!", a, a, a, a);
       }},
      {"FormatUntyped one conversion", Bytes,
       [](std::string* d, const std::string& w, std::string_view) {
         return Untyped(d, "%s", w);
       }},
      {"FormatUntyped format", FormatText,
       [](std::string* d, const std::string&, std::string_view a) {
         // A cut text may end inside a conversion and fail.
         return Untyped(d, a, 42);
       }},
      {"FormatUntyped failing", Bytes,
       [](std::string* d, const std::string& w, std::string_view a) {
         // %d of a string fails after the text before it is made, which
         // stays.
         return Untyped(d, "%-1500s|%s|%d|%s", a, w, a, w);
       }},
  };
}

// The sizes at which a string stays inline, moves to the heap, and at which
// the formatter's 1024-byte buffer fills and flushes.
constexpr size_t kSizes[] = {0,    1,    3,    4,    12,   15,  16,
                             22,   30,   31,   64,   100,  511, 700,
                             1023, 1024, 1025, 1200, 2049, 4000};

// The part of a text of n bytes that the argument views.
enum class Part { kWhole, kFront, kBack, kMiddle };
constexpr Part kParts[] = {Part::kWhole, Part::kFront, Part::kBack,
                           Part::kMiddle};
std::string_view PartOf(std::string_view s, Part part) {
  const size_t n = s.size();
  switch (part) {
    case Part::kWhole:
      return s;
    case Part::kFront:
      return s.substr(0, n / 2);
    case Part::kBack:
      return s.substr(n / 2);
    case Part::kMiddle:
      return s.substr(n / 4, n / 2);
  }
  return s;
}

// A string holding text: with no spare room, so that any growth moves it,
// or with room to spare, so that it grows, shrinks or shifts in place.
std::string Holding(const std::string& text, bool spare) {
  std::string s = text;
  if (spare) {
    s.reserve(8 * text.size() + 4096);
  } else {
    s.shrink_to_fit();
  }
  return s;
}

TEST(Aliasing, EachCallGivesWhatItGivesOnACopyOfItsArguments) {
  for (const AliasCase& c : Cases()) {
    for (const size_t n : kSizes) {
      const std::string text = c.text(n);
      for (const bool spare : {false, true}) {
        for (const Part part : kParts) {
          std::string aliased = Holding(text, spare);
          const std::string aliased_result =
              c.call(&aliased, aliased, PartOf(aliased, part));

          std::string dest = Holding(text, spare);
          const std::string whole = text;
          const std::string copied_result =
              c.call(&dest, whole, PartOf(whole, part));

          // Where the texts part, rather than the whole of two long texts.
          const size_t at = static_cast<size_t>(
              std::mismatch(
                  aliased.begin(),
                  aliased.begin() + std::min(aliased.size(), dest.size()),
                  dest.begin())
                  .first -
              aliased.begin());
          EXPECT_TRUE(aliased == dest)
              << c.name << ", size " << n << ", part " << static_cast<int>(part)
              << (spare ? ", spare room" : "") << ": sizes " << aliased.size()
              << " and " << dest.size() << ", first difference at " << at;
          EXPECT_EQ(aliased_result, copied_result)
              << c.name << ", size " << n << ", part "
              << static_cast<int>(part);
        }
      }
    }
  }
}

// The faults as first reported, with the values the calls on copies give.
TEST(Aliasing, ReportedCases) {
  std::string s = "abcdefghijkl";
  Base64Escape(s, &s);
  EXPECT_EQ(s, "YWJjZGVmZ2hpamts");

  s = "Zm9v";
  EXPECT_TRUE(Base64Unescape(s, &s));
  EXPECT_EQ(s, "foo");

  s = "x\\tA";
  EXPECT_TRUE(CUnescape(std::string_view(s).substr(1), &s, nullptr));
  EXPECT_EQ(s, "\tA");

  s = "0123456789abcdef$0";
  SubstituteAndAppend(&s, s, "XY");
  EXPECT_EQ(s, "0123456789abcdef$00123456789abcdefXY");

  s = std::string(1200, 'z');
  StrAppendFormat(&s, "%s-%s", s, s);
  EXPECT_EQ(s.size(), 1200u + 2401u);
  EXPECT_EQ(s, std::string(2400, 'z') + "-" + std::string(1200, 'z'));

  s = std::string(1200, 'x');
  EXPECT_EQ(Untyped(&s, "%s-%s", s, s), "true");
  EXPECT_EQ(s, std::string(2400, 'x') + "-" + std::string(1200, 'x'));
}

// A format that fails after text has reached the string leaves the string
// as it was, whether the arguments view it or not.
TEST(Aliasing, FailedAppendFormatLeavesTheString) {
  for (const size_t n : {10u, 1500u, 5000u}) {
    std::string s(n, 'a');
    s.shrink_to_fit();
    const std::string before = s;
    StrAppendFormat(&s, std::string_view("%s%s%d"), s, s);
    EXPECT_EQ(s, before);
    std::string_view view(s);
    StrAppendFormat(&s, std::string_view("%s%s"), view, 1);
    EXPECT_EQ(s, before);
  }
}

// FormatUntyped keeps the text made before a failure, into a std::string
// as into any raw sink, also when the arguments view the string.
TEST(Aliasing, FailedFormatUntypedKeepsTheTextBeforeTheFailure) {
  for (const size_t n : {10u, 1500u, 5000u}) {
    std::string s(n, 'a');
    s.shrink_to_fit();
    const std::string before = s;
    EXPECT_EQ(Untyped(&s, "%s%s%d", s, s), "false");
    EXPECT_EQ(s, before + before + before);
    const std::string_view view(s);
    const std::string copy = s;
    EXPECT_EQ(Untyped(&s, "<%s>%d", view, view), "false");
    EXPECT_EQ(s, copy + "<" + copy + ">");
  }
}

// SNPrintF may not allocate, so it has no side buffer: a text that fits
// the formatter's 1024-byte buffer reaches the caller's buffer in one
// write after every argument is read, which gives the copy's result, and
// a long argument that is the whole text is moved onto itself.
TEST(Aliasing, SNPrintFOfItsOwnBuffer) {
  for (const size_t n : {0u, 1u, 15u, 100u, 1000u, 3000u}) {
    std::vector<char> buf(4096);
    const std::string text = Bytes(n);
    std::vector<char> copy_buf(buf.size());
    for (std::vector<char>* b : {&buf, &copy_buf}) {
      std::memcpy(b->data(), text.c_str(), text.size() + 1);
    }
    // The text has no NUL, so %s reads exactly n bytes.
    if (n <= 1000) {
      const std::string copy(buf.data());
      const int got =
          SNPrintF(buf.data(), buf.size(), "<%s|%.4s>", buf.data(), buf.data());
      const int want = SNPrintF(copy_buf.data(), copy_buf.size(), "<%s|%.4s>",
                                copy.c_str(), copy.c_str());
      EXPECT_EQ(got, want) << n;
      EXPECT_STREQ(buf.data(), copy_buf.data()) << n;
    }
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    const int whole = SNPrintF(buf.data(), buf.size(), "%s", buf.data());
    EXPECT_EQ(whole, static_cast<int>(text.size()));
    EXPECT_EQ(std::string(buf.data()), text) << n;
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
