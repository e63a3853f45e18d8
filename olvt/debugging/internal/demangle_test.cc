// The bounded C++ demangler: the simplified forms it prints, its limits,
// every output buffer size, refusal of numbers that would wrap, DemangleString
// against the runtime, and a corpus of real names (libstdc++'s exports and
// this test's own symbols) against c++filt.

#include "olvt/debugging/internal/demangle.h"

#include <cxxabi.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/debugging/testing/bounded_output.h"
#include "olvt/debugging/testing/external_tools.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

using Result = olvt_test::BoundedResult;

Result DemangleChecked(const std::string& mangled, size_t size) {
  Result r = olvt_test::CallWithBoundedOutput(Demangle, mangled, size);
  EXPECT_EQ(r.fault, "") << mangled << " in " << size << " bytes";
  return r;
}

Result DemangleChecked(const std::string& mangled) {
  return DemangleChecked(mangled, 1 << 16);
}

struct Case {
  const char* mangled;
  const char* demangled;
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Result r = DemangleChecked(c.mangled);
    EXPECT_TRUE(r.ok) << c.mangled;
    EXPECT_EQ(r.text, c.demangled) << c.mangled;
  }
}

TEST(Demangle, PrintsNamesAndFunctions) {
  ExpectAll({
      {"_ZN3foo3barEv", "foo::bar()"},
      {"_ZN3fooC1Ev", "foo::foo()"},
      {"_ZN3fooD1Ev", "foo::~foo()"},
      {"_ZN3fooD0Ev", "foo::~foo()"},
      {"_ZN3fooE", "foo"},
      {"_Z1fIiE", "f<>"},
      {"_ZN3fooC2ERKS_", "foo::foo()"},
      {"_ZNSt6vectorIiE9push_backERKi", "std::vector<>::push_back()"},
      {"_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo()"},
      {"_ZN11_GLOBAL__N_3fooEv", "_GLOBAL__N_::foo()"},  // too short
      {"_ZZ1fvE1x", "f()::x"},
      {"_ZZ1fiE1x", "f()::x"},
      {"_ZZ1fvE1x_0", "f()::x"},
      {"_ZZ1fvE1x__12_", "f()::x"},
      {"_ZZ1fvEd_1x", "f()::{default arg#1}::x"},
      {"_ZZ1fvEd0_1x", "f()::{default arg#2}::x"},
      {"_ZZ1fvEs", "f()"},
      {"_Z3foov.cold", "foo()"},
      {"_Z3foov.isra.0.cold", "foo()"},
      {"_Z3foov@@VER_1.2", "foo()@@VER_1.2"},
      {"_Z3foov@VER", "foo()@VER"},
      {"_Z1fPKc", "f()"},
      {"_Z1fIiEvv", "f<>()"},
      {"_Z1fILi1EEvv", "f<>()"},
      {"_ZNSt3mapIiiE2atERKi", "std::map<>::at()"},
      {"_ZNSaIcEC1Ev", "std::allocator<>::allocator()"},
      {"_ZNKSs4sizeEv", "std::string::size()"},
      {"_ZNSsD1Ev", "std::string::~string()"},
      {"_ZNSiD1Ev", "std::istream::~istream()"},
      {"_ZNSolsEi", "std::ostream::operator<<()"},
      {"_ZNSdC1Ev", "std::iostream::iostream()"},
      {"_ZNSbIwED1Ev", "std::basic_string<>::~basic_string()"},
      {"_ZSt9terminatev", "std::terminate()"},
      {"_ZNK1A1fEv", "A::f()"},
      {"_ZNR1A1fEv", "A::f()"},
      {"_ZNO1A1fEv", "A::f()"},
      {"_ZNVK1A1fEv", "A::f()"},
      {"_ZN1AB5cxx11C1Ev", "A[abi:cxx11]::A()"},
      {"_Z1fB5cxx11v", "f[abi:cxx11]()"},
      {"_Z1fB1aB1bv", "f[abi:a][abi:b]()"},
      {"_ZN1A1BIiE1fEv", "A::B<>::f()"},
      {"_ZN1AIiE1BIcE1fEv", "A<>::B<>::f()"},
      {"_ZN1AIiEC1Ev", "A<>::A()"},
      {"_ZN1AIiED2Ev", "A<>::~A()"},
      {"_ZNT_1fEv", "?::f()"},
      {"_ZNS_1fEv", "?::f()"},
      {"_ZNS0_1fEv", "?::f()"},
      {"_ZNSt1fEv", "std::f()"},
      {"_ZN1A1fMUlvE_Ev", "A::f::{lambda()#1}()"},
      {"_ZN1AUt_1fEv", "A::{unnamed type#1}::f()"},
      {"_ZN1AUt0_1fEv", "A::{unnamed type#2}::f()"},
      {"_ZZ1fvENKUlvE_clEv", "f()::{lambda()#1}::operator()()"},
      {"_ZZ1fvENKUliE0_clEi", "f()::{lambda()#2}::operator()()"},
      {"_ZZ1fvENKUlTyT_E_clIiEEDaS_", "f()::{lambda()#1}::operator()<>()"},
      {"_ZN1AL1xE", "A::x"},
      {"_ZL1xv", "x()"},
      {"_ZL1x_1", "x"},
      {"_ZDC1a1bE", "ab"},
      {"_ZN1AF1fEv", "A::friend f()"},
      {"_ZN1AFplEv", "A::friend operator+()"},
      {"_ZN1Au3fooIiE1fEv", "A::foo<>::f()"},
      {"_Z1fIiQ1xEvv", "f<>()"},
      {"_RNvC7mycrate3foo", "mycrate::foo"},
  });
}

// Clang names local classes and closure types "$_N"; their constructors and
// destructors repeat that name. Oracle: c++filt, where it is installed,
// prints these names (which take no shortened parts) exactly so.
TEST(Demangle, NamesConstructorsOfDollarNamedClasses) {
  const std::vector<Case> cases = {
      {"_ZN1A3$_0D2Ev", "A::$_0::~$_0()"},
      {"_ZN3$_0D2Ev", "$_0::~$_0()"},
      {"_ZN3$_0C1Ev", "$_0::$_0()"},
      {"_ZN1A4$_12C2Ev", "A::$_12::$_12()"},
      {"_ZZ1fvEN3$_0D1Ev", "f()::$_0::~$_0()"},
  };
  ExpectAll(cases);
  if (!olvt_test::HaveTool("c++filt")) return;
  for (const Case& c : cases) {
    std::string oracle;
    ASSERT_TRUE(olvt_test::RunCommand(
        "echo " + olvt_test::ShellQuote(c.mangled) + " | c++filt", &oracle));
    EXPECT_EQ(oracle, std::string(c.demangled) + "\n") << c.mangled;
  }
}

