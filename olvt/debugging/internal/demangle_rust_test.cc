// The Rust v0 demangler: the printed forms, every resource limit one below
// and one above, every output buffer size, and agreement with c++filt on
// real symbols compiled by rustc.

#include "olvt/debugging/internal/demangle_rust.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/debugging/testing/bounded_output.h"
#include "olvt/debugging/testing/external_tools.h"
#include "olvt/debugging/testing/rust_text_normaliser.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

using Result = olvt_test::BoundedResult;

Result Demangle(const std::string& mangled, size_t size) {
  Result r = olvt_test::CallWithBoundedOutput(DemangleRustSymbolEncoding,
                                              mangled, size);
  EXPECT_EQ(r.fault, "") << mangled << " in " << size << " bytes";
  return r;
}

Result Demangle(const std::string& mangled) {
  return Demangle(mangled, 1 << 20);
}

// The base-62 form of n: "_" for 0, else the digits of n - 1 and '_'.
std::string Base62(long long n) {
  if (n == 0) return "_";
  static const char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string digits;
  long long v = n - 1;
  do {
    digits.insert(digits.begin(), kDigits[v % 62]);
    v /= 62;
  } while (v > 0);
  return digits + "_";
}

struct Case {
  const char* mangled;
  const char* demangled;
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Result r = Demangle(c.mangled);
    EXPECT_TRUE(r.ok) << c.mangled;
    EXPECT_EQ(r.text, c.demangled) << c.mangled;
  }
}

TEST(DemangleRust, PrintsPathsAndNamespaces) {
  ExpectAll({
      {"_RC1a", "a"},
      {"_RCs123_1a", "a"},  // the crate's disambiguator is not shown
      {"_RNvC7mycrate3foo", "mycrate::foo"},
      {"_RNvNtC7mycrate5outer5inner", "mycrate::outer::inner"},
      {"_RNvNtC1a1b3_foo", "a::b::foo"},  // an optional separator
      {"_RNvC1a2__0", "a::_0"},           // the separator before a '_'
      {"_RNvC1a0", "a::"},                // an empty identifier
      {"_RNCNvC7mycrate4main0", "mycrate::main::{closure#0}"},
      {"_RNCNvC7mycrate4mains_0", "mycrate::main::{closure#1}"},
      {"_RNCNvC7mycrate4mains0_0", "mycrate::main::{closure#2}"},
      {"_RNCC1a0", "a::{closure#0}"},
      {"_RNSC7mycrate6vtable", "mycrate::{shim:vtable#0}"},
      {"_RNSC1a0", "a::{shim#0}"},
      {"_RNXC7mycrate3foo", "mycrate::{X:foo#0}"},
      {"_RNCC7mycrates1_3foo", "mycrate::{closure:foo#3}"},
      {"_RNvC7mycrateu8gdel_5qa",
       "mycrate::g\xc3\xb6"
       "del"},
      {"_RNCC7mycrateu8gdel_5qa",
       "mycrate::{closure:g\xc3\xb6"
       "del#0}"},
      {"_RNvC7mycrate3foo.llvm.1234", "mycrate::foo"},
      {"_RNvC7mycrate3foo$x", "mycrate::foo"},
      {"_RNvC1a1bC1c", "a::b"},  // instantiating crate, not printed
      {"_RNvC1a1bCs9_1c.x", "a::b"},
      {"_RC0", ""},
  });
}

TEST(DemangleRust, PrintsImplsAndGenericPaths) {
  ExpectAll({
      {"_RNvMC1aNtB2_3Foo3get", "<a::Foo>::get"},
      {"_RNvMs_C1aNtB4_3Foo3get", "<a::Foo>::get"},
      {"_RNvXC1ahNtB2_2Tr3foo", "<u8 as a::Tr>::foo"},
      {"_RNvYhNtC7mycrate2Tr3foo", "<u8 as mycrate::Tr>::foo"},
      {"_RINvC7mycrate3fooKj10_E", "mycrate::foo::<>"},
      {"_RINvC1a1bhtEC1c", "a::b::<>"},
      {"_RINvC1a1bINtB2_1ThEE", "a::b::<>"},
      {"_RNvMC1aINtB2_3FoohE3get", "<a::Foo::<>>::get"},
      {"_RINvC1a1bLs_KpE", "a::b::<>"},  // lifetimes and placeholders
  });
}

