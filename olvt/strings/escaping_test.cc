// C escapes checked by compiling the escaped text as C++ string literals
// with g++, UTF-8 against wcrtomb in the C.UTF-8 locale and RFC 3629, and
// base64 and hex against RFC 4648 section 10 and the coreutils base64 and
// basenc tools.
//
// Covers olvt/strings/escaping.h, olvt/strings/internal/escaping.h (the
// base64 core) and olvt/strings/internal/utf8.h.

#include "olvt/strings/escaping.h"

#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/internal/escaping.h"
#include "olvt/strings/internal/utf8.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using std::string_literals::operator""s;

TEST(CEscape, Cases) {
  // The s suffix makes a std::string of four bytes; passed as a plain char pointer, the text would
  // end at its embedded NUL.
  EXPECT_EQ(CEscape("a\0\"\xFF"s), "a\\000\\\"\\377");
  EXPECT_EQ(CEscape("hello"), "hello");
  EXPECT_EQ(CEscape("\t\n\r'\\\x01\x7F"), "\\t\\n\\r\\'\\\\\\001\\177");
  EXPECT_EQ(CEscape(""), "");
  // A hex escape in C takes in as many hex digits as follow, so \x01 before a plain f would read
  // as the single value 0x1f. The f is therefore escaped too, while g below is no hex digit and
  // stays plain.
  EXPECT_EQ(CHexEscape("\x01"
                       "f"),
            "\\x01\\x66");
  EXPECT_EQ(CHexEscape("\x01"
                       "g"),
            "\\x01g");
  EXPECT_EQ(CHexEscape("\x80"), "\\x80");
  // The rule carries along a run: once a is written as \x61, the b after it is again a hex digit
  // behind a hex escape and needs escaping as well.
  EXPECT_EQ(CHexEscape("\x01"
                       "ab"),
            "\\x01\\x61\\x62");
  // The Utf8Safe variants leave bytes from 0x80 up as they are, but still escape ASCII controls,
  // 0x7F among them.
  EXPECT_EQ(Utf8SafeCHexEscape("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(Utf8SafeCHexEscape("\x7F"), "\\x7f");
  EXPECT_EQ(Utf8SafeCEscape("\xC3\xA9\x01"), "\xC3\xA9\\001");
  EXPECT_EQ(Utf8SafeCEscape("\x7F\"x"), "\\177\\\"x");
}

// Returns 0 to max_len bytes, both ends included. The generator is taken by reference so that
// successive calls give different strings, while the fixed seeds of the callers repeat the same
// inputs on each run.
std::string RandomBytes(std::mt19937& rng, size_t max_len) {
  std::string s(rng() % (max_len + 1), '\0');
  for (char& c : s) {
    // Mostly hex digits and controls, where the escapers differ.
    const unsigned r = rng() % 4;
    // About one byte in four comes from the table and the rest are uniform over the 256 byte
    // values. The 24 is the table's length without its terminating NUL, so the two have to change
    // together.
    c = r == 0 ? "0123456789abcdefABCDEFxg"[rng() % 24]
               : static_cast<char>(rng() % 256);
  }
  return s;
}

TEST(CEscape, EveryEscaperRoundTripsThroughCUnescape) {
  std::mt19937 rng(4242);
  for (int iter = 0; iter < 20000; ++iter) {
    const std::string s = RandomBytes(rng, 24);
    for (const std::string& escaped :
         {CEscape(s), CHexEscape(s), Utf8SafeCEscape(s),
          Utf8SafeCHexEscape(s)}) {
      std::string back;
      std::string error;
      ASSERT_TRUE(CUnescape(escaped, &back, &error)) << escaped << error;
      // The inputs are arbitrary bytes, mostly not valid UTF-8, so this also requires the Utf8Safe
      // variants to lose nothing on malformed sequences.
      ASSERT_EQ(back, s);
    }
  }
}

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& command) {
  // The exit status is not looked at: a command that cannot start or that fails shows up only as
  // empty or short output, which the callers' comparisons then catch. Appending by count keeps NUL
  // bytes in the output.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Only builds a name and creates nothing. The process id keeps test processes running at the same
// time apart; within one process the same name gives the same path again.
std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/olvt_escaping_" +
         std::to_string(getpid()) + "_" + name;
}

TEST(CEscape, OutputIsAValidCLiteralForGxx) {
  // Oracle: g++ itself. Each escaped text goes into a C++ string literal;
  // the compiled program writes the literal's bytes back out.
  if (std::system("g++ --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "g++ is not available";
  }
  std::mt19937 rng(77);
  std::vector<std::string> inputs;
  for (int i = 0; i < 300; ++i) inputs.push_back(RandomBytes(rng, 16));
  // The hex run-on case, put in by hand so that it does not depend on the random inputs. The
  // literal is split because the compiler of this test would otherwise read \x01f as one escape
  // too.
  inputs.push_back(
      "\x01"
      "f");
  // The octal counterpart: a NUL escaped as a bare \0 would absorb the 7 and become \07, whereas
  // three digits, \0007, end the escape in time. The explicit length 2 is needed because the first
  // byte is NUL.
  inputs.push_back(
      std::string("\0"
                  "7",
                  2));
  // The bytes are two question marks and an equals sign, which C++ before C++17 replaces with #.
  // The backslash keeps that sequence out of this source file itself.
  inputs.push_back("?\?=");  // g++ warns of (but ignores) trigraphs here.
  std::ostringstream src;
  src << "#include <cstdio>\nint main() {\n";
  std::string expect;
  for (const std::string& s : inputs) {
    for (const std::string& e : {CEscape(s), CHexEscape(s)}) {
      // sizeof(k) - 1 leaves out the terminating NUL but counts NULs inside the data, where strlen
      // would stop early. The braces give each k a scope of its own, so the name can be reused.
      src << "  { static const char k[] = \"" << e
          << "\"; std::fwrite(k, 1, sizeof(k) - 1, stdout); }\n";
      // Appended once per escaper, in the order the generated program writes, so that one
      // comparison of the whole output covers the inputs together.
      expect += s;
    }
  }
  src << "}\n";
  const std::string source = TempPath("literal.cc");
  const std::string binary = TempPath("literal");
  {
    // The inner scope closes the stream, which flushes the source to disk before g++ reads it.
    std::ofstream f(source, std::ios::binary);
    f << src.str();
  }
  ASSERT_EQ(
      std::system(("g++ -std=c++17 -w -o " + binary + " " + source).c_str()),
      0);
  EXPECT_EQ(RunCommand(binary), expect);
  std::remove(source.c_str());
  std::remove(binary.c_str());
}

TEST(CUnescape, Cases) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // An octal escape stops after three digits, so \1012 is 0101 (65, the letter A) followed by a
  // plain 2. A hex escape has no such limit: \x00000041 is still 0x41, as leading zeros do not
  // count towards overflow.
  const Case kGood[] = {
      {"\\101", "A"},
      {"\\1012", "A2"},
      {"\\x41", "A"},
      {"\\X0041", "A"},
      {"\\x00000041", "A"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\U0001F600", "\xF0\x9F\x98\x80"},
      {"\\0", std::string_view("\0", 1)},
      {"\\a\\b\\f\\n\\r\\t\\v\\\\\\?\\'\\\"", "\a\b\f\n\r\t\v\\?'\""},
      {"plain", "plain"},
      {"", ""},
      {"\\7\\77\\377", "\x07\x3F\xFF"},
  };
  for (const Case& c : kGood) {
    // The old content shows that a successful call replaces the output and does not append to it.
    std::string out = "junk";
    std::string error;
    EXPECT_TRUE(CUnescape(c.in, &out, &error)) << c.in << ": " << error;
    EXPECT_EQ(out, c.out) << c.in;
  }
  struct Bad {
    std::string_view in;
    std::string_view error;
  };
  const Bad kBad[] = {
      {"\\400", "Value of \\400 exceeds 0xff"},
      {"\\x100", "Value of \\x100 exceeds 0xff"},
      {"\\x100000041", "Value of \\x100000041 exceeds 0xff"},
      {"\\X1ff", "Value of \\X1ff exceeds 0xff"},
      {"\\x", "String cannot end with \\x"},
      {"\\xg", "\\x cannot be followed by a non-hex digit"},
      {"\\u12", "\\u must be followed by 4 hex digits"},
      {"\\u12g4", "\\u must be followed by 4 hex digits: \\u12"},
      {"\\U0001F60", "\\U must be followed by 8 hex digits"},
      {"\\U0001F60x", "\\U must be followed by 8 hex digits: \\U0001F60"},
      {"\\ud800", "invalid surrogate character (0xD800-DFFF): \\ud800"},
      {"\\U0000DFFF", "invalid surrogate character (0xD800-DFFF): \\U0000DFFF"},
      {"\\U00110000", "Value of \\U00110000 exceeds Unicode limit (0x10FFFF)"},
      {"\\U20000000", "Value of \\U200000 exceeds Unicode limit (0x10FFFF)"},
      {"\\q", "Unknown escape sequence: \\q"},
      {"abc\\", "String cannot end with \\"},
  };
  for (const Bad& b : kBad) {
    std::string out;
    std::string error;
    EXPECT_FALSE(CUnescape(b.in, &out, &error)) << b.in;
    EXPECT_EQ(error, b.error) << b.in;
    // The error pointer is optional, and passing null must not change the result.
    EXPECT_FALSE(CUnescape(b.in, &out, nullptr)) << b.in;
  }
}

TEST(CUnescape, OnFailureKeepsOnlyTheBytesWritten) {
  std::string out = "previous contents that are longer";
  // The output is trimmed to the five bytes decoded before \q, so nothing of the longer old
  // content remains behind them.
  EXPECT_FALSE(CUnescape("ab\\ncd\\q-and-more-text", &out, nullptr));
  EXPECT_EQ(out, "ab\ncd");
  EXPECT_FALSE(CUnescape("\\zzzz", &out, nullptr));
  EXPECT_EQ(out, "");
}

TEST(CUnescape, InPlaceEqualsOutOfPlace) {
  std::mt19937 rng(5);
  for (int iter = 0; iter < 5000; ++iter) {
    const std::string raw = RandomBytes(rng, 20);
    const std::string escaped = iter % 2 ? CEscape(raw) : CHexEscape(raw);
    std::string in_place = "prefix" + escaped;
    // This view points into in_place's own buffer, which makes the second call below read from the
    // string it writes to.
    std::string_view view(in_place);
    view.remove_prefix(0);
    std::string copy;
    ASSERT_TRUE(CUnescape(in_place, &copy, nullptr));
    ASSERT_TRUE(CUnescape(view, &in_place, nullptr));
    EXPECT_EQ(in_place, copy);
    EXPECT_EQ(in_place, "prefix" + raw);
  }
}

// ---- UTF-8 ------------------------------------------------------------------

TEST(EncodeUTF8Char, Rfc3629Examples) {
  // RFC 3629 section 7: U+0041 U+2262 U+0391 U+002E, U+D55C U+AD6D U+C5B4,
  // U+65E5 U+672C U+8A9E, U+233B4.
  const struct {
    char32_t cp;
    std::string_view bytes;
  } kCases[] = {
      {0x41, "\x41"},
      {0x2262, "\xE2\x89\xA2"},
      {0x391, "\xCE\x91"},
      {0x2E, "\x2E"},
      {0xD55C, "\xED\x95\x9C"},
      {0xAD6D, "\xEA\xB5\xAD"},
      {0xC5B4, "\xEC\x96\xB4"},
      {0x65E5, "\xE6\x97\xA5"},
      {0x233B4, "\xF0\xA3\x8E\xB4"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xED\xA0\x80"},  // Not validated.
  };
  // The table holds both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000. The buffer gets no terminator to rely on, so the returned count sets the length
  // compared.
  for (const auto& c : kCases) {
    char buf[4];
    const size_t n = strings_internal::EncodeUTF8Char(buf, c.cp);
    EXPECT_EQ(std::string_view(buf, n), c.bytes)
        << std::hex << static_cast<uint32_t>(c.cp);
  }
}

TEST(EncodeUTF8Char, AgreesWithWcrtombForEveryCodePoint) {
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  // uselocale switches the calling thread only, and returns the previous locale so that it can be
  // put back at the end.
  const locale_t old = uselocale(utf8);
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not characters in UTF-8 and wcrtomb rejects them, so there is no reference
    // value to compare with.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char want[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t wn = std::wcrtomb(want, static_cast<wchar_t>(cp), &state);
    ASSERT_NE(wn, static_cast<size_t>(-1)) << static_cast<uint32_t>(cp);
    char got[4];
    const size_t n = strings_internal::EncodeUTF8Char(got, cp);
    ASSERT_EQ(std::string_view(got, n), std::string_view(want, wn))
        << static_cast<uint32_t>(cp);
    char wide[4];
    // A fresh state per code point, so that no pending surrogate can carry over from one iteration
    // to the next.
    strings_internal::ShiftState s;
    const size_t m =
        strings_internal::WideToUtf8(static_cast<wchar_t>(cp), wide, s);
    ASSERT_EQ(std::string_view(wide, m), std::string_view(want, wn))
        << static_cast<uint32_t>(cp);
  }
  // The old locale goes back first, because a locale object must not be freed while a thread still
  // uses it.
  uselocale(old);
  freelocale(utf8);
}

TEST(WideToUtf8, SurrogatePairsAcrossCalls) {
  strings_internal::ShiftState s;
  char buf[4];
  // 0xD83D and 0xDE00 are the halves of U+1F600, F0 9F 98 80 in UTF-8. The high half settles the
  // first two bytes and leaves two bits over for the third, which the state must hold until the
  // low half arrives.
  ASSERT_EQ(strings_internal::WideToUtf8(0xD83D, buf, s), 2u);
  EXPECT_EQ(std::string_view(buf, 2), "\xF0\x9F");
  EXPECT_TRUE(s.saw_high_surrogate);
  ASSERT_EQ(strings_internal::WideToUtf8(0xDE00, buf, s), 2u);
  EXPECT_EQ(std::string_view(buf, 2), "\x98\x80");
  EXPECT_FALSE(s.saw_high_surrogate);
  // The pair above is complete, so this low surrogate has no high one waiting and is an error.
  EXPECT_EQ(strings_internal::WideToUtf8(0xDE00, buf, s),
            static_cast<size_t>(-1));
  EXPECT_EQ(strings_internal::WideToUtf8(0x110000, buf, s),
            static_cast<size_t>(-1));
  EXPECT_EQ(strings_internal::WideToUtf8(static_cast<wchar_t>(-1), buf, s),
            static_cast<size_t>(-1));
  // Every pair agrees with the four-byte encoding of its code point.
  for (char32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0x3F1) {
    // The step of 1009 is below 1024, so no high surrogate is skipped, and it is odd, so the 1040
    // steps also run through all 1024 low surrogates. A pair carries cp - 0x10000 as two ten-bit
    // halves.
    const char32_t v = cp - 0x10000;
    char want[4];
    strings_internal::EncodeUTF8Char(want, cp);
    char got[4];
    strings_internal::ShiftState st;
    ASSERT_EQ(strings_internal::WideToUtf8(
                  static_cast<wchar_t>(0xD800 + (v >> 10)), got, st),
              2u);
    ASSERT_EQ(strings_internal::WideToUtf8(
                  static_cast<wchar_t>(0xDC00 + (v & 0x3FF)), got + 2, st),
              2u);
    ASSERT_EQ(std::string_view(got, 4), std::string_view(want, 4))
        << static_cast<uint32_t>(cp);
  }
}

// ---- Base64 and hex ---------------------------------------------------------

TEST(Base64, Rfc4648Vectors) {
  // RFC 4648 section 10.
  const std::pair<std::string_view, std::string_view> kVectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [raw, encoded] : kVectors) {
    EXPECT_EQ(Base64Escape(raw), encoded);
    std::string back = "junk";
    EXPECT_TRUE(Base64Unescape(encoded, &back));
    EXPECT_EQ(back, raw);
  }
  EXPECT_EQ(BytesToHexString("foobar"), "666f6f626172");
  EXPECT_EQ(WebSafeBase64Escape("f"), "Zg");
  // The bits of FB FF split into 62, 63 and 60, which are the characters -, _ and 8. The first two
  // differ between the alphabets, and each decoder must refuse the other's, as checked below.
  EXPECT_EQ(WebSafeBase64Escape("\xFB\xFF"), "-_8");
  std::string back;
  EXPECT_TRUE(WebSafeBase64Unescape("-_8", &back));
  EXPECT_EQ(back, "\xFB\xFF");
  EXPECT_FALSE(Base64Unescape("-_8", &back));
  EXPECT_FALSE(WebSafeBase64Unescape("+/8", &back));
}

TEST(Base64, DecodingRules) {
  // Whitespace may stand anywhere, even between padding characters; padding may be left out
  // altogether, and a dot serves as well as an equals sign.
  for (std::string_view ok : {"Zm9v", "Zm8=", "Zm8", "Zm 8=", "Zm8.",
                              "Zg= =", "Zg", " Zm9v\n", "Zm\t9v", "Zg..", ""}) {
    std::string out;
    EXPECT_TRUE(Base64Unescape(ok, &out)) << ok;
  }
  // Padding is all or nothing: Zg needs two characters or none, so one or three fail. A lone Z
  // carries six bits, too few for a byte. The list type is spelled out because the elements mix
  // char pointers with a string_view, whose explicit length keeps the NUL.
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "Zm8==", "Zg=", "Zg===", "Z", "Zm9v=", "Zm9v!", "Zg==x",
           std::string_view("Zg\0=", 4), "Zm9vZ", "=Zg"}) {
    std::string out = "junk";
    EXPECT_FALSE(Base64Unescape(bad, &out)) << bad;
    // A failed base64 decode empties the output, whereas HexStringToBytes leaves it untouched on
    // failure.
    EXPECT_TRUE(out.empty()) << bad;
  }
  std::string out;
  EXPECT_TRUE(Base64Unescape("Zm8", &out));
  EXPECT_EQ(out, "fo");
  EXPECT_TRUE(Base64Unescape("Zg= =", &out));
  EXPECT_EQ(out, "f");
}