TEST(Demangle, PrintsSpecialNames) {
  ExpectAll({
      {"_ZTW1x", "thread-local wrapper routine for x"},
      {"_ZTH1x", "thread-local initialization routine for x"},
      {"_ZTV1A", "A"},
      {"_ZTT1A", "A"},
      {"_ZTI1A", "A"},
      {"_ZTS1A", "A"},
      {"_ZTIPKc", "char"},
      {"_ZTIM1Ai", "Aint"},
      {"_ZTIA10_i", "int"},
      {"_ZTcv0_n12_v0_n16_N1A1fEv", "A::f()"},
      {"_ZGV1x", "x"},
      {"_ZGVZ1fvE1x", "f()::x"},
      {"_ZThn8_N1A1fEv", "A::f()"},
      {"_ZTv0_n24_N1A1fEv", "A::f()"},
      {"_ZTC1A0_1B", "A"},
      {"_ZTF1A", "A"},
      {"_ZTJ1A", "A"},
      {"_ZGR1x_", "reference temporary for x"},
      {"_ZGR1x0_", "reference temporary for x"},
      {"_ZGA1fv", "f()"},
      {"_ZGTtNKSt11logic_error4whatEv",
       "transaction clone for std::logic_error::what()"},
      {"_ZTAXtl1AEE", "template parameter object"},
  });
}

TEST(Demangle, PrintsTypes) {
  ExpectAll({
      {"_ZTIv", "void"},
      {"_ZTIw", "wchar_t"},
      {"_ZTIb", "bool"},
      {"_ZTIc", "char"},
      {"_ZTIa", "signed char"},
      {"_ZTIh", "unsigned char"},
      {"_ZTIs", "short"},
      {"_ZTIt", "unsigned short"},
      {"_ZTIi", "int"},
      {"_ZTIj", "unsigned int"},
      {"_ZTIl", "long"},
      {"_ZTIm", "unsigned long"},
      {"_ZTIx", "long long"},
      {"_ZTIy", "unsigned long long"},
      {"_ZTIn", "__int128"},
      {"_ZTIo", "unsigned __int128"},
      {"_ZTIf", "float"},
      {"_ZTId", "double"},
      {"_ZTIe", "long double"},
      {"_ZTIg", "__float128"},
      {"_ZTIz", "ellipsis"},
      {"_ZTIDe", "decimal128"},
      {"_ZTIDd", "decimal64"},
      {"_ZTIDc", "decltype(auto)"},
      {"_ZTIDa", "auto"},
      {"_ZTIDn", "std::nullptr_t"},
      {"_ZTIDf", "decimal32"},
      {"_ZTIDi", "char32_t"},
      {"_ZTIDu", "char8_t"},
      {"_ZTIDs", "char16_t"},
      {"_ZTIDh", "float16"},
      {"_ZTIDB8_", "_BitInt(8)"},
      {"_ZTIDU8_", "unsigned _BitInt(8)"},
      {"_ZTIDBT__", "_BitInt(?)"},
      {"_ZTIDF16b", "std::bfloat16_t"},
      {"_ZTIDF16_", "_Float16"},
      {"_ZTIDF32x", "_Float32x"},
      {"_ZTIu3foo", "foo"},
      {"_ZTIu3fooIiE", "foo<>"},
      {"_ZTIFviE", "()"},
      {"_ZTIDoFvvE", "()"},
      {"_ZTIDxFvvE", "()"},
      {"_ZTIFvvRE", "()"},
      {"_ZTIPFvvE", "()"},
      {"_ZTIM1AFvvE", "A()"},
      {"_ZTIN1A1BE", "A::B"},
      {"_ZTITs1A", "A"},
      {"_ZTIDv4_f", "float"},
      {"_ZTIA_i", "int"},
      {"_ZTIRA3_i", "int"},
      {"_ZTIOi", "int"},
      {"_ZTICd", "double"},
      {"_ZTIGd", "double"},
      {"_ZTIU3fooi", "int"},
      {"_ZTIrVKi", "int"},
      {"_ZTIDpT_", "?"},
      {"_ZTIT_IiE", "?<>"},
      {"_ZTIS_IiE", "?<>"},
      {"_ZTIDk1C", "C"},
  });
}

TEST(Demangle, PrintsOperators) {
  ExpectAll({
      {"_ZN1AcvPKcEv", "A::operator char const*()"},
      {"_ZN1AcviEv", "A::operator int()"},
      {"_ZN1AcvRKiEv", "A::operator int const&()"},
      {"_ZN1AcvOiEv", "A::operator int&&()"},
      {"_ZN1AcvVKPrCGiEv",
       "A::operator int _Imaginary _Complex restrict* const volatile()"},
      {"_ZN1AcvT_IiEEv", "A::operator ?<>()"},
      {"_ZN1AplERKS_", "A::operator+()"},
      {"_ZN1AnwEm", "A::operator new()"},
      {"_ZN1AnaEm", "A::operator new[]()"},
      {"_ZN1AdlEPv", "A::operator delete()"},
      {"_ZN1AdaEPv", "A::operator delete[]()"},
      {"_ZN1AawEv", "A::operator co_await()"},
      {"_ZN1AltIiEEvT_", "A::operator< <>()"},
      {"_ZN1AlsIiEEvT_", "A::operator<< <>()"},
      {"_ZN1AssERKS_", "A::operator<=>()"},
      {"_ZN1AclEv", "A::operator()()"},
      {"_ZN1AixEi", "A::operator[]()"},
      {"_ZN1AptEv", "A::operator->()"},
      {"_ZN1ApmEv", "A::operator->*()"},
      {"_ZN1AstEv", "A::operator sizeof()"},
      {"_ZN1AquEv", "A::operator?()"},
      {"_Zli2_xPKc", "operator\"\" _x()"},
      {"_ZN1Av23fooEv", "A::foo()"},
      {"_ZplRK1AS1_", "operator+()"},
      {"_ZeqRK1AS1_", "operator==()"},
      {"_ZaSRK1A", "operator=()"},
  });
}