TEST(DemangleRust, PrintsTypes) {
  ExpectAll({
      {"_RMC1aa", "<i8>"},
      {"_RMC1ab", "<bool>"},
      {"_RMC1ac", "<char>"},
      {"_RMC1ad", "<f64>"},
      {"_RMC1ae", "<str>"},
      {"_RMC1af", "<f32>"},
      {"_RMC1ah", "<u8>"},
      {"_RMC1ai", "<isize>"},
      {"_RMC1aj", "<usize>"},
      {"_RMC1al", "<i32>"},
      {"_RMC1am", "<u32>"},
      {"_RMC1an", "<i128>"},
      {"_RMC1ao", "<u128>"},
      {"_RMC1ap", "<_>"},
      {"_RMC1as", "<i16>"},
      {"_RMC1at", "<u16>"},
      {"_RMC1au", "<()>"},
      {"_RMC1av", "<...>"},
      {"_RMC1ax", "<i64>"},
      {"_RMC1ay", "<u64>"},
      {"_RMC1az", "<!>"},
      {"_RMC1aAhj10_", "<[u8; 0x10]>"},
      {"_RMC1aAhj0_", "<[u8; 0x0]>"},
      {"_RMC1aAhp", "<[u8; _]>"},
      {"_RMC1aAlln5_", "<[i32; -0x5]>"},
      {"_RMC1aAhjff_", "<[u8; 0xff]>"},
      {"_RMC1aSl", "<[i32]>"},
      {"_RMC1aTE", "<()>"},
      {"_RMC1aTaE", "<(i8,)>"},
      {"_RMC1aTabE", "<(i8, bool)>"},
      {"_RMC1aTabcE", "<(i8, bool, char)>"},
      {"_RMC1aTabcdE", "<(i8, bool, char, ...)>"},
      {"_RMC1aTaaaaaE", "<(i8, i8, i8, ...)>"},
      {"_RMC1aRh", "<&u8>"},
      {"_RMC1aRL0_h", "<&u8>"},
      {"_RMC1aQe", "<&mut str>"},
      {"_RMC1aQL_e", "<&mut str>"},
      {"_RMC1aPd", "<*const f64>"},
      {"_RMC1aOb", "<*mut bool>"},
      {"_RMC1aRPOQh", "<&*const *mut &mut u8>"},
      {"_RMC1aFhEh", "<fn...>"},
      {"_RMC1aFG_UKCEu", "<fn...>"},
      {"_RMC1aFKu3abiEu", "<fn...>"},
      {"_RMC1aFEFhEh", "<fn...>"},
      {"_RMC1aDNvC1b1cEL_", "<dyn b::c>"},
      {"_RMC1aDEL_", "<dyn >"},
      {"_RMC1aDG_NvC1b1cNvC1d1eEL_", "<dyn b::c + d::e>"},
      {"_RMC1aDINtC4core2FnThEEp6OutputhEL_", "<dyn core::Fn::<><>>"},
      {"_RMC1aDNtC4core8Iteratorp4ItemhEL_", "<dyn core::Iterator<>>"},
      // Bindings after a trait that is itself an impl or qualified path.
      {"_RMC1aDMC1aC1bp1chEL_", "<dyn <b><>>"},
      {"_RMC1aDYC1bC1cp1dhEL_", "<dyn <b as c><>>"},
      {"_RMC1aIIC1bhEhE", "<b::<>::<>>"},
      {"_RMC1aNtC1b1T", "<b::T>"},
      {"_RMC1aSB0_", "<[a]>"},  // a back-reference to the path at 1
  });
}

TEST(DemangleRust, RefusesMalformedSymbols) {
  const char* const kBad[] = {
      "",
      "_",
      "_R",
      "_Z3foov",
      "RNvC1a1b",
      "_RX",
      "_RC",
      "_RC2a",      // identifier shorter than its length
      "_RC01a",     // leading zero: length 0, then a stray "1a"
      "_RC1a1",     // a digit after the symbol
      "_RC1a_",     // nor '_'
      "_RNC1a",     // a nested path needs its inner path
      "_RN1C1a1b",  // (the same)
      "_RMC1ag",    // g, k, q, r and w are not types
      "_RMC1ak",
      "_RMC1aq",
      "_RMC1ar",
      "_RMC1aw",
      "_RMC1aAhjx_",          // not a hex digit
      "_RMC1aAhjA_",          // upper-case hex digits are not accepted
      "_RMC1aAhj10",          // no '_' after the digits
      "_RMC1aTa",             // tuple without 'E'
      "_RMC1aFhE",            // function type without return type
      "_RMC1aDNvC1b1cE",      // dyn without its lifetime
      "_RINvC1a1bh",          // generic arguments without 'E'
      "_RC1a\x01",            // a control byte after the symbol
      "_RC1\x01",             // a control byte in an identifier
      "_RC2a-",               // '-' is not an identifier byte
      "_RNvC1au3a-b",         // nor in punycode
      "_RNvC1au1_",           // a delimiter at the first position
      "_RNvC1au999abc",       // a punycode length that runs past the NUL
      "_RNvC1au5abc",         // (the same, by two bytes)
      "_RNvC1a99999999999a",  // an identifier length beyond any input
      "_RMC1aSB4_",           // a back-reference to itself
      "_RMC1aSB5_",           // a back-reference past itself
      "_RNvNvB_1a1b",         // a back-reference loop
  };
  for (const char* bad : kBad) {
    EXPECT_FALSE(Demangle(bad).ok) << bad;
  }
  EXPECT_EQ(Demangle("_Z3foov").text, "");
  EXPECT_EQ(Demangle("hello").text, "");
  char out[8] = "garbage";
  EXPECT_FALSE(DemangleRustSymbolEncoding(nullptr, out, sizeof out));
  EXPECT_EQ(out[0], '\0');
}