TEST(Base64, EncoderCoreIntoBuffers) {
  using strings_internal::Base64EscapeInternal;
  using strings_internal::CalculateBase64EscapedLenInternal;
  EXPECT_EQ(CalculateBase64EscapedLenInternal(0, true), 0u);
  EXPECT_EQ(CalculateBase64EscapedLenInternal(1, true), 4u);
  EXPECT_EQ(CalculateBase64EscapedLenInternal(1, false), 2u);
  EXPECT_EQ(CalculateBase64EscapedLenInternal(2, false), 3u);
  EXPECT_EQ(CalculateBase64EscapedLenInternal(3, false), 4u);
  // The largest input whose length still fits 64 bits: a third of it is 0x3FFFFFFFFFFFFFFF groups,
  // and four characters for each make 0xFFFFFFFFFFFFFFFC.
  EXPECT_EQ(CalculateBase64EscapedLenInternal(0xBFFFFFFFFFFFFFFDull, false),
            0xFFFFFFFFFFFFFFFCull);
  const unsigned char src[] = {'f', 'o'};
  char buf[8];
  EXPECT_EQ(Base64EscapeInternal(src, 2, buf, 4, strings_internal::kBase64Chars,
                                 true),
            4u);
  EXPECT_EQ(std::string_view(buf, 4), "Zm8=");
  // Two bytes need four characters with padding but three without, so the same three-byte buffer
  // gives 0 here and 3 in the next call. Too small a buffer is reported by a count of 0.
  EXPECT_EQ(Base64EscapeInternal(src, 2, buf, 3, strings_internal::kBase64Chars,
                                 true),
            0u);
  EXPECT_EQ(Base64EscapeInternal(src, 2, buf, 3, strings_internal::kBase64Chars,
                                 false),
            3u);
  EXPECT_EQ(Base64EscapeInternal(src, 1, buf, 2, strings_internal::kBase64Chars,
                                 false),
            2u);
  EXPECT_EQ(Base64EscapeInternal(src, 1, buf, 3, strings_internal::kBase64Chars,
                                 true),
            0u);
  EXPECT_EQ(Base64EscapeInternal(src, 2, buf, 2, strings_internal::kBase64Chars,
                                 false),
            0u);
  EXPECT_STREQ(
      strings_internal::kWebSafeBase64Chars,
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
}

TEST(Base64DeathTest, EscapedLengthOverflowIsFatal) {
  // One byte more than the largest length accepted above. The expected message is a regular
  // expression, hence the escaped parentheses.
  EXPECT_DEATH(strings_internal::CalculateBase64EscapedLenInternal(
                   0xBFFFFFFFFFFFFFFEull, true),
               "Check input_len <= kMaxSize failed: "
               "CalculateBase64EscapedLenInternal\\(\\) overflow");
}

// Writes bytes to a file and runs a coreutils encoder on it.
std::string Coreutils(const std::string& tool, const std::string& bytes) {
  const std::string path = TempPath("input");
  {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // -w 0 turns off line wrapping, which would otherwise put newlines into longer output and break
  // the exact comparisons.
  std::string out = RunCommand(tool + " -w 0 " + path);
  std::remove(path.c_str());
  return out;
}

TEST(Base64, AgreesWithCoreutils) {
  // Oracles: coreutils base64, basenc --base64url and basenc --base16.
  if (std::system("basenc --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "coreutils basenc is not available";
  }
  std::mt19937 rng(2024);
  for (int iter = 0; iter < 40; ++iter) {
    std::string bytes(rng() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    EXPECT_EQ(Base64Escape(bytes), Coreutils("base64", bytes));
    // basenc pads its URL-safe output, while WebSafeBase64Escape does not, so the padding is
    // stripped before comparing.
    std::string url = Coreutils("basenc --base64url", bytes);
    while (!url.empty() && url.back() == '=') url.pop_back();
    EXPECT_EQ(WebSafeBase64Escape(bytes), url);
    // BytesToHexString writes lower case and basenc upper case. Decoding the basenc text further
    // down checks that upper-case digits are accepted too.
    std::string upper = BytesToHexString(bytes);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(upper, Coreutils("basenc --base16", bytes));
    std::string back;
    EXPECT_TRUE(Base64Unescape(Coreutils("base64", bytes), &back));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(HexStringToBytes(Coreutils("basenc --base16", bytes), &back));
    EXPECT_EQ(back, bytes);
  }
}

TEST(Base64, RoundTripsEveryLength) {
  std::mt19937 rng(8);
  // Lengths 0 to 299 meet each remainder modulo 3 a hundred times, and so each form of the final
  // group.
  for (size_t n = 0; n < 300; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string back;
    ASSERT_TRUE(Base64Unescape(Base64Escape(bytes), &back));
    ASSERT_EQ(back, bytes);
    ASSERT_TRUE(WebSafeBase64Unescape(WebSafeBase64Escape(bytes), &back));
    ASSERT_EQ(back, bytes);
  }
}

TEST(Hex, Cases) {
  EXPECT_EQ(BytesToHexString("\x00\xAB"s), "00ab");
  EXPECT_EQ(BytesToHexString(""), "");
  std::string bytes = "keep";
  EXPECT_TRUE(HexStringToBytes("00AB", &bytes));
  EXPECT_EQ(bytes, "\x00\xAB"s);
  bytes = "keep";
  EXPECT_FALSE(HexStringToBytes("0g", &bytes));
  // Both failures, a non-hex digit and an odd length, must leave the caller's string as it was.
  EXPECT_EQ(bytes, "keep");
  EXPECT_FALSE(HexStringToBytes("abc", &bytes));
  EXPECT_EQ(bytes, "keep");
  EXPECT_TRUE(HexStringToBytes("", &bytes));
  EXPECT_EQ(bytes, "");
  // This overload has no way to report failure: a bad digit counts as zero, and the odd digit at
  // the end of abc is dropped.
  EXPECT_EQ(HexStringToBytes("0g"), "\x00"s);
  EXPECT_EQ(HexStringToBytes("abc"), "\xAB");
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    std::string back;
    EXPECT_TRUE(HexStringToBytes(BytesToHexString(one), &back));
    EXPECT_EQ(back, one);
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