// Template arguments, expressions and literals never print.
TEST(Demangle, ParsesTemplateArgumentsExpressionsAndLiterals) {
  ExpectAll({
      {"_Z1fILb1EEvv", "f<>()"},
      {"_Z1fILm18446744073709551615EEvv", "f<>()"},  // wider than int
      {"_Z1fILin5EEvv", "f<>()"},
      {"_Z1fILd400921fb54442d18EEvv", "f<>()"},
      {"_Z1fILZ1gvEEvv", "f<>()"},
      {"_Z1fIL_Z1gvEEvv", "f<>()"},
      {"_Z1fILDnEEvv", "f<>()"},
      {"_Z1fIJEEvv", "f<>()"},
      {"_Z1fIJidEEvv", "f<>()"},
      {"_Z1fIXplLi1ELi2EEEvv", "f<>()"},
      {"_Z1fIL1A3EEvv", "f<>()"},
      {"_Z1fIL1AEvv", "f<>()"},  // a local class type
      {"_Z1fITyiEvv", "f<>()"},
      {"_Z1fIXtl1AEEEvv", "f<>()"},
      {"_Z1fIXadL_Z1gvEEEvv", "f<>()"},
      {"_Z1fIiEDTcl1gfp_EET_", "f<>()"},
      {"_Z1fIiEDTplfp_fp_ET_", "f<>()"},
      {"_Z1fIiEvRAstT__c", "f<>()"},
      {"_Z1fIiEvPDTsrT_1xE", "f<>()"},
      {"_Z1fIiEvPDTdtfp_1xE", "f<>()"},
      {"_Z1fIiEvPDTnw_T_EE", "f<>()"},
      {"_Z1fIiEvPDTcvT__EE", "f<>()"},
      {"_Z1fIiEvPDTscT_fp_E", "f<>()"},
      {"_Z1fIJiEEvDpT_", "f<>()"},
      {"_Z1fIiEvPDTflplfp_E", "f<>()"},
      {"_Z1fIiEvPDTsZT_E", "f<>()"},
      {"_Z1fIiEvPDTrqXfp_EE", "f<>()"},
  });
}

TEST(Demangle, RefusesMalformedNames) {
  const char* const kBad[] = {
      "",          "_",        "_Z",    "foo",    "hello",   "_Y3foov",
      "_Z3foo!",   "_Z3foovX", "_Z3fo", "_Z4foo", "_ZN3foo", "_ZN3foo3barv",
      "_Z1fIi",    "_ZTV",     "_ZC1",  "_Z1fIE", "_Z1fF",   "_ZStv",
      "_ZN1AcvEv", "_Z1fPv ",
  };
  for (const char* bad : kBad) {
    EXPECT_FALSE(DemangleChecked(bad).ok) << bad;
  }
  // A NUL inside a counted identifier fails: the name is cut at it.
  EXPECT_FALSE(DemangleChecked(std::string("_Z3f\0ov", 7)).ok);
  char out[8] = "garbage";
  EXPECT_FALSE(Demangle(nullptr, out, sizeof out));
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(DemangleChecked("hello").text, "");
}

// <number> fails on overflow, a source name on a negative length and the
// numbers of unnamed types and closures on negative values, instead of
// wrapping into a length or a count.
TEST(Demangle, RefusesNumbersThatWouldWrap) {
  const char* const kBad[] = {
      "_Z2147483648f",            // a length beyond int
      "_Z99999999999999999999f",  // far beyond
      "_Zn3foo",                  // a negative length
      "_ZN1AUtn5_1fEv",           // a negative unnamed-type number
      "_ZN1AUt2147483646_1fEv",   // its count would overflow
      "_ZN1AUt9999999999_1fEv",
      "_ZZ1fvENKUlvEn1_clEv",  // a negative closure number
      "_ZZ1fvENKUlvE2147483646_clEv",
      "_ZZ1fvE1x__n1_",         // a negative discriminator
      "_ZZ1fvEd9999999999_1x",  // a default-argument number beyond int
  };
  for (const char* bad : kBad) {
    EXPECT_FALSE(DemangleChecked(bad).ok) << bad;
  }
  ExpectAll({
      {"_ZN1AUt2147483645_1fEv", "A::{unnamed type#2147483647}::f()"},
      {"_ZZ1fvENKUlvE2147483645_clEv",
       "f()::{lambda()#2147483647}::operator()()"},
      {"_ZZ1fvEdn5_1x", "f()::{default arg#1}::x"},
      {"_ZZ1fvEd2147483645_1x", "f()::{default arg#2147483647}::x"},
      {"_ZZ1fvEd2147483646_1x", "f()::{default arg#1}::x"},
  });
}

// Taken numbers stop at the largest int, whatever the count of digits;
// numbers that nobody takes (array bounds, literals) may be of any size.
// A source name's length is checked against the text by a scan that stops
// at the NUL: here the names lie in allocations of their exact size, so that
// AddressSanitizer reports a read past the end, for lengths up to the
// largest int.
TEST(Demangle, ReadsNumbersAndLengthsUpToTheirEdges) {
  ExpectAll({
      {"_ZTIDB2147483647_", "_BitInt(2147483647)"},
      {"_ZTIDB0000000002147483647_", "_BitInt(2147483647)"},
      {"_ZTIA99999999999999999999999_i", "int"},
      {"_Z1fILi99999999999999999999EEvv", "f<>()"},
  });
  EXPECT_FALSE(DemangleChecked("_ZTIDB2147483648_").ok);
  EXPECT_FALSE(DemangleChecked("_ZTIDB99999999999999999999_").ok);
  for (const std::string length :
       {"3", "4", "5", "17", "2147483646", "2147483647"}) {
    const std::string mangled = "_Z" + length + "abc";
    const std::unique_ptr<char[]> exact(new char[mangled.size() + 1]);
    std::memcpy(exact.get(), mangled.c_str(), mangled.size() + 1);
    char out[64];
    const bool ok = Demangle(exact.get(), out, sizeof out);
    EXPECT_EQ(ok, length == "3") << mangled;
    if (ok) {
      EXPECT_STREQ(out, "abc");
    }
  }
}