// Punycode identifiers are decoded only where output is printed; in a
// silenced section (here the instantiating crate and generic arguments)
// they are skipped.
TEST(DemangleRust, SkipsPunycodeInSilencedSections) {
  ExpectAll({
      {"_RNvC1a1bCu8gdel_5qa", "a::b"},
      {"_RINvC1a1bNvC1cu8gdel_5qaE", "a::b::<>"},
  });
}

// A back-reference while output is silenced is skipped, not followed: this
// one points back to the start of its own symbol.
TEST(DemangleRust, SkipsBackReferencesInSilencedSections) {
  ExpectAll({{"_RINvC1a1bB_E", "a::b::<>"}});
  EXPECT_FALSE(Demangle("_RINvC1a1bB_").ok);
}

TEST(DemangleRust, FailsWhenTheResumeStackOverflows) {
  // 'M' holds one entry while its type is parsed, and so does each slice:
  // with the top level's entry, 254 slices fill the 256 places.
  for (int slices : {253, 254, 255, 256}) {
    const std::string mangled =
        "_RMC1a" + std::string(static_cast<size_t>(slices), 'S') + "h";
    const Result r = Demangle(mangled);
    EXPECT_EQ(r.ok, slices <= 254) << slices;
    if (r.ok) {
      EXPECT_EQ(r.text,
                "<" + std::string(static_cast<size_t>(slices), '[') + "u8" +
                    std::string(static_cast<size_t>(slices), ']') + ">");
    }
  }
  // Each lower-case namespace holds one entry while its inner path is
  // parsed: 255 of them and the top level fill the stack.
  for (int nesting : {254, 255, 256}) {
    std::string mangled = "_R";
    for (int i = 0; i < nesting; ++i) mangled += "Nv";
    mangled += "C1a";
    for (int i = 0; i < nesting; ++i) mangled += "1b";
    EXPECT_EQ(Demangle(mangled).ok, nesting <= 255) << nesting;
  }
}

TEST(DemangleRust, HoldsAtMost64PendingUpperCaseNamespaces) {
  for (int nesting : {63, 64, 65}) {
    std::string mangled = "_R";
    for (int i = 0; i < nesting; ++i) mangled += "NC";
    mangled += "C1a";
    std::string expected = "a";
    for (int i = 0; i < nesting; ++i) {
      mangled += "0";
      expected += "::{closure#0}";
    }
    const Result r = Demangle(mangled);
    EXPECT_EQ(r.ok, nesting <= 64) << nesting;
    if (r.ok) {
      EXPECT_EQ(r.text, expected);
    }
  }
}

// A chain of dyn traits, each a nested path over a back-reference to the
// one before: trait k has k back-references open at its deepest point.
std::string BackReferenceChain(int links, std::string* expected) {
  std::string encoding = "MC1aD";
  std::vector<size_t> starts;
  starts.push_back(encoding.size());
  encoding += "C1b";
  *expected = "<dyn b";
  std::string last = "b";
  for (int k = 1; k <= links; ++k) {
    const size_t start = encoding.size();
    encoding += "NvB" + Base62(static_cast<long long>(starts.back())) + "1c";
    starts.push_back(start);
    last += "::c";
    *expected += " + " + last;
  }
  *expected += ">";
  return "_R" + encoding + "EL_";
}

TEST(DemangleRust, HoldsAtMost16OpenBackReferences) {
  for (int links : {15, 16, 17}) {
    std::string expected;
    const std::string mangled = BackReferenceChain(links, &expected);
    const Result r = Demangle(mangled);
    EXPECT_EQ(r.ok, links <= 16) << links << " " << mangled;
    if (r.ok) {
      EXPECT_EQ(r.text, expected);
    }
  }
}