// Every buffer size from 0 to one past the result: exactly full fails, and
// every failure leaves a NUL-terminated text.
TEST(Demangle, ChecksEveryOutputBufferSize) {
  const char* const kNames[] = {
      "_ZNSt6vectorIiE9push_backERKi",
      "_ZN3fooC1Ev",
      "_ZN3foo3barE",  // a data name: no "()"
      "_ZZ1fvEd_1x",
      "_ZN1AltIiEEvT_",
      "_Z3foov@@VER_1",
      "_ZTW1x",
      "_RNvC7mycrate3foo",
  };
  for (const char* mangled : kNames) {
    const Result full = DemangleChecked(mangled);
    ASSERT_TRUE(full.ok) << mangled;
    for (size_t size = 0; size <= full.text.size() + 1; ++size) {
      const Result r = DemangleChecked(mangled, size);
      EXPECT_EQ(r.ok, size > full.text.size()) << mangled << " " << size;
      if (r.ok) {
        EXPECT_EQ(r.text, full.text);
      }
    }
  }
}

// A claimed size beyond int is kept as the largest int that leaves room for
// the overflow mark; the text still lands where it should.
TEST(Demangle, ClampsTheOutputSize) {
  std::vector<char> buffer(4096, '\x5A');
  EXPECT_TRUE(Demangle("_ZN3foo3barEv", buffer.data(), SIZE_MAX));
  EXPECT_STREQ(buffer.data(), "foo::bar()");
  EXPECT_TRUE(Demangle("_ZN3foo3barEv", buffer.data(), size_t{1} << 40));
  EXPECT_STREQ(buffer.data(), "foo::bar()");
}

// The type of the innermost parameter is parsed inside mangled-name,
// encoding, bare-function-type, one type per pointer, the pointee type and
// its builtin type: with the initial depth of 1, 249 pointers bring the
// builtin type to depth 255, the deepest at which input is still read.
TEST(Demangle, FailsBeyondTheDepthLimit) {
  for (int pointers : {248, 249, 250, 251}) {
    const std::string mangled =
        "_Z1f" + std::string(static_cast<size_t>(pointers), 'P') + "i";
    EXPECT_EQ(DemangleChecked(mangled).ok, pointers <= 249) << pointers;
  }
  // Hostile nesting fails rather than exhausting the stack.
  EXPECT_FALSE(DemangleChecked("_Z1f" + std::string(100000, 'P') + "i").ok);
  EXPECT_FALSE(DemangleChecked("_Z" + std::string(100000, 'N')).ok);
}

// Each int parameter costs two productions (its type and the builtin
// type), and the name around them eight: 65531 parameters take 131070 of
// the 131071 steps, one more would take 131072.
TEST(Demangle, FailsBeyondTheStepLimit) {
  for (int parameters : {65530, 65531, 65532, 65533}) {
    const std::string mangled =
        "_Z1f" + std::string(static_cast<size_t>(parameters), 'i');
    EXPECT_EQ(DemangleChecked(mangled).ok, parameters <= 65531) << parameters;
  }
}

TEST(DemangleString, UsesTheRuntimesDemangler) {
  const char* const kNames[] = {
      "_ZN3foo3barEv",
      "_ZNSt6vectorIiSaIiEE9push_backERKi",
      "_ZZ1fvENKUlvE_clEv",
      "_Z3foov.cold",
      "_ZTV1A",
  };
  for (const char* mangled : kNames) {
    int status = -1;
    char* runtime = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    ASSERT_EQ(status, 0) << mangled;
    EXPECT_EQ(DemangleString(mangled), runtime);
    std::free(runtime);
  }
  EXPECT_EQ(DemangleString("_ZN3foo3barEv"), "foo::bar()");
  // Text the runtime cannot demangle comes back as it is.
  EXPECT_EQ(DemangleString("hello"), "hello");
  EXPECT_EQ(DemangleString("_Z3foo!"), "_Z3foo!");
  EXPECT_EQ(DemangleString(""), "");
  EXPECT_EQ(DemangleString(nullptr), "");
}

std::string TestDataPath(const char* name) {
  return std::string(OLVT_TEST_DATA_DIR) + "/" + name;
}

// Runs every name through the demangler and the c++filt judge; returns the
// names it judged mismatched, with the judge's expectation.
std::vector<std::string> Mismatches(const std::vector<std::string>& names,
                                    int* matched) {
  char path[] = "/tmp/olvt_cxx_names_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* file = fdopen(fd, "w");
  char buffer[1 << 14];
  for (const std::string& name : names) {
    const bool ok = Demangle(name.c_str(), buffer, sizeof buffer);
    std::fprintf(file, "%s\t%s\n", name.c_str(), ok ? buffer : "");
  }
  std::fclose(file);
  std::string verdicts;
  const bool ran = olvt_test::RunCommand(
      "python3 " + olvt_test::ShellQuote(TestDataPath("cxxfilt_judge.py")) +
          " < " + path,
      &verdicts);
  std::remove(path);
  EXPECT_TRUE(ran);
  const std::vector<std::string> lines = olvt_test::Lines(verdicts);
  EXPECT_EQ(lines.size(), names.size());
  std::vector<std::string> mismatches;
  *matched = 0;
  for (size_t i = 0; i < lines.size() && i < names.size(); ++i) {
    if (lines[i] == "match") ++*matched;
    if (lines[i].rfind("mismatch", 0) == 0) {
      mismatches.push_back(names[i] + "  " + lines[i]);
    }
  }
  return mismatches;
}

// Expects the c++filt judge to match every name.
void ExpectJudgedMatches(const std::vector<std::string>& names) {
  int matched = 0;
  EXPECT_EQ(Mismatches(names, &matched), std::vector<std::string>());
  EXPECT_EQ(matched, static_cast<int>(names.size()));
}

bool HaveOracle() {
  return olvt_test::HavePython() && olvt_test::HaveTool("c++filt") &&
         olvt_test::HaveTool("stdbuf") && olvt_test::HaveTool("nm");
}

std::vector<std::string> Symbols(const std::string& nm_command) {
  std::string listed;
  EXPECT_TRUE(
      olvt_test::RunCommand(nm_command + " | awk '{print $NF}'", &listed));
  std::vector<std::string> names;
  for (const std::string& s : olvt_test::Lines(listed)) {
    if (s.rfind("_Z", 0) == 0) names.push_back(s);
  }
  return names;
}

// The names c++filt prints differently on purpose, with c++filt's own
// text, each covered by one of the judge's rules: compound types in
// special names print only their names, structured bindings without
// brackets, a few builtin types by their mangling's names, and special
// names the demangler strips.
struct KnownDifference {
  const char* mangled;
  const char* ours;
  const char* cxxfilt;
};

constexpr KnownDifference kKnownDifferences[] = {
    {"_ZTIM1Ai", "Aint", "typeinfo for int A::*"},
    {"_ZTIA10_i", "int", "typeinfo for int [10]"},
    {"_ZDC1a1bE", "ab", "[a, b]"},
    {"_ZTIDh", "float16", "typeinfo for half"},
    {"_ZTIz", "ellipsis", "typeinfo for ..."},
    {"_ZTJm", "unsigned long", "java Class for unsigned long"},
    {"_ZTF1A", "A", "typeinfo fn for A"},
    {"_ZZN1AplERKS_E1x", "A::operator+()::x", "A::operator+(A const&)::x"},
    {"_ZNSiIcEC1Ev", "std::istream<>::istream()",
     "std::basic_istream<char, std::char_traits<char> "
     "><char>::basic_istream()"},
    {"_ZZSiIcEEC1", "std::istream<>::istream",
     "std::basic_istream<char, std::char_traits<char> ><char>::basic_istream"},
    // A constructor nested in an operator's name repeats the last name
    // printed; c++filt repeats the last source name.
    {"_ZN1AngIiEC2Ev", "A::operator-<>::operator()", "A::operator-<int>::A()"},
};

// Whole families of names: GCC mangles a member access whose member it has
// already resolved (gmock's matchers call listener->stream()) as "pt" or
// "dt", an expression and an external name "L_Z...E"; the grammar here wants
// an unresolved name after the expression, so these names fail to demangle.
constexpr const char* kKnownDifferenceFamilies[] = {
    "clptfp1_L_ZNS_19MatchResultListener6streamEvEE",
};

TEST(Demangle, KnownDifferencesFromCxxFiltAreReal) {
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  std::vector<std::string> names;
  for (const KnownDifference& d : kKnownDifferences) {
    EXPECT_EQ(DemangleChecked(d.mangled).text, d.ours) << d.mangled;
    std::string oracle;
    ASSERT_TRUE(olvt_test::RunCommand(
        std::string("echo ") + d.mangled + " | c++filt", &oracle));
    EXPECT_EQ(oracle, std::string(d.cxxfilt) + "\n") << d.mangled;
    names.push_back(d.mangled);
  }
  ExpectJudgedMatches(names);
}

bool IsKnownDifference(const std::string& line) {
  for (const KnownDifference& d : kKnownDifferences) {
    if (line.rfind(std::string(d.mangled) + " ", 0) == 0) return true;
  }
  const std::string mangled = line.substr(0, line.find(' '));
  for (const char* family : kKnownDifferenceFamilies) {
    if (mangled.find(family) != std::string::npos) return true;
  }
  return false;
}

void ExpectCorpusMatches(const std::vector<std::string>& names) {
  int matched = 0;
  for (const std::string& m : Mismatches(names, &matched)) {
    EXPECT_TRUE(IsKnownDifference(m)) << m;
  }
  // Nearly everything is demangled by both; c++filt refuses only a few.
  EXPECT_GT(matched, static_cast<int>(names.size() * 9 / 10));
}

// libstdc++'s exported C++ names, with their version suffixes ('@' keeps
// them) and without.
TEST(Demangle, AgreesWithCxxFiltOnLibstdcxxExports) {
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  std::string library;
  ASSERT_TRUE(
      olvt_test::RunCommand("g++ -print-file-name=libstdc++.so.6", &library));
  library = library.substr(0, library.find('\n'));
  const std::vector<std::string> versioned =
      Symbols("nm -D --defined-only " + olvt_test::ShellQuote(library));
  ASSERT_GT(versioned.size(), 1000u);
  std::vector<std::string> plain;
  for (const std::string& name : versioned) {
    plain.push_back(name.substr(0, name.find('@')));
    const Result with = DemangleChecked(name);
    const Result without = DemangleChecked(plain.back());
    ASSERT_TRUE(with.ok && without.ok) << name;
    if (name.size() > plain.back().size()) {
      EXPECT_EQ(with.text, without.text + name.substr(plain.back().size()));
    }
  }
  ExpectCorpusMatches(versioned);
  ExpectCorpusMatches(plain);
}

// The names compiled into this test and the libraries it links.
TEST(Demangle, AgreesWithCxxFiltOnThisTestsOwnSymbols) {
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  // The program's own path rather than /proc/<pid>/exe, which under a
  // user-mode emulator (the cross build's test runs) is the emulator.
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  const std::vector<std::string> names =
      Symbols("nm --defined-only " + olvt_test::ShellQuote(self));
  ASSERT_GT(names.size(), 500u);
  ExpectCorpusMatches(names);
}

// A type starting with 'F' is a function type or else a friend name ("F1a",
// which no parameter list prints), so a run of them gives every function
// type two parses, and a run of them ran out of steps at 14. A function
// type is tried once per position; each still reads the friend names after
// it, so the steps grow with the square of the run, and 80 stay in bounds.
// c++filt takes no friend names in types, so the text is the grammar's:
// the parameters do not print.
TEST(Demangle, TriesEachFunctionTypeOncePerPosition) {
  for (int friends : {1, 13, 14, 40, 80}) {
    std::string mangled = "_Z1f";
    for (int i = 0; i < friends; ++i) mangled += "F1a";
    const Result r = DemangleChecked(mangled);
    EXPECT_TRUE(r.ok) << friends;
    EXPECT_EQ(r.text, "f()") << friends;
  }
}

// Function types that failed are remembered at the first 1024 positions
// only. The same names with their parameters moved past those positions
// (behind a function name of 1100 characters) take the path that tries
// again, and must come out the same: around the depth limit, where a
// function type that failed deep inside a longer one (the depth limit
// refused it) matches once the longer one has failed and it is tried
// again, higher up.
TEST(Demangle, RemembersFailedFunctionTypesAsIfTriedAgain) {
  const std::string long_name(1100, 'x');
  for (int pointers = 200; pointers <= 262; ++pointers) {
    const std::string p(static_cast<size_t>(pointers), 'P');
    for (const std::string& parameters :
         {"F1aF" + p + "ivE", "F1aFF" + p + "ivEE", "F1aF1aF" + p + "ivE",
          "F" + p + "iF1aE", "F1aF1a" + p + "i"}) {
      const Result near = DemangleChecked("_Z1x" + parameters);
      const Result far = DemangleChecked("_Z1100" + long_name + parameters);
      EXPECT_EQ(near.ok, far.ok) << pointers << " " << parameters;
      if (near.ok && far.ok) {
        EXPECT_EQ(near.text, "x()");
        EXPECT_EQ(far.text, long_name + "()");
      }
    }
  }
}

// A name and the text the demangler gives it.
struct Simplified {
  const char* mangled;
  const char* ours;
};