TEST(DemangleRust, BoundsTheResumptionsPerCall) {
  // The top level, the generic path's inner path and each of its n
  // arguments are resumed once each: n + 2 resumptions.
  for (int args : {131068, 131069, 131070}) {
    const std::string mangled =
        "_RIC1a" + std::string(static_cast<size_t>(args), 'h') + "E";
    const Result r = Demangle(mangled);
    EXPECT_EQ(r.ok, args + 2 <= 131071) << args;
    if (r.ok) {
      EXPECT_EQ(r.text, "a::<>");
    }
  }
}

// A base-62 number above 34636832 before its next digit has overflowed; the
// disambiguator then prints "?".
TEST(DemangleRust, MarksOverflowedBase62Numbers) {
  const long long kLargest = 34636832LL * 62 + 61 + 1;
  ExpectAll({{"_RNCC1as_0", "a::{closure#1}"}});
  EXPECT_EQ(Demangle("_RNCC1as" + Base62(kLargest) + "0").text,
            "a::{closure#2147483647}");
  EXPECT_EQ(Demangle("_RNCC1as" + Base62(kLargest + 1) + "0").text,
            "a::{closure#?}");
  EXPECT_EQ(Demangle("_RNCC1as" + std::string(20, 'Z') + "_0").text,
            "a::{closure#?}");
  // An overflowed back-reference fails.
  EXPECT_FALSE(Demangle("_RMC1aSB" + std::string(20, 'Z') + "_").ok);
}

// Every buffer size from 0 to one past the result: exactly full fails, and
// every failure leaves a NUL-terminated prefix.
TEST(DemangleRust, ChecksEveryOutputBufferSize) {
  const char* const kSymbols[] = {
      "_RNvC7mycrateu8gdel_5qa",
      "_RNCC7mycrateu8gdel_5qa",
      "_RNvXs1_C1aTcclmnoENtB5_5Speak5speak",
      "_RNCNvC7mycrate4mains0_0",
      "_RMC1aDINtC4core2FnThEEp6OutputhEL_",
      "_RNvMC1aAlln5_1b",
  };
  for (const char* mangled : kSymbols) {
    const Result full = Demangle(mangled);
    ASSERT_TRUE(full.ok) << mangled;
    for (size_t size = 0; size <= full.text.size() + 1; ++size) {
      const Result r = Demangle(mangled, size);
      EXPECT_EQ(r.ok, size > full.text.size()) << mangled << " " << size;
      // A punycode identifier is decoded in place, so only other texts
      // leave a prefix of the full result.
      if (size > 0 && std::strstr(mangled, "u8gdel") == nullptr) {
        EXPECT_EQ(full.text.compare(0, r.text.size(), r.text), 0)
            << mangled << " " << size << " " << r.text;
      }
      if (r.ok) {
        EXPECT_EQ(r.text, full.text);
      }
    }
  }
}

TEST(DemangleRust, NormalisesOracleTextByTheListedRules) {
  const Case kCases[] = {
      {"a::foo::<16>", "a::foo::<>"},
      {"a::foo::<>", "a::foo::<>"},
      {"<dyn a::B + '_123>::f", "<dyn a::B>::f"},
      {"<a::Foo<u8>>::get", "<a::Foo::<>>::get"},
      {"<dyn core::Fn<(u8,), Output = u8>>::f", "<dyn core::Fn::<><>>::f"},
      {"<dyn Iterator<Item = u8>>::f", "<dyn Iterator<>>::f"},
      {"<fn(u8) -> u8 as a::S>::f", "<fn... as a::S>::f"},
      {"<unsafe extern \"C\" fn()>::f", "<fn...>::f"},
      {"<for<'a> fn(&'a u8)>::f", "<fn...>::f"},
      {"<(u8, i16, u32, i64, u128)>::f", "<(u8, i16, u32, ...)>::f"},
      {"<(u8, (i8, i8, i8, i8), u32, i64)>::f",
       "<(u8, (i8, i8, i8, ...), u32, ...)>::f"},
      {"<[u8; 16]>::f", "<[u8; 0x10]>::f"},
      {"<&'a mut str>::f", "<&mut str>::f"},
      {"<(char,)>::f", "<(char,)>::f"},
      {"a::g::<&dyn Fn<(u8,), Output = u8>>", "a::g::<>"},
      {"<dyn <b><c = u8>>", "<dyn <b><>>"},
      {"<dyn <b as c><d = u8, e = i8>>", "<dyn <b as c><>>"},
      {"<dyn <b><u8, c = u8>>", "<dyn <b>::<><>>"},
      {"<b<u8><u8>>", "<b::<>::<>>"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(olvt_test::RustTextNormaliser::Normalise(c.mangled), c.demangled);
  }
}

// Demangles every symbol with c++filt -i (which drops crate hashes) and
// compares with our output wherever the oracle demangled the name.
void CompareWithCxxFilt(const std::vector<std::string>& symbols) {
  char path[] = "/tmp/olvt_rust_symbols_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* file = fdopen(fd, "w");
  for (const std::string& s : symbols) std::fprintf(file, "%s\n", s.c_str());
  std::fclose(file);
  std::string oracle;
  const bool ran =
      olvt_test::RunCommand(std::string("c++filt -i < ") + path, &oracle);
  std::remove(path);
  ASSERT_TRUE(ran);
  const std::vector<std::string> lines = olvt_test::Lines(oracle);
  ASSERT_EQ(lines.size(), symbols.size());
  int compared = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (lines[i] == symbols[i]) continue;  // the oracle refused it
    const Result r = Demangle(symbols[i]);
    EXPECT_TRUE(r.ok) << symbols[i];
    EXPECT_EQ(r.text, olvt_test::RustTextNormaliser::Normalise(lines[i]))
        << symbols[i] << "\n  c++filt: " << lines[i];
    ++compared;
  }
  EXPECT_GT(compared, static_cast<int>(symbols.size()) / 2);
}