// Expects each name's text; returns the names.
std::vector<std::string> ExpectTexts(const std::vector<Simplified>& cases) {
  std::vector<std::string> names;
  for (const Simplified& c : cases) {
    EXPECT_EQ(DemangleChecked(c.mangled).text, c.ours) << c.mangled;
    names.push_back(c.mangled);
  }
  return names;
}

// Expects each name's text, then the judge to match every one.
void ExpectTextsTheJudgeMatches(const std::vector<Simplified>& cases) {
  const std::vector<std::string> names = ExpectTexts(cases);
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  ExpectJudgedMatches(names);
}

// A local name is "Z <encoding> E" and its entity, where the encoding may
// itself be a local name: "Z Z Z 1f v E 1g v E 1h v E 1x" is f()::g()::h()::x.
// Built with every entity form (a name, a default argument, a string
// literal, a discriminator) at each level; a string literal's local name
// may itself be the function of the next level ("Esv"), where c++filt
// prints "::string literal()" and the demangler prints "()".
std::string NestedLocalName(int levels, int variant) {
  static const char* const kInner[] = {"E1gv", "Ed_1gv", "E1g", "Ed0_1gv",
                                       "Esv"};
  static const char* const kTail[] = {"E1x", "Ed_1x", "Es", "E1x_0"};
  std::string encoding = "1fv";
  for (int i = 0; i < levels; ++i) {
    encoding = "Z" + encoding + kInner[(i + variant) % 5];
  }
  return "_ZZ" + encoding + kTail[variant % 4];
}

// Each level costs the same few productions, so every nesting that the
// depth limit allows (about 80 levels) stays far below the step limit:
// parsing the inner encoding again for each entity form would double the
// work per level and run out of steps from 13 levels on. The text is
// checked against c++filt, through the judge.
TEST(Demangle, DemanglesLocalNamesNestedUpToTheDepthLimit) {
  std::vector<std::string> names;
  for (int levels : {1, 2, 12, 13, 14, 20, 40, 60, 75}) {
    for (int variant = 0; variant < 4; ++variant) {
      names.push_back(NestedLocalName(levels, variant));
      EXPECT_TRUE(DemangleChecked(names.back()).ok) << names.back();
    }
  }
  // Deeper nesting still ends at the depth limit, quickly.
  for (int variant = 0; variant < 4; ++variant) {
    EXPECT_FALSE(DemangleChecked(NestedLocalName(300, variant)).ok);
  }
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  ExpectJudgedMatches(names);
}

// Special names whose encoding is a special name again: each prints
// nothing of its own, or its text once. Checked against c++filt, through
// the judge.
TEST(Demangle, AgreesWithCxxFiltOnSpecialNamesInsideSpecialNames) {
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  const std::vector<std::string> names = {
      "_ZGAGA1G",     "_ZGATV1A",    "_ZGAGV1x",
      "_ZThn8_GA1fv", "_ZGAGAGA1fi", "_ZTv0_n24_GTt1fv",
  };
  ExpectJudgedMatches(names);
}

// A conversion operator to an array type prints the element type after
// the text of the types and names in the bound, and no declarator; c++filt
// prints the bounds and the declarator. The judge lets a bound that is not
// a number be any text and holds the element type, the qualifiers and the
// rest of the name to c++filt's.
TEST(Demangle, AgreesWithCxxFiltAroundArrayTypes) {
  ExpectTextsTheJudgeMatches({
      {"_ZN1AcvA10_iEv", "A::operator int()"},
      {"_ZN1AcvA2_A3_iEv", "A::operator int()"},
      {"_ZN1AcvAstt_iEv", "A::operator unsigned shortint()"},
      {"_ZN1AcvRAstt_iEv", "A::operator unsigned shortint&()"},
      {"_ZN1AcvA10_PiEv", "A::operator int()"},
      {"_ZN1AcvAplLi1ELi2E_iEv", "A::operator operator+intintint()"},
      {"_ZZN1AcvA10_iEvE1x", "A::operator int()::x"},
      {"_ZTIPA10_i", "int"},
      {"_ZTIA10_PKc", "char"},
      {"_ZN1AcvPA10_iEv", "A::operator int*()"},
      {"_ZN1AcvKPA10_iEv", "A::operator int* const()"},
      {"_ZN1AcvKA10_iEv", "A::operator int const()"},
      {"_ZN1AcvRKA10_iEv", "A::operator int const&()"},
      {"_ZN1AcvPA10_A2_iEv", "A::operator int*()"},
      {"_ZN1AcvA10_PFivEEv", "A::operator ()()"},
      {"_ZN1AcvFA10_ivEEv", "A::operator ()()"},
  });
}

// Pointers to members print both types, the class first, where c++filt
// prints "T C::*"; function types print "()", where c++filt prints the
// return type and the declarator. The judge holds the classes, the
// member types and the qualifiers to c++filt's.
TEST(Demangle, AgreesWithCxxFiltAroundMemberAndFunctionTypes) {
  ExpectTextsTheJudgeMatches({
      {"_ZTIM1AKi", "Aint"},
      {"_ZTIM1AM1Bi", "ABint"},
      {"_ZTIPM1Ai", "Aint"},
      {"_ZTIA10_M1Ai", "Aint"},
      {"_ZTIM1AFivE", "A()"},
      {"_ZN1AcvM1AM1BiEv", "A::operator ABint()"},
      {"_ZN1AcvKM1AiEv", "A::operator Aint const()"},
      {"_ZN1AcvPM1AiEv", "A::operator Aint*()"},
      {"_ZN1AcvM1AA10_iEv", "A::operator Aint()"},
      {"_ZN1AcvPM1AA10_iEv", "A::operator Aint*()"},
      {"_ZN1AcvPFivEEv", "A::operator ()*()"},
      {"_ZN1AcvRFivEEv", "A::operator ()&()"},
      {"_ZN1AcvPKFivEEv", "A::operator () const*()"},
      {"_ZN1AcvM1BFivEEv", "A::operator B()()"},
      {"_ZN1AcvPM1BFivEEv", "A::operator B()*()"},
      {"_ZN1AcvM1AKFivEEv", "A::operator A()()"},
      // A class type with spaces in c++filt's text ("double const&&").
      {"_ZcvPKKKKKKKMOKKKKKKKKKdddddddddddKKKKczv",
       "operator doubledouble const const const const const const const*()"},
      // References to references in front of a pointer to member, which
      // c++filt collapses.
      {"_ZcvOOOrMsOoGc", "operator shortunsigned __int128 restrict&&&&&&()"},
  });
}

// The judge's verdicts on given texts, one per "mangled<TAB>text" line.
std::vector<std::string> JudgeVerdicts(const std::vector<std::string>& lines) {
  char path[] = "/tmp/olvt_cxx_texts_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* file = fdopen(fd, "w");
  for (const std::string& line : lines)
    std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
  std::string verdicts;
  EXPECT_TRUE(olvt_test::RunCommand(
      "python3 " + olvt_test::ShellQuote(TestDataPath("cxxfilt_judge.py")) +
          " < " + path,
      &verdicts));
  std::remove(path);
  return olvt_test::Lines(verdicts);
}

// Compound types are not any text: a wrong element type, class, bound
// number's place or qualifier is a mismatch.
TEST(Demangle, JudgeRefusesWrongTextsOfCompoundTypes) {
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  const std::vector<std::string> lines = {
      "_ZN1AcvA10_iEv\tA::operator long()",
      "_ZN1AcvA10_iEv\tA::operator 10int()",
      "_ZN1AcvRAstt_iEv\tA::operator unsigned shortint()",
      "_ZN1AcvPA10_iEv\tA::operator int&()",
      "_ZN1AcvRA10_iEv\tA::operator int&&()",
      "_ZTIA10_PKc\tchar const",
      "_ZTIM1Ai\tintA",
      "_ZN1AcvM1BiEv\tA::operator int()",
      "_ZN1AcvKM1AiEv\tA::operator Aint volatile()",
      "_ZTIM1AFivE\t()",
      "_ZN1AcvPFivEEv\tA::operator int()*()",
      "_ZN1AcvM1BFivEEv\tA::operator ()()",
      "_ZZN1AcvA10_iEvE1x\tA::operator int()::y",
  };
  const std::vector<std::string> verdicts = JudgeVerdicts(lines);
  ASSERT_EQ(verdicts.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(verdicts[i].rfind("mismatch\t", 0), 0u) << lines[i];
  }
}

// A local name's entity "ss", "st" or "sz" reads as an operator name or as
// a string literal followed by a type; the grammar tries the name first,
// c++filt the string literal. The judge holds the rest of the name to
// c++filt's.
TEST(Demangle, ReadsAnOperatorBeforeAStringLiteralAsALocalEntity) {
  ExpectTextsTheJudgeMatches({
      {"_ZZ1fvEss", "f()::operator<=>"},
      {"_ZZZ1fE1fEss", "f::f::operator<=>"},
      {"_ZZ1fvEssi", "f()::operator<=>()"},
      {"_ZZ1fvEst", "f()::operator sizeof"},
      {"_ZZ1fEZssEsss", "f::operator<=>::operator<=>()"},
      {"_ZZZ1fEssEss", "f::operator<=>::operator<=>"},
      {"_ZZ1fvEsz", "f()::operator sizeof"},
      // No operator name: the string literal, then a function type.
      {"_ZZ1fvEsa", "f()()"},
  });
}

// Names no compiler writes but a mangling can, found by fuzzing, where the
// simplified forms differ from c++filt's text beyond the common rules: a
// second template list, qualifiers without their list, _Complex and
// repeated or reordered qualifiers, references to references, a pack
// expansion, a constructor or destructor nested in an operator's name,
// the 11-character "_GLOBAL__N_", pointers to members, vendor qualifiers
// and function types in a conversion operator's type.
TEST(Demangle, AgreesWithCxxFiltOnFormsOnlyAManglingWrites) {
  ExpectTextsTheJudgeMatches({
      {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEIcEEC2RKS3_",
       "std::__cxx11::basic_string<><>()"},
      {"_ZZZ1fvENKUlvE_clEENKUlvE_clEvv",
       "f()::{lambda()#1}::operator()::{lambda()#1}::operator()()"},
      {"_ZTCCC1S5_RKt", "S"},
      {"_ZNcvVVVKVPKcE",
       "operator char const* volatile const volatile volatile volatile"},
      {"_ZcvRRKRKcv", "operator char const& const&&()"},
      {"_ZcvDpvv", "operator void()"},
      {"_ZcvPOfIiE", "operator float&&*<>"},
      {"_ZZN1AnwEvEC2", "A::operator new()::new"},
      {"_ZZN1AstEvED2", "A::operator sizeof()::~sizeof"},
      {"_ZN1AmmC2IiEC2Ev", "A::operator--::operator<>::operator()"},
      {"_ZN1A12_GLOBAL__N_1C2Ev", "A::(anonymous namespace)::A()"},
      {"_ZN12_GLOBAL__N_1C2Ev", "(anonymous namespace)::()"},
      {"_ZNSt7._cxx22C2E", "std::._cxx22::std"},
      {"_ZN1AcvVV1BcvAstt_iEv",
       "A::operator B volatile volatile::operator unsigned shortint()"},
      {"_ZL11_GLOBAL__N_v", "_GLOBAL__N_()"},
      {"_ZN11_GLOBAL__N_1fEv", "_GLOBAL__N_::f()"},
      {"_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo()"},
      {"_ZcvRRRRRRRc", "operator char&&&&&&&"},
      {"_ZN1AcvM1BiEv", "A::operator Bint()"},
      {"_ZTVVVVVMvVVc", "voidchar"},
      {"_ZTTU1xs", "short"},
      {"_ZcvFivEv", "operator ()()"},
      {"_ZcvGF2AN3foo3barEv", "operator () _Imaginary()"},
  });
}