std::string TestDataPath(const char* name) {
  return std::string(OLVT_TEST_DATA_DIR) + "/" + name;
}

std::vector<std::string> V0Symbols(const std::string& text) {
  std::vector<std::string> symbols;
  for (const std::string& line : olvt_test::Lines(text)) {
    if (line.rfind("_R", 0) == 0) symbols.push_back(line);
  }
  return symbols;
}

TEST(DemangleRust, AgreesWithCxxFiltOnCommittedRustSymbols) {
  if (!olvt_test::HaveTool("c++filt")) GTEST_SKIP() << "c++filt is absent";
  std::string text;
  ASSERT_TRUE(olvt_test::RunCommand(
      "cat " + olvt_test::ShellQuote(TestDataPath("rust_v0_symbols.txt")),
      &text));
  const std::vector<std::string> symbols = V0Symbols(text);
  ASSERT_GT(symbols.size(), 50u);
  CompareWithCxxFilt(symbols);
}

// Names on which the fuzz target's comparison with c++filt found the
// normaliser short; each must keep agreeing.
TEST(DemangleRust, AgreesWithCxxFiltOnNamesTheFuzzerFound) {
  if (!olvt_test::HaveTool("c++filt")) GTEST_SKIP() << "c++filt is absent";
  CompareWithCxxFilt({
      "_RMC1aDMC1aC1bp1chEL_",  // bindings after an inherent impl's trait
      "_RMC1aDYC1bC1cp1dhEL_",  // and after a qualified path
      "_RMC1aIIC1bhEhE",        // a list after a list, in a type
  });
}

// Compiles the test crate with the rustc on this machine, so that the
// symbols of the current compiler are covered too.
TEST(DemangleRust, AgreesWithCxxFiltOnFreshlyCompiledRustSymbols) {
  if (!olvt_test::HaveTool("c++filt")) GTEST_SKIP() << "c++filt is absent";
  if (!olvt_test::HaveTool("rustc") || !olvt_test::HaveTool("nm")) {
    GTEST_SKIP() << "rustc or nm is absent: no fresh v0 symbols";
  }
  char dir[] = "/tmp/olvt_rustc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string object = std::string(dir) + "/olvtrs.o";
  std::string ignored;
  const bool compiled = olvt_test::RunCommand(
      "rustc --crate-type=lib --crate-name=olvtrs "
      "-C symbol-mangling-version=v0 -C opt-level=0 --emit=obj -o " +
          object + " " +
          olvt_test::ShellQuote(TestDataPath("rust_v0_symbols.rs")) + " 2>&1",
      &ignored);
  std::string listed;
  const bool ran =
      compiled &&
      olvt_test::RunCommand("nm " + object + " | awk '{print $NF}'", &listed);
  olvt_test::RunCommand("rm -rf " + std::string(dir), &ignored);
  ASSERT_TRUE(compiled) << ignored;
  ASSERT_TRUE(ran);
  std::vector<std::string> symbols;
  for (const std::string& s : V0Symbols(listed)) {
    if (s.size() > 2 && s[2] >= 'A' && s[2] <= 'Z') symbols.push_back(s);
  }
  ASSERT_GT(symbols.size(), 50u);
  CompareWithCxxFilt(symbols);
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