// A member function's qualifiers (const, volatile, restrict, & and &&) print
// nothing at every nesting level. c++filt prints them after the function's
// parameter list and, where it prints no list, after its name: before the
// next name of a local name, and at the end of a name whose function lies
// in a default argument's scope or a nested local name. Both compilers name
// a lambda in a member function's default argument that way (the first
// rows); the qualifiers of a conversion operator's type still print.
TEST(Demangle, PrintsNoMemberFunctionQualifiersAtAnyDepth) {
  ExpectTextsTheJudgeMatches({
      {"_ZZN4DA142dmEiiiEd0_NKUlvE_clEv",
       "DA14::dm()::{default arg#2}::{lambda()#1}::operator()()"},
      {"_ZZNR4DA142rmEPFivEEd_NKUlvE_clEv",
       "DA14::rm()::{default arg#1}::{lambda()#1}::operator()()"},
      {"_ZZN4DA142tmIiEEiT_iEd_NKUlvE_clEv",
       "DA14::tm<>()::{default arg#1}::{lambda()#1}::operator()()"},
      {"_ZZZNK4DA145localEvENK1L1gEiEd_NKUlvE_clEv",
       "DA14::local()::L::g()::{default arg#1}::{lambda()#1}::operator()()"},
      {"_ZZZ1fvENKUlvE_clEvfEZ1fvENKUlvE_clEvfss",
       "f()::{lambda()#1}::operator()()::f()::{lambda()#1}::operator()()"},
      {"_ZZN1A1fEvEd0_NK1B1gEv", "A::f()::{default arg#2}::B::g()"},
      {"_ZZN1A1fEvEd0_NKR1B1gEv", "A::f()::{default arg#2}::B::g()"},
      {"_ZZN1A1fEvEd0_NVO1B1gEv", "A::f()::{default arg#2}::B::g()"},
      {"_ZZN1A1fEvEd0_NK1BplIiEEv",
       "A::f()::{default arg#2}::B::operator+<>()"},
      {"_ZZN1A1fEvEd0_NK1B1gEv.cold", "A::f()::{default arg#2}::B::g()"},
      {"_ZZZN1A1fEvEd0_NK1B1gEE1x", "A::f()::{default arg#2}::B::g::x"},
      {"_ZZZ1fvEd_NK1B1gEEd_NK1C1hEv",
       "f()::{default arg#1}::B::g::{default arg#1}::C::h()"},
      {"_ZZZ1fvENK1B1gEEd_NK1C1hEv", "f()::B::g::{default arg#1}::C::h()"},
      {"_ZGRZN1A1fEvEd0_NK1B1gE_",
       "reference temporary for A::f()::{default arg#2}::B::g"},
      {"_ZZN1A1fEvEd0_NK1AcviEv", "A::f()::{default arg#2}::A::operator int()"},
      {"_ZZN1A1fEvEd0_NK1AcvKiEv",
       "A::f()::{default arg#2}::A::operator int const()"},
      {"_ZZN1A1fEvEd0_NK1AcvRKiEv",
       "A::f()::{default arg#2}::A::operator int const&()"},
      {"_ZZN1A1fEvEd0_NK1AcvPFivEEv",
       "A::f()::{default arg#2}::A::operator ()*()"},
      {"_ZZZN1A1fEvEd0_NK1AcviEE1x",
       "A::f()::{default arg#2}::A::operator int::x"},
      {"_ZN1AcvKiEv", "A::operator int const()"},
      // A conversion operator's parameters, which only a mangling writes,
      // after a pointer type.
      {"_ZZN1AcvPKcEiE1x", "A::operator char const*()::x"},
  });
}

// The qualifiers that print are held to c++filt's: a function's kept, or a
// conversion operator type's dropped, is a mismatch.
TEST(Demangle, JudgeRefusesMemberFunctionQualifiersWhereTheyPrintNothing) {
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  const std::vector<std::string> lines = {
      "_ZZN4DA142dmEiiiEd0_NKUlvE_clEv	"
      "DA14::dm()::{default arg#2}::{lambda()#1}::operator() const()",
      "_ZZZ1fvENKUlvE_clEvfEZ1fvENKUlvE_clEvfss	"
      "f()::{lambda()#1}::operator()()::f()::{lambda()#1}::operator() const()",
      "_ZZZ1fvENKUlvE_clEvfEZ1fvENKUlvE_clEvfss	"
      "f()::{lambda()#1}::operator()()::f()::{lambda()#1}::operator()",
      "_ZZN1A1fEvEd0_NK1B1gEv	A::f()::{default arg#2}::B::g const()",
      "_ZZN1A1fEvEd0_NKR1B1gEv	A::f()::{default arg#2}::B::g() &",
      "_ZZZN1A1fEvEd0_NK1B1gEE1x	A::f()::{default arg#2}::B::g const::x",
      "_ZZN1A1fEvEd0_NK1AcvKiEv	A::f()::{default arg#2}::A::operator int()",
      "_ZN1AcvKiEv	A::operator int()",
  };
  const std::vector<std::string> verdicts = JudgeVerdicts(lines);
  ASSERT_EQ(verdicts.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(verdicts[i].rfind("mismatch\t", 0), 0u) << lines[i];
  }
}

// A discriminator is '_' and one digit: further digits are read as more of
// the name (here a parameter whose class name is empty), where c++filt
// reads them into the discriminator. The judge gives no verdict.
TEST(Demangle, ReadsOneDigitAfterADiscriminatorsUnderscore) {
  const std::vector<std::string> names = ExpectTexts({
      {"_ZZ1fvE1x_00", "f()::x()"},
      {"_ZZ1fvEs_00", "f()()"},
  });
  EXPECT_EQ(DemangleChecked("_ZZ1fvE1x_0").text, "f()::x");
  if (!HaveOracle()) GTEST_SKIP() << "python3, c++filt or nm is absent";
  int matched = 0;
  EXPECT_EQ(Mismatches(names, &matched), std::vector<std::string>());
  EXPECT_EQ(matched, 0);
}

// llvm-cxxfilt prints several special names and the standard abbreviations
// as this demangler does.
TEST(Demangle, AgreesWithLlvmCxxFiltOnItsSpecialNames) {
  const char* tool = nullptr;
  for (const char* candidate : {"llvm-cxxfilt-14", "llvm-cxxfilt"}) {
    if (olvt_test::HaveTool(candidate)) {
      tool = candidate;
      break;
    }
  }
  if (tool == nullptr) GTEST_SKIP() << "llvm-cxxfilt is absent";
  const struct {
    const char* mangled;
    const char* llvm;
  } kCases[] = {
      {"_ZTW1x", "thread-local wrapper routine for x"},
      {"_ZTH1x", "thread-local initialization routine for x"},
      {"_ZGR1x_", "reference temporary for x"},
      {"_ZNKSs4sizeEv", "std::string::size() const"},
      {"_ZNSolsEi", "std::ostream::operator<<(int)"},
  };
  for (const auto& c : kCases) {
    std::string oracle;
    ASSERT_TRUE(
        olvt_test::RunCommand(std::string(tool) + " " + c.mangled, &oracle));
    EXPECT_EQ(oracle, std::string(c.llvm) + "\n");
    std::string expected = c.llvm;
    const size_t params = expected.find('(');
    if (params != std::string::npos)
      expected = expected.substr(0, params) + "()";
    EXPECT_EQ(DemangleChecked(c.mangled).text, expected);
  }
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
